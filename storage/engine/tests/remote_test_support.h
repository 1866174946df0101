// The scripted test server (remote_test_server.cpp) as the remote tests see it:
// script pieces, a server started as a child process with a script, and the frames
// it received, read back from its log.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace remotetest {

using Bytes = std::vector<std::uint8_t>;

inline std::string HexOf(std::string_view Data) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const char c : Data) {
        const auto b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

inline Bytes BytesOfHex(const std::string& Text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < Text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(Text.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline Bytes BytesOf(std::string_view Text) {
    return Bytes(Text.begin(), Text.end());
}

// --- script pieces (see remote_test_server.cpp)

inline std::string I8(int Value) {
    return "i8:" + std::to_string(Value);
}
inline std::string I16(int Value) {
    return "i16:" + std::to_string(Value);
}
inline std::string I32(std::int64_t Value) {
    return "i32:" + std::to_string(Value);
}
inline std::string I64(std::int64_t Value) {
    return "i64:" + std::to_string(Value);
}
inline std::string Text(std::string_view Value) {
    return "h:" + HexOf(Value);
}
inline std::string Raw(const Bytes& Value) {
    return "raw:" +
           HexOf(std::string_view(reinterpret_cast<const char*>(Value.data()), Value.size()));
}

// A reply of Status with Items (and modifiers such as "!close").
inline std::string Reply(int Status, const std::vector<std::string>& Items = {}) {
    std::string step = "reply " + std::to_string(Status);
    for (const std::string& item : Items) step += " " + item;
    return step;
}
// The reply to the connect request of a server of Version.
inline std::string Connected(std::int64_t Version = 42600, std::int32_t SessionID = 7) {
    std::vector<std::string> items = {I32(SessionID), I64(Version)};
    if (Version >= 42300) items.insert(items.end(), {I32(0), Text("")});
    return Reply(0, items);
}
// A failed request's reply: eight context texts, then line and column when given.
inline std::string ErrorReply(int Status, const std::array<std::string, 8>& Texts,
                              std::optional<std::pair<int, int>> Position) {
    std::vector<std::string> items;
    for (const std::string& text : Texts) items.push_back(Text(text));
    if (Position) items.insert(items.end(), {I32(Position->first), I32(Position->second)});
    return Reply(Status, items);
}

// A frame the server received.
struct TServerFrame {
    int Connection = 0;
    std::uint16_t Code = 0;
    std::uint8_t Compression = 0;
    Bytes Raw;                 // as it came over the wire
    std::vector<Bytes> Items;  // of the opened payload
};

// The server, running from construction to destruction.
class TTestServer {
  public:
    // Starts the server with Steps; Key is the encryption password when not the
    // default one.
    explicit TTestServer(const std::vector<std::string>& Steps, const std::string& Key = {}) {
        std::string script;
        if (!Key.empty()) script += "key " + HexOf(Key) + "\n";
        for (const std::string& step : Steps) script += step + "\n";
        dir.write("script", script);
        int out[2];
        if (::pipe(out) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = OSTREL_REMOTE_TEST_SERVER;
        std::string scriptName = dir.file("script");
        std::string logName = dir.file("log");
        char* argv[] = {program.data(), scriptName.data(), logName.data(), nullptr};
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        char c;
        while (pid > 0 && ::poll(&p, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        port = line.empty() ? 0 : std::stoi(line);
        EXPECT_NE(port, 0) << "the test server did not start";
    }
    ~TTestServer() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    TTestServer(const TTestServer&) = delete;
    TTestServer& operator=(const TTestServer&) = delete;

    std::int32_t Port() const { return port; }

    // The lines of the log that begin with Word.
    std::vector<std::string> Lines(const std::string& Word) const {
        std::vector<std::string> lines;
        std::ifstream log(dir.file("log"));
        std::string line;
        while (std::getline(log, line))
            if (line.rfind(Word + " ", 0) == 0) lines.push_back(line);
        return lines;
    }

    // The frames received so far, once there are at least Count (waiting up to 5 s).
    std::vector<TServerFrame> Frames(std::size_t Count = 0) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::string> lines = Lines("frame");
        while (lines.size() < Count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lines = Lines("frame");
        }
        std::vector<TServerFrame> frames;
        for (const std::string& line : lines) {
            std::istringstream words(line);
            std::string word, raw, items;
            int code = 0, compression = 0;
            TServerFrame frame;
            words >> word >> frame.Connection >> code >> compression >> raw >> items;
            frame.Code = static_cast<std::uint16_t>(code);
            frame.Compression = static_cast<std::uint8_t>(compression);
            frame.Raw = BytesOfHex(raw);
            if (items != "-" && items != "?") {
                std::istringstream parts(items);
                std::string piece;
                while (std::getline(parts, piece, ',')) frame.Items.push_back(BytesOfHex(piece));
            }
            frames.push_back(std::move(frame));
        }
        return frames;
    }

    // The codes of the frames received, once there are at least Count.
    std::vector<int> Codes(std::size_t Count = 0) const {
        std::vector<int> codes;
        for (const TServerFrame& frame : Frames(Count)) codes.push_back(frame.Code);
        return codes;
    }

  private:
    testsupport::TempDir dir;
    pid_t pid = -1;
    std::int32_t port = 0;
};

inline std::int32_t Int32Of(const Bytes& Item) {
    return Item.size() == 4 ? static_cast<std::int32_t>(Item[0] | Item[1] << 8 | Item[2] << 16 |
                                                        static_cast<std::uint32_t>(Item[3]) << 24)
                            : -1;
}

inline std::int64_t Int64Of(const Bytes& Item) {
    if (Item.size() != 8) return -1;
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | Item[static_cast<std::size_t>(i)];
    return static_cast<std::int64_t>(value);
}

}  // namespace remotetest
