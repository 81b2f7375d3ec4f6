#pragma once

// A loopback port bound but not listening: connecting to it is refused, and no other socket
// (another test's server, a client's own end) can take the port while this holds it.
class HeldLoopbackPort {
public:
    HeldLoopbackPort();
    ~HeldLoopbackPort() { release(); }
    HeldLoopbackPort(const HeldLoopbackPort&) = delete;
    HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;

    int port() const { return number; }
    // Frees the port for a server the test starts on it.
    void release();

private:
    int fd = -1;
    int number = 0;
};

// A loopback port nothing listens on (for a moment): connecting to it is refused.
int closedLoopbackPort();
