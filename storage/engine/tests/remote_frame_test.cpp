// The remote frame codec against frames written out by hand from the frame layout:
// header fields, padding, the enciphered range, the compression byte and its
// version gate, the login block, and the refusal of frames whose sizes disagree.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/remote_frame.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/lib/engine_signature.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using enginetest::CodeOf;
using namespace vovida;

// Checks the frame codec from both ends: Seal builds a frame through the real StartFrame,
// AppendFrameItem and SealFrame calls, and the tests compare it with bytes written out by hand or
// hand it to OpenFrame and NextFrameItem. Offsets used throughout are the digest at 0, the total
// at 16, the compression byte at 20, the code at 21, the payload size at 23 and the payload at 27,
// with numbers stored low byte first. The engine supplies the digest, compression and cipher, and
// each test gets a fresh one, so a signature changed in one test does not reach the next.
class RemoteFrameTest : public ::testing::Test {
  protected:
    // A frame of Code with Items, sealed as a sender configured for Level talking to
    // a peer of Version would send it.
    Bytes Seal(std::uint16_t Code, const std::vector<Bytes>& Items, std::uint8_t Level = 0,
               std::int64_t Version = 42600, const TCipherContext* Cipher = nullptr) {
        Bytes frame;
        // The order matters: StartFrame reserves the header, the items go behind it, and SealFrame
        // comes last because the sizes, compression and encipherment depend on the complete
        // payload.
        StartFrame(frame);
        for (const Bytes& item : Items)
            AppendFrameItem(frame, item.data(), static_cast<std::int32_t>(item.size()));
        SealFrame(engine, frame, Code, Level, Version, engine.SignatureDigest, Cipher);
        return frame;
    }
    // The signature digest followed by Rest.
    Bytes Framed(const Bytes& Rest) {
        // The digest is taken from the engine instead of being spelled out, so the hand-written
        // bytes begin at offset 16 with the total.
        Bytes frame(engine.SignatureDigest.begin(), engine.SignatureDigest.end());
        frame.insert(frame.end(), Rest.begin(), Rest.end());
        return frame;
    }
    TCipherContext Cipher() {
        const TMD5Digest key = DigestStringMD5("quartzmoon7");
        return engine.CryptoInit(key.data(), 16);
    }

    TDataEngine engine;
};

TEST_F(RemoteFrameTest, ARequestWithoutItemsIsTheHeaderPaddedTo32Bytes) {
    // The header alone takes 27 bytes, which round up to the next multiple of 8, 32, leaving five
    // zero bytes at the end.
    const Bytes expected = Framed({
        0x20,
        0x00,
        0x00,
        0x00,  // total 32
        0x00,  // not compressed
        0x32,
        0x00,  // request 50
        0x00,
        0x00,
        0x00,
        0x00,  // payload 0
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
    });
    EXPECT_EQ(Seal(50, {}), expected);
}

TEST_F(RemoteFrameTest, EncryptionCoversTheWholeBlocksFromOffset20) {
    const TCipherContext cipher = Cipher();
    const Bytes frame = Seal(50, {}, 0, 42600, &cipher);
    const Bytes plain = Seal(50, {});
    ASSERT_EQ(frame.size(), 32u);
    // Bytes 20 to 27 are one block enciphered from the reset chain; 28 to 31 and the
    // digest and total stay plain.
    Bytes block(plain.begin() + 20, plain.begin() + 28);
    // Of the 12 bytes from offset 20 on, only one whole block of 8 fits, so the last 4 are left as
    // they were.
    engine.EncryptBuffer(cipher, block.data(), 8);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 20), Bytes(plain.begin(), plain.begin() + 20));
    EXPECT_EQ(Bytes(frame.begin() + 20, frame.begin() + 28), block);
    // Without this check, a cipher that changed nothing would satisfy the comparison above.
    EXPECT_NE(block, Bytes(plain.begin() + 20, plain.begin() + 28));
    EXPECT_EQ(Bytes(frame.begin() + 28, frame.end()), Bytes(4, 0));

    // OpenFrame works on the buffer in place, deciphering it and cutting it to size, so it gets a
    // copy.
    Bytes opened = frame;
    TFrameHeader header;
    ASSERT_TRUE(OpenFrame(engine, opened, &cipher, header));
    EXPECT_EQ(header.Code, 50);
    EXPECT_EQ(header.PayloadSize, 0);
}

