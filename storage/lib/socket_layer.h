// The storage engine's only door to sockets: the blocking TCP connection of a
// remote session, and a listener on the loopback address for the scripted test
// server. Nothing else calls the system's socket functions.
//
// Nothing here raises. A failure is reported through the result (kInvalidSocket,
// -1) and leaves the system's error number in the calling thread's last-error slot
// (os_layer.h, GetLastOSError). Sending to a peer that has gone never raises
// SIGPIPE: the send fails instead.
#pragma once

#include <cstdint>
#include <string>

namespace vovida {

using TSocketHandle = int;
constexpr TSocketHandle kInvalidSocket = -1;

// Opens a blocking TCP connection to Host, or to Address when Host is empty, at the
// port Service names, or at Port when Service is empty.
TSocketHandle OpenClientSocket(const std::string& Host, const std::string& Address,
                               std::int32_t Port, const std::string& Service);
// Waits up to TimeoutMs milliseconds (negative: without end) until Socket has bytes
// to read, was closed by its peer or failed: 1, or 0 on time-out, -1 on failure.
int WaitSocketReadable(TSocketHandle Socket, std::int64_t TimeoutMs);
// Sends up to Count bytes: the bytes sent (at least 1), -1 on failure.
std::int32_t SendSocket(TSocketHandle Socket, const void* Buffer, std::int32_t Count);
// Receives up to Count bytes: the bytes received, 0 when the peer closed, -1 on
// failure.
std::int32_t ReceiveSocket(TSocketHandle Socket, void* Buffer, std::int32_t Count);
// Closes the socket and clears the handle; nothing for an invalid handle. Bytes the
// peer sent that were not read make the close reset the connection.
void CloseSocket(TSocketHandle& Socket);

// A listener on the loopback address at a port the system picks, given back in Port.
TSocketHandle OpenLoopbackListener(std::int32_t& Port);
// Waits for the listener's next connection and gives its socket.
TSocketHandle AcceptSocket(TSocketHandle Listener);

}  // namespace vovida
