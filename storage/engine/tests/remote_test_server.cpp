// The scripted database server of the remote session tests: a test-only program,
// never installed.
//
//   remote_test_server SCRIPT LOG
//
// It listens on a loopback port, writes the port number on a line of its own to
// standard output, and serves one connection at a time until it is killed. Every
// frame it receives is written to LOG before it is answered, one line each:
//
//   accept CONN                       a connection came
//   frame CONN CODE BYTE RAW ITEMS    a frame: code, compression byte, the bytes as
//                                     they came (hex), the items of its opened
//                                     payload (hex, comma-separated, "-" for none)
//   partial CONN RAW                  the first bytes of a frame cut off on purpose
//   bad CONN RAW                      bytes that are no frame
//   closed CONN                       the client closed the connection
//
// Each line of SCRIPT (blank lines and "#" comments aside) answers the next frame,
// in order across connections; several actions on a line are separated by " ; ".
// Frames beyond the script get no answer.
//
//   key HEX                 (a line of its own, before the steps) the encryption
//                           password, "quartzmoon7" by default
//   none                    no answer
//   drop                    close the connection
//   sleep MS                wait
//   reply STATUS ITEM... MOD...
//       ITEM: i8:N i16:N i32:N i64:N (an item of that width), h:HEX (an item of those
//             bytes), raw:HEX (bytes in the payload without a length)
//       MOD:  !level=N  compress the payload at level N
//             !plain    never encipher
//             !digest   a digest the client does not know
//             !total=N  announce N as the total
//             !cut=N    send only the first N bytes
//             !trail=N  send N zero bytes after the frame
//             !close    close the connection after sending
//   drop-after N            (first on its line) read only N bytes of the next
//                           frame, then close the connection unread
//
// The first frame of a connection (connect or reconnect) and its reply are plain;
// when it asks for encryption, every later frame of the connection is deciphered,
// and every reply enciphered, with the cipher keyed by the password's MD5 digest.
// Frames are opened with the engine's frame codec (remote_frame.h), the same the
// session uses; the codec is proven alone by remote_frame_test.cpp.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/remote_frame.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/socket_layer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace vovida;

constexpr std::int32_t kMaxTestFrame = 64 << 20;

std::string Hex(const std::uint8_t* Data, std::size_t Size) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < Size; ++i) {
        text += digits[Data[i] >> 4];
        text += digits[Data[i] & 15];
    }
    return text;
}