TEST_F(RemoteFrameTest, ItemsAreALengthAndTheirBytes) {
    const Bytes frame = Seal(0, {{0x07, 0x00, 0x00, 0x00}, {'G', 'L'}});
    const Bytes expected = Framed({
        0x30, 0x00, 0x00, 0x00,                          // total 48: 27 + 14 rounded up
        0x00, 0x00, 0x00,                                // not compressed, status 0
        0x0E, 0x00, 0x00, 0x00,                          // payload 14
        0x04, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,  // int32 7
        0x02, 0x00, 0x00, 0x00, 'G',  'L',               // text "GL"
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // padding to 48
    });
    EXPECT_EQ(frame, expected);

    Bytes opened = expected;
    TFrameHeader header;
    ASSERT_TRUE(OpenFrame(engine, opened, nullptr, header));
    EXPECT_EQ(header.Total, 41) << "the opened frame tells its size without padding";
    std::size_t position = kFrameHeaderSize, offset = 0;
    std::int32_t length = 0;
    ASSERT_TRUE(NextFrameItem(opened.data(), opened.size(), position, offset, length));
    EXPECT_EQ(length, 4);
    ASSERT_TRUE(NextFrameItem(opened.data(), opened.size(), position, offset, length));
    EXPECT_EQ(std::string(opened.begin() + offset, opened.begin() + offset + length), "GL");
    // The two items end at 27 + 8 + 6 = 41, where the opened frame ends too. Were the 7 padding
    // bytes still there, four of the zeros would read as one more item of length 0.
    EXPECT_FALSE(NextFrameItem(opened.data(), opened.size(), position, offset, length));
}

