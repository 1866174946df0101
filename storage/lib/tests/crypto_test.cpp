/*
 * Checks the MD5 and Blowfish routines against known answers and then against one another. The
 * digest tests hash the same bytes in one call, in pieces and side by side, and require equal
 * digests. The cipher tests take one context through encryption, chain reset and decryption, since
 * the context carries the chaining value from block to block. A new run of single blocks needs a
 * reset by the caller, while the buffer functions restart the chain themselves. The two helpers
 * turn bytes into hex text and back, so that keys and expected results can be written as text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "storage/lib/blowfish_cipher.h"
#include "storage/lib/md5_digest.h"

using namespace vovida;

namespace {

// Writes the high nibble first and in lower case, so byte 0x4e gives "4e". Expected values are
// compared as text and must be spelled the same way.
std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The text must hold 16 hex digits, because eight pairs are read whatever its length. The first
// pair goes to byte 0.
std::array<std::uint8_t, 8> Block(const char* hex) {
    std::array<std::uint8_t, 8> b{};
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return b;
}

}  // namespace

// The one-shot digest is checked against the table first and then serves as the reference for the
// other two ways of hashing the same text.
TEST(MD5, Rfc1321Suite) {
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        const TMD5Digest d = DigestStringMD5(c.text);
        EXPECT_EQ(Hex(d.data(), d.size()), c.digest) << c.text;
        // The buffer form takes a length, so strlen leaves the terminator out of the hash, as the
        // string form has to do too.
        EXPECT_TRUE(SameDigestMD5(d, DigestBufferMD5(c.text, std::strlen(c.text))));
        // Fed in uneven pieces, the digest is the same.
        TMD5Context context;
        const std::size_t n = std::strlen(c.text);
        // The 80-character text goes in as eleven pieces of 7 and one of 3, and the piece starting
        // at 63 crosses the 64-byte block border. The empty text never enters the loop, so Final
        // on an unused context must give the digest of no bytes.
        for (std::size_t at = 0; at < n; at += 7)
            context.Update(c.text + at, std::min<std::size_t>(7, n - at));
        EXPECT_TRUE(SameDigestMD5(context.Final(), d));
    }
    TMD5Digest a = DigestStringMD5("abc");
    // One bit is flipped in each byte in turn, so a comparison that left out some byte of the
    // digest would be caught.
    for (std::size_t i = 0; i < a.size(); ++i) {
        TMD5Digest b = a;
        b[i] ^= 1;
        EXPECT_FALSE(SameDigestMD5(a, b));
    }
    // Lengths around the padding boundary and a long input.
    const std::string million(1000000, 'a');
    // The length is exactly 15625 blocks of 64 bytes, so the padding needs a block of its own.
    const TMD5Digest m = DigestStringMD5(million);
    EXPECT_EQ(Hex(m.data(), m.size()), "7707d6ae4e027c70eea2a935c2296f21");
}

// Messages digested side by side give each the digest it has alone: every length
// around the block and padding boundaries, counts below, at and past a full set of
// lanes, and messages apart by a stride longer than they are.
TEST(MD5, ManyMessagesSideBySideMatchOneByOne) {
    // The largest case, 33 messages at a stride of 163, takes 5379 of these 8000 bytes. The
    // shifted term keeps the pattern from repeating every 256 bytes, so that reading the wrong
    // message shows up as a wrong digest.
    std::vector<std::uint8_t> bytes(40 * 200);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
    // MD5 appends one marker byte and an 8-byte length. A message of 55 bytes just fits one block
    // with them (55 + 1 + 8 = 64) and one of 56 spills into a second; 119 and 120 are the same
    // pair one block later.
    for (const std::size_t length : {0, 1, 14, 55, 56, 57, 63, 64, 65, 119, 120, 128, 150}) {
        for (const std::size_t count : {1, 7, 8, 9, 17, 33}) {
            // The 13 bytes between messages belong to none of them, so a digest that took them in
            // would differ from the single one.
            const std::size_t stride = length + 13;
            ASSERT_LE(count * stride, bytes.size());
            std::vector<TMD5Digest> digests(count);
            DigestBuffersMD5(bytes.data(), stride, length, count, digests.data());
            for (std::size_t n = 0; n < count; ++n)
                EXPECT_TRUE(SameDigestMD5(digests[n], DigestBufferMD5(bytes.data() + n * stride, length)))
                    << "length " << length << ", message " << n << " of " << count;
        }
    }
}

// Every vector uses an 8-byte key and a single block, and each gets a fresh context so that no key
// schedule or chaining value carries over.
TEST(Blowfish, PublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
    };
    for (const Case& c : cases) {
        TBlowfishContext context;
        const auto key = Block(c.key);
        ASSERT_TRUE(BlowfishInit(context, key.data(), key.size(), nullptr));
        auto block = Block(c.plain);
        // With no vector the chaining value is zero, so the first block of a run
        // is the plain cipher.
        BlowfishEncryptBlock(context, block.data(), block.data());
        EXPECT_EQ(Hex(block.data(), 8), c.cipher) << c.key;
        // Encryption moved the chaining value on. Without the reset, decryption would start from
        // that value and not return the plain text.
        BlowfishResetChain(context);
        BlowfishDecryptBlock(context, block.data(), block.data());
        EXPECT_EQ(Hex(block.data(), 8), c.plain) << c.key;
    }
}

// One keyed context serves nearly the whole test, so the resets between the steps are part of what
// is checked.
TEST(Blowfish, ChainingAndTheBufferRule) {
    TBlowfishContext context;
    const TMD5Digest key = DigestStringMD5("table password");
    ASSERT_TRUE(BlowfishInit(context, key.data(), key.size(), nullptr));

    std::uint8_t plain[24];
    for (int i = 0; i < 24; ++i) plain[i] = static_cast<std::uint8_t>(i % 8);  // three equal blocks
    std::uint8_t cipher[24];
    for (int i = 0; i < 24; i += 8) BlowfishEncryptBlock(context, plain + i, cipher + i);
    // Equal plain blocks must give different cipher blocks, which shows that the first result went
    // into the second.
    EXPECT_NE(std::memcmp(cipher, cipher + 8, 8), 0);
    BlowfishResetChain(context);
    std::uint8_t again[8];
    BlowfishEncryptBlock(context, plain, again);
    // After a reset the first block comes out as before, so the reset restores the start of the
    // run and leaves the key in force.
    EXPECT_EQ(std::memcmp(again, cipher, 8), 0);

    // Block by block from a reset context, also in place.
    BlowfishResetChain(context);
    std::uint8_t out[24];
    for (int i = 0; i < 24; i += 8) BlowfishDecryptBlock(context, cipher + i, out + i);
    EXPECT_EQ(std::memcmp(out, plain, 24), 0);
    BlowfishResetChain(context);
    // In place, each output overwrites the cipher block that the next one is chained to, so the
    // function has to keep that block before it writes.
    for (int i = 0; i < 24; i += 8) BlowfishDecryptBlock(context, cipher + i, cipher + i);
    EXPECT_EQ(std::memcmp(cipher, plain, 24), 0);

    // Buffers: whole blocks enciphered, the tail left plain, each buffer its own run.
    for (std::size_t length : {0u, 7u, 8u, 13u, 16u, 255u}) {
        std::string buffer(length, '\0');
        for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<char>(i * 37 + 1);
        const std::string original = buffer;
        BlowfishEncryptBuffer(context, buffer.data(), length);
        // Length 13 gives 8 enciphered bytes and 5 plain ones, and 255 gives 248 and 7. Lengths 0
        // and 7 have no whole block and must come back unchanged.
        const std::size_t whole = length / 8 * 8;
        EXPECT_EQ(buffer.substr(whole), original.substr(whole)) << length;
        // With no whole block both substrings are empty and therefore equal, so the inequality can
        // only be asked for when there is one.
        if (whole) {
            EXPECT_NE(buffer.substr(0, whole), original.substr(0, whole));
        }
        std::string second = original;
        BlowfishEncryptBuffer(context, second.data(), length);
        EXPECT_EQ(second, buffer);  // the chain restarts per buffer
        BlowfishDecryptBuffer(context, buffer.data(), length);
        EXPECT_EQ(buffer, original) << length;
    }

    // An initial vector starts every run.
    const std::uint8_t vector[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Both contexts share the key, which leaves the vector as the difference in how they are set
    // up.
    TBlowfishContext withVector;
    ASSERT_TRUE(BlowfishInit(withVector, key.data(), key.size(), vector));
    std::uint8_t a[8], b[8];
    BlowfishEncryptBlock(withVector, plain, a);
    BlowfishEncryptBlock(context, plain, b);
    BlowfishResetChain(context);
    EXPECT_NE(std::memcmp(a, b, 8), 0);

    // A key of no bytes can't key the cipher.
    TBlowfishContext empty;
    // The pointer is valid, so it is the zero length alone that has to be refused.
    EXPECT_FALSE(BlowfishInit(empty, key.data(), 0, nullptr));
}