Bytes FromHex(const std::string& Text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < Text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(Text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<std::string> Split(const std::string& Text, const std::string& Separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = Text.find(Separator, from);
        parts.push_back(Text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + Separator.size();
    }
}

class TScriptedServer {
  public:
    TScriptedServer(const char* ScriptName, const char* LogName) : Log(std::fopen(LogName, "a")) {
        std::ifstream script(ScriptName);
        std::string line;
        std::string key = "quartzmoon7";
        while (std::getline(script, line)) {
            if (line.empty() || line[0] == '#') continue;
            if (line.rfind("key ", 0) == 0) {
                const Bytes text = FromHex(line.substr(4));
                key.assign(text.begin(), text.end());
                continue;
            }
            Steps.push_back(line);
        }
        const TMD5Digest digest = DigestStringMD5(key);
        Cipher = Engine.CryptoInit(digest.data(), 16);
    }
    ~TScriptedServer() {
        if (Log) std::fclose(Log);
    }

    int Run() {
        std::int32_t port = 0;
        TSocketHandle listener = OpenLoopbackListener(port);
        if (listener == kInvalidSocket || !Log) return 2;
        std::printf("%d\n", port);
        std::fflush(stdout);
        for (;;) {
            Socket = AcceptSocket(listener);
            if (Socket == kInvalidSocket) return 3;
            ++Connection;
            FirstFrame = true;
            Encrypted = false;
            Write("accept " + std::to_string(Connection));
            Serve();
            CloseSocket(Socket);
        }
    }

  private:
    // Serves the connection until it closes.
    void Serve() {
        for (;;) {
            const std::string step = Next < Steps.size() ? Steps[Next] : std::string("none");
            if (step.rfind("drop-after ", 0) == 0) {
                ++Next;
                const std::size_t count = std::stoul(step.substr(11));
                Bytes bytes(count);
                const bool got = ReadExactly(bytes.data(), bytes.size());
                Write("partial " + std::to_string(Connection) + " " +
                      Hex(bytes.data(), bytes.size()));
                (void)got;
                return;
            }
            Bytes frame;
            if (!ReadFrame(frame)) return;
            if (Next < Steps.size()) ++Next;
            for (const std::string& action : Split(step, " ; "))
                if (!Act(action)) return;
        }
    }

    // Reads one frame, logs it and learns the connection's encryption from its
    // first frame. False when the connection ended.
    bool ReadFrame(Bytes& Frame) {
        Frame.assign(20, 0);
        if (!ReadExactly(Frame.data(), 20)) {
            Write("closed " + std::to_string(Connection));
            return false;
        }
        const auto total = static_cast<std::int32_t>(GetLE32(Frame.data() + kFrameTotalOffset));
        if (!IsValidFrameTotal(total) || total > kMaxTestFrame) {
            Write("bad " + std::to_string(Connection) + " " + Hex(Frame.data(), Frame.size()));
            return false;
        }
        Frame.resize(static_cast<std::size_t>(total));
        if (!ReadExactly(Frame.data() + 20, Frame.size() - 20)) {
            Write("bad " + std::to_string(Connection) + " " + Hex(Frame.data(), 20));
            return false;
        }
        const std::string raw = Hex(Frame.data(), Frame.size());
        const bool plain = FirstFrame || !Encrypted;
        TFrameHeader header;
        std::vector<Bytes> items;
        std::string itemText = "?";
        if (OpenFrame(Engine, Frame, plain ? nullptr : &Cipher, header)) {
            itemText.clear();
            std::size_t position = kFrameHeaderSize, offset = 0;
            std::int32_t length = 0;
            while (NextFrameItem(Frame.data(), Frame.size(), position, offset, length)) {
                items.emplace_back(Frame.begin() + offset, Frame.begin() + offset + length);
                if (!itemText.empty()) itemText += ",";
                itemText += Hex(items.back().data(), items.back().size());
            }
            if (itemText.empty()) itemText = "-";
        }
        Write("frame " + std::to_string(Connection) + " " + std::to_string(header.Code) + " " +
              std::to_string(Frame.size() < 21 ? 0 : header.Compression) + " " + raw + " " +
              itemText);
        if (FirstFrame) {
            // Connect: version, encryption, ...; reconnect: version, session, encryption.
            const std::size_t at = header.Code == 10 ? 2 : 1;
            Encrypted = items.size() > at && items[at].size() == 1 && items[at][0] != 0;
            ReplyPlain = true;
            FirstFrame = false;
        } else {
            ReplyPlain = !Encrypted;
        }
        return true;
    }

    // Carries out one action; false when the connection is to end.
    bool Act(const std::string& Action) {
        std::istringstream words(Action);
        std::string verb;
        words >> verb;
        if (verb == "none" || verb.empty()) return true;
        if (verb == "drop") return false;
        if (verb == "sleep") {
            int ms = 0;
            words >> ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return true;
        }
        if (verb != "reply") {
            Write("unknown-step " + Action);
            return true;
        }
        int status = 0;
        words >> status;
        Bytes frame;
        StartFrame(frame);
        int level = 0, cut = -1, trail = 0;
        std::int64_t total = -1;
        bool plain = ReplyPlain, digest = false, close = false;
        std::string word;
        while (words >> word) {
            const std::size_t colon = word.find(':');
            const std::string kind = word.substr(0, colon);
            const std::string value = colon == std::string::npos ? "" : word.substr(colon + 1);
            std::uint8_t bytes[8];
            if (kind == "i8" || kind == "i16" || kind == "i32" || kind == "i64") {
                const std::int64_t n = std::stoll(value);
                PutLE64(bytes, static_cast<std::uint64_t>(n));
                const int width = kind == "i8" ? 1 : kind == "i16" ? 2 : kind == "i32" ? 4 : 8;
                AppendFrameItem(frame, bytes, width);
            } else if (kind == "h") {
                const Bytes item = FromHex(value);
                AppendFrameItem(frame, item.data(), static_cast<std::int32_t>(item.size()));
            } else if (kind == "raw") {
                const Bytes raw = FromHex(value);
                frame.insert(frame.end(), raw.begin(), raw.end());
            } else if (word.rfind("!level=", 0) == 0) {
                level = std::stoi(word.substr(7));
            } else if (word == "!plain") {
                plain = true;
            } else if (word == "!digest") {
                digest = true;
            } else if (word.rfind("!total=", 0) == 0) {
                total = std::stoll(word.substr(7));
            } else if (word.rfind("!cut=", 0) == 0) {
                cut = std::stoi(word.substr(5));
            } else if (word.rfind("!trail=", 0) == 0) {
                trail = std::stoi(word.substr(7));
            } else if (word == "!close") {
                close = true;
            }
        }
        SealFrame(Engine, frame, static_cast<std::uint16_t>(status),
                  static_cast<std::uint8_t>(level), 0, Engine.SignatureDigest,
                  plain ? nullptr : &Cipher);
        if (digest) frame[0] ^= 0xFF;
        if (total >= 0)
            PutLE32(frame.data() + kFrameTotalOffset, static_cast<std::uint32_t>(total));
        if (cut >= 0 && static_cast<std::size_t>(cut) < frame.size()) {
            frame.resize(static_cast<std::size_t>(cut));
            close = true;
        }
        frame.resize(frame.size() + static_cast<std::size_t>(trail), 0);
        Send(frame);
        return !close;
    }

    bool ReadExactly(std::uint8_t* Buffer, std::size_t Count) {
        std::size_t done = 0;
        while (done < Count) {
            const std::int32_t n = ReceiveSocket(
                Socket, Buffer + done,
                static_cast<std::int32_t>(std::min<std::size_t>(Count - done, kFrameChunkSize)));
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    void Send(const Bytes& Frame) {
        std::size_t done = 0;
        while (done < Frame.size()) {
            const std::int32_t n = SendSocket(Socket, Frame.data() + done,
                                              static_cast<std::int32_t>(std::min<std::size_t>(
                                                  Frame.size() - done, kFrameChunkSize)));
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    void Write(const std::string& Line) {
        std::fprintf(Log, "%s\n", Line.c_str());
        std::fflush(Log);
    }

    TDataEngine Engine;
    TCipherContext Cipher;
    std::FILE* Log;
    std::vector<std::string> Steps;
    std::size_t Next = 0;  // the step that answers the next frame
    TSocketHandle Socket = kInvalidSocket;
    int Connection = 0;
    bool FirstFrame = true;
    bool Encrypted = false;
    bool ReplyPlain = true;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: remote_test_server SCRIPT LOG\n");
        return 1;
    }
    TScriptedServer server(argv[1], argv[2]);
    return server.Run();
}