TEST_F(RemoteFrameTest, SmallPayloadsGoPlainOrAtLevel1ToNewerServers) {
    struct Case {
        std::uint8_t Configured;
        std::int64_t Version;
        std::int32_t Payload;
        std::uint8_t Level;
    };
    // From version 41100 on, a payload of up to 16 bytes goes plain, one of 17 to 1024 at level 1,
    // and a larger one at the configured level. An older version gets the configured level even
    // for 10 bytes, and a configured level of 0 stays 0 at 4000 bytes.
    const Case cases[] = {
        {6, 41100, 16, 0}, {6, 41100, 17, 1},   {6, 41100, 1024, 1}, {6, 41100, 1025, 6},
        {6, 41099, 10, 6}, {0, 41100, 4000, 0}, {9, 42600, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseFrameLevel(c.Configured, c.Version, c.Payload), c.Level)
            << int(c.Configured) << " " << c.Version << " " << c.Payload;

    // The byte carries the configured level in its tens when the used one differs.
    EXPECT_EQ(FrameCompressionByte(0, 6), 60);
    EXPECT_EQ(FrameCompressionByte(1, 6), 61);
    EXPECT_EQ(FrameCompressionByte(6, 6), 6);
    EXPECT_EQ(FrameCompressionByte(0, 0), 0);
    // The level used is the ones digit, so 96 means configured 9 but packed at 6, and a receiver
    // restores by the 6.
    for (const auto& [byte, level] : {std::pair{60, 0}, {61, 1}, {6, 6}, {9, 9}, {96, 6}})
        EXPECT_EQ(FrameLevelOf(static_cast<std::uint8_t>(byte)), level) << byte;
}

TEST_F(RemoteFrameTest, ATenBytePayloadAtLevel6) {
    const Bytes payload = {0x06, 0x00, 0x00, 0x00, 'L', 'E', 'D', 'G', 'E', 'R'};
    // A 4.11 server: byte 60, the payload as it is.
    const Bytes newer = Seal(80, {{'L', 'E', 'D', 'G', 'E', 'R'}}, 6, 41100);
    EXPECT_EQ(newer[20], 60);
    EXPECT_EQ(newer[23], 10);
    EXPECT_EQ(Bytes(newer.begin() + 27, newer.begin() + 37), payload);

    // An older server: byte 6, the payload compressed.
    const Bytes older = Seal(80, {{'L', 'E', 'D', 'G', 'E', 'R'}}, 6, 41000);
    const Bytes packed = engine.Compress(payload.data(), 10, 6);
    EXPECT_EQ(older[20], 6);
    // Offset 23 is only the low byte of the payload size, which is enough here because the packed
    // text stays far below 256 bytes.
    EXPECT_EQ(older[23], packed.size());
    EXPECT_EQ(Bytes(older.begin() + 27, older.begin() + 27 + packed.size()), packed);
    Bytes opened = older;
    TFrameHeader header;
    ASSERT_TRUE(OpenFrame(engine, opened, nullptr, header));
    EXPECT_EQ(Bytes(opened.begin() + 27, opened.end()), payload);
}

TEST_F(RemoteFrameTest, FramesWhoseSizesDisagreeAreRefused) {
    // A total must be a multiple of 8 between 32 and kMaxFrameSize: 24 is a multiple but cannot
    // hold the 27-byte header, and 36 is large enough but no multiple.
    for (const auto& [total, valid] : {std::pair<std::int64_t, bool>{32, true},
                                       {40, true},
                                       {kMaxFrameSize, true},
                                       {24, false},
                                       {31, false},
                                       {36, false},
                                       {std::int64_t{kMaxFrameSize} + 8, false},
                                       {-8, false}})
        EXPECT_EQ(IsValidFrameTotal(total), valid) << total;

    struct Case {
        const char* What;
        Bytes Rest;  // after the digest
    };
    // In turn: 27 + 6 = 33 passes the total of 32; an empty payload needs 32 bytes, so 40 carries
    // a whole block too many; the size reads as -1; the total says 40 while the buffer holds 32.
    const Case cases[] = {
        {"payload beyond the total", {0x20, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"eight bytes of padding",
         {0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a negative payload", {0x20, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}},
        {"a total that is not the frame's", {0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes frame = Framed(c.Rest);
        TFrameHeader header;
        EXPECT_FALSE(OpenFrame(engine, frame, nullptr, header)) << c.What;
    }

    // A compressed payload that does not restore.
    Bytes damaged = Seal(0, {Bytes(100, 'x')}, 6, 41000);
    // Offset 30 lies inside the compressed payload, so the sizes still agree and the failure comes
    // from restoring it, which raises an error instead of returning false.
    damaged[30] ^= 0x55;
    TFrameHeader header;
    EXPECT_EQ(CodeOf([&] { OpenFrame(engine, damaged, nullptr, header); }), 15002);
}

TEST_F(RemoteFrameTest, ItemsNeverReadPastTheirPayload) {
    // Payload positions 0..: an item announcing 6 bytes of which 5 are there.
    const Bytes payload = {0x06, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5};
    struct Case {
        std::size_t End;
        bool Read;
    };
    // End 9 is one byte short of the 4 + 6 needed, End 3 cuts the length field itself, and End 0
    // is the ordinary end of the items.
    for (const Case& c : {Case{9, false}, Case{3, false}, Case{0, false}}) {
        std::size_t position = 0, offset = 0;
        std::int32_t length = 0;
        EXPECT_EQ(NextFrameItem(payload.data(), c.End, position, offset, length), c.Read);
        EXPECT_EQ(position, 0u) << "nothing moved";
    }
    const Bytes huge = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
    std::size_t position = 0, offset = 0;
    std::int32_t length = 0;
    EXPECT_FALSE(NextFrameItem(huge.data(), huge.size(), position, offset, length));
    const Bytes exact = {0x02, 0x00, 0x00, 0x00, 'A', 'B'};
    // The refused read above must have left position at 0, or this one would not start at the item
    // and end at 6.
    EXPECT_TRUE(NextFrameItem(exact.data(), exact.size(), position, offset, length));
    EXPECT_EQ(position, 6u);
    EXPECT_EQ(length, 2);
}

TEST_F(RemoteFrameTest, AnItemLongerThanTheRoomLeftIsRefusedBeforeAnythingIsCopied) {
    Bytes frame;
    StartFrame(frame);
    const Bytes small(8, 'x');
    // Lengths past the largest frame, which a bound taken by subtraction wraps round.
    for (const std::int32_t length : {0x7FFFFFFF, 0x7FFFFFF5})
        EXPECT_THROW(AppendFrameItem(frame, small.data(), length), std::length_error) << length;
    EXPECT_EQ(frame.size(), static_cast<std::size_t>(kFrameHeaderSize)) << "nothing appended";
}

TEST_F(RemoteFrameTest, TheLoginBlockIsBothTextsWithLengthBytesPaddedTo8) {
    EXPECT_EQ(MakeLoginBlock("ab", "xyz"), (Bytes{2, 'a', 'b', 3, 'x', 'y', 'z', 0}));
    EXPECT_EQ(MakeLoginBlock("abc", "xyz"), (Bytes{3, 'a', 'b', 'c', 3, 'x', 'y', 'z'}));
    EXPECT_EQ(MakeLoginBlock("", ""), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
    const Bytes cut = MakeLoginBlock(std::string(300, 'u'), "p");
    // The second length byte follows the 255 characters kept of the first text, at offset 256.
    EXPECT_EQ(cut.size(), 264u);  // 2 + 255 + 1 rounded up
    EXPECT_EQ(cut[0], 255);
    EXPECT_EQ(cut[256], 1);
}

TEST_F(RemoteFrameTest, TheDefaultSignaturesDigestIsAlwaysKnown) {
    const TMD5Digest standard = DigestStringMD5(kDefaultEngineSignature);
    // With another signature set, the standard digest can only be accepted as the built-in
    // default, not as the engine's own.
    engine.SetEngineSignature("OTHER-SIGN");
    EXPECT_TRUE(IsKnownFrameDigest(standard.data(), engine.SignatureDigest));
    EXPECT_TRUE(IsKnownFrameDigest(engine.SignatureDigest.data(), engine.SignatureDigest));
    const TMD5Digest stranger = DigestStringMD5("STRANGER!!");
    EXPECT_FALSE(IsKnownFrameDigest(stranger.data(), engine.SignatureDigest));
}

}  // namespace
