// The socket wrapper over loopback connections: bytes both ways, waits, refused
// connections, and sends to a peer that has gone, which fail without a signal.

#include "storage/lib/socket_layer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "storage/lib/os_layer.h"

namespace {

using namespace vovida;

// A connected pair over the loopback address.
struct TPair {
    TPair() {
        Listener = OpenLoopbackListener(Port);
        Client = OpenClientSocket("", "127.0.0.1", Port, "");
        Server = AcceptSocket(Listener);
    }
    ~TPair() {
        CloseSocket(Client);
        CloseSocket(Server);
        CloseSocket(Listener);
    }
    std::int32_t Port = 0;
    TSocketHandle Listener = kInvalidSocket;
    TSocketHandle Client = kInvalidSocket;
    TSocketHandle Server = kInvalidSocket;
};

TEST(SocketLayerTest, BytesTravelBothWaysAndWaitsTimeOut) {
    TPair pair;
    ASSERT_NE(pair.Server, kInvalidSocket);
    EXPECT_EQ(WaitSocketReadable(pair.Client, 0), 0);
    EXPECT_EQ(WaitSocketReadable(pair.Client, 20), 0);
    EXPECT_EQ(SendSocket(pair.Server, "ledger", 6), 6);
    EXPECT_EQ(WaitSocketReadable(pair.Client, 1000), 1);
    char got[8] = {};
    EXPECT_EQ(ReceiveSocket(pair.Client, got, 8), 6);
    EXPECT_STREQ(got, "ledger");
    // The peer's close reads as readable, then as the end.
    CloseSocket(pair.Server);
    EXPECT_EQ(WaitSocketReadable(pair.Client, 1000), 1);
    EXPECT_EQ(ReceiveSocket(pair.Client, got, 8), 0);
}

TEST(SocketLayerTest, ARefusedConnectionLeavesTheSystemsError) {
    std::int32_t port = 0;
    TSocketHandle listener = OpenLoopbackListener(port);
    CloseSocket(listener);
    EXPECT_EQ(listener, kInvalidSocket);
    SetLastOSError(0);
    EXPECT_EQ(OpenClientSocket("", "127.0.0.1", port, ""), kInvalidSocket);
    EXPECT_NE(GetLastOSError(), 0);
}

TEST(SocketLayerTest, SendsToAPeerThatHasGoneFailWithoutASignal) {
    TPair pair;
    ASSERT_NE(pair.Server, kInvalidSocket);
    // Unread bytes make the close reset the connection.
    ASSERT_EQ(SendSocket(pair.Client, "x", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CloseSocket(pair.Server);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first failure reports the reset; those after it are the ones that would
    // raise SIGPIPE.
    int failures = 0;
    for (int i = 0; i < 5; ++i)
        if (SendSocket(pair.Client, "more", 4) < 0) ++failures;
    EXPECT_GE(failures, 4);
}

}  // namespace
