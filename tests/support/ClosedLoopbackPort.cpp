/*
 * Binds a TCP socket to loopback port 0, so the system picks a free port, and reads the number
 * back; without a listen call, connections are refused.
 */
#include "tests/support/ClosedLoopbackPort.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

HeldLoopbackPort::HeldLoopbackPort()
{
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    number = ntohs(address.sin_port);
}

void HeldLoopbackPort::release()
{
    if (fd >= 0)
        ::close(fd);
    // Makes a second release(), such as the destructor's, do nothing.
    fd = -1;
}

int closedLoopbackPort()
{
    return HeldLoopbackPort().port();
}
