/*
 * Serves canned bytes from one background thread. start() opens a loopback listener and a pipe,
 * then launches run(), which polls both; stop() writes to the pipe, joins the thread and only then
 * closes the descriptors. The bytes and the read-first flag are set before the thread starts,
 * while the recorded requests are shared under the lock.
 */
#include "tests/support/RawTcpPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

RawTcpPeer::~RawTcpPeer()
{
    stop();
}

bool RawTcpPeer::start(std::string cannedBytes, bool readRequestFirst, std::string* error)
{
    canned = std::move(cannedBytes);
    readFirst = readRequestFirst;
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; getsockname then writes the chosen port
    // back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wakePipe, O_CLOEXEC) != 0) {
        *error = std::string("raw TCP peer cannot listen on 127.0.0.1: ") + std::strerror(errno);
        // Closes whatever was opened before the failing call. The error text is built first, as
        // these calls may change errno.
        stop();
        return false;
    }
    boundPort = ntohs(address.sin_port);
    thread = std::thread([this] { run(); });
    return true;
}

void RawTcpPeer::stop()
{
    // Nobody reads this byte, so the pipe stays readable and ends whichever poll the thread is in
    // or reaches next.
    if (wakePipe[1] >= 0) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &wake, 1);
    }
    if (thread.joinable())
        thread.join();
    for (int* descriptor : {&listener, &wakePipe[0], &wakePipe[1]})
        if (*descriptor >= 0) {
            ::close(*descriptor);
            *descriptor = -1;
        }
}

std::vector<std::string> RawTcpPeer::requests() const
{
    std::lock_guard guard(lock);
    return received;
}

void RawTcpPeer::run()
{
    // One connection at a time: each is answered and closed before the next is accepted. Every
    // wait also watches the wake pipe, so stop() never waits on a silent client.
    for (;;) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (waits[1].revents)
            return;
        if (!(waits[0].revents & POLLIN))
            continue;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ++accepted;
        std::string request;
        bool stopping = false;
        // A client that sends nothing for 5 seconds, or closes early, ends the reading but not the
        // exchange: what arrived is recorded, even if empty, and the canned bytes are still sent.
        while (readFirst && request.find("\r\n\r\n") == std::string::npos) {
            pollfd reads[2] = {{connection, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            if (::poll(reads, 2, 5000) <= 0 || reads[1].revents) {
                stopping = reads[1].revents != 0;
                break;
            }
            char buffer[4096];
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<size_t>(got));
        }
        if (readFirst) {
            std::lock_guard guard(lock);
            received.push_back(request);
        }
        for (size_t sent = 0; !stopping && sent < canned.size();) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
            // that has already gone into an error return instead of a SIGPIPE that would end the
            // test program.
            const ssize_t put = ::send(connection, canned.data() + sent, canned.size() - sent, MSG_NOSIGNAL);
            if (put <= 0)
                break;
            sent += static_cast<size_t>(put);
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
        if (stopping)
            return;
    }
}
