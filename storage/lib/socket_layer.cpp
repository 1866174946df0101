/*
 * Wraps the blocking POSIX TCP calls behind plain integer results, for both the connecting and the
 * listening side. A connection comes from OpenClientSocket, or from OpenLoopbackListener followed
 * by AcceptSocket, then passes through wait, send and receive, and ends in CloseSocket. System
 * calls that a signal interrupts are repeated, while other failures go through Failed, which
 * stores the error number before the failing result is returned. No state is kept here beyond the
 * descriptor the caller holds.
 */
#include "storage/lib/socket_layer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "storage/lib/os_layer.h"

namespace vovida {

namespace {

// Records the error number as the thread's last error and gives Result.
template <class T>
T Failed(T Result, int Error) {
    SetLastOSError(Error);
    return Result;
}

// The system's error number for a name look-up failure.
int LookupError(int Code) {
    // Look-up codes are not errno values: EAI_SYSTEM says that errno holds the real cause, and
    // codes without a counterpart here become EHOSTUNREACH.
    if (Code == EAI_SYSTEM) return errno;
    if (Code == EAI_MEMORY) return ENOMEM;
    return EHOSTUNREACH;
}

}  // namespace

TSocketHandle OpenClientSocket(const std::string& Host, const std::string& Address,
                               std::int32_t Port, const std::string& Service) {
    const std::string& node = Host.empty() ? Address : Host;
    const std::string service = Service.empty() ? std::to_string(Port) : Service;
    addrinfo hints{};
    // Either IP version will do; the loop below tries the addresses in the order the resolver
    // gives them.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int lookup =
        ::getaddrinfo(node.empty() ? nullptr : node.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0) return Failed(kInvalidSocket, LookupError(lookup));
    // Holds the latest failure, so when several addresses fail the caller sees the error of the
    // last one tried.
    int error = ECONNREFUSED;
    TSocketHandle socket = kInvalidSocket;
    for (addrinfo* a = found; a && socket == kInvalidSocket; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            error = errno;
            continue;
        }
        int rc;
        do {
            rc = ::connect(s, a->ai_addr, a->ai_addrlen);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            // Saved before the close, which may change errno.
            error = errno;
            ::close(s);
            continue;
        }
        // Requests and replies are whole frames: no waiting for more bytes to send.
        const int on = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        socket = s;
    }
    ::freeaddrinfo(found);
    if (socket == kInvalidSocket) return Failed(kInvalidSocket, error);
    return socket;
}

int WaitSocketReadable(TSocketHandle Socket, std::int64_t TimeoutMs) {
    const std::uint32_t start = GetTicks();
    for (;;) {
        int wait = -1;
        if (TimeoutMs >= 0) {
            // The time left is worked out again on each pass, so signals can't stretch the wait:
            // with 5000 ms asked and an interruption after 1200, the next poll gets 3800. Once the
            // time is used up the clamp gives 0, a last look without blocking, because a negative
            // value would wait without end.
            const std::int64_t left = TimeoutMs - TicksBetween(start, GetTicks());
            wait = static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
        }
        pollfd p{Socket, POLLIN, 0};
        const int rc = ::poll(&p, 1, wait);
        if (rc > 0) return 1;  // bytes, the peer's close or an error: the read tells
        if (rc == 0) return 0;
        if (errno != EINTR) return Failed(-1, errno);
    }
}

std::int32_t SendSocket(TSocketHandle Socket, const void* Buffer, std::int32_t Count) {
    for (;;) {
        const ssize_t sent = ::send(Socket, Buffer, static_cast<std::size_t>(Count), MSG_NOSIGNAL);
        // May be less than Count; the caller sends the rest with further calls.
        if (sent > 0) return static_cast<std::int32_t>(sent);
        // Sending nothing counts as failure, so a caller looping until all is sent can't spin; a
        // Count of 0 ends here too.
        if (sent == 0) return Failed(-1, EPIPE);
        if (errno != EINTR) return Failed(-1, errno);
    }
}

std::int32_t ReceiveSocket(TSocketHandle Socket, void* Buffer, std::int32_t Count) {
    for (;;) {
        const ssize_t got = ::recv(Socket, Buffer, static_cast<std::size_t>(Count), 0);
        if (got >= 0) return static_cast<std::int32_t>(got);
        if (errno != EINTR) return Failed(-1, errno);
    }
}

void CloseSocket(TSocketHandle& Socket) {
    if (Socket == kInvalidSocket) return;
    ::close(Socket);
    Socket = kInvalidSocket;
}

TSocketHandle OpenLoopbackListener(std::int32_t& Port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return Failed(kInvalidSocket, errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose at bind; getsockname, which must follow it, then fills in the
    // real number.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s, 8) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(s);
        return Failed(kInvalidSocket, error);
    }
    Port = ntohs(address.sin_port);
    return s;
}

TSocketHandle AcceptSocket(TSocketHandle Listener) {
    for (;;) {
        // Close-on-exec is asked for again because an accepted socket doesn't inherit it from the
        // listener.
        const int s = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s >= 0) {
            const int on = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return s;
        }
        if (errno != EINTR) return Failed(kInvalidSocket, errno);
    }
}

}  // namespace vovida
