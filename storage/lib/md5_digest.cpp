#include "storage/lib/md5_digest.h"

#include <algorithm>
#include <cstring>

#include "storage/lib/little_endian.h"

// The lanes' vector type only passes between functions of this file, all built
// with the same flags, so GCC's note that wide vectors change the calling
// convention without AVX does not concern it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace vovida {

namespace {

constexpr std::uint32_t kSine[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

// The helpers of the rounds go inline into every caller, the processor-specific
// copies of DigestLanesMD5 too: a call from one of those would pass the vectors
// in registers the plain copy of the helper does not read them from.
#if defined(__GNUC__)
#define VOVIDA_MD5_INLINE inline __attribute__((always_inline))
#define VOVIDA_MD5_INLINE_LAMBDA __attribute__((always_inline))
#else
#define VOVIDA_MD5_INLINE inline
#define VOVIDA_MD5_INLINE_LAMBDA
#endif

template <class W>
VOVIDA_MD5_INLINE constexpr W RotateLeft(W x, int n) {
    return x << n | x >> (32 - n);
}

// One step: a takes b + ((a + F(b, c, d) + x + t) rotated left by n). Each round
// runs 16 steps with the roles of a, b, c and d turning by one each step, unrolled
// so that the shifts, constants and word numbers are fixed per step.
template <class W, class F>
VOVIDA_MD5_INLINE void Step(F Function, W& a, W b, W c, W d, W x, std::uint32_t t, int n) {
    a = b + RotateLeft<W>(a + Function(b, c, d) + x + t, n);
}

// The four rounds over one block's sixteen words x, added into State. W is a word,
// or a vector of words of as many messages side by side (one message a lane).
template <class W>
VOVIDA_MD5_INLINE void Rounds(W State[4], const W x[16]) {
    W a = State[0], b = State[1], c = State[2], d = State[3];
    const auto f = [](W B, W C, W D) VOVIDA_MD5_INLINE_LAMBDA { return (B & C) | (~B & D); };
    const auto g = [](W B, W C, W D) VOVIDA_MD5_INLINE_LAMBDA { return (B & D) | (C & ~D); };
    const auto h = [](W B, W C, W D) VOVIDA_MD5_INLINE_LAMBDA { return B ^ C ^ D; };
    const auto k = [](W B, W C, W D) VOVIDA_MD5_INLINE_LAMBDA { return C ^ (B | ~D); };
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4) {
        Step<W>(f, a, b, c, d, x[i], kSine[i], 7);
        Step<W>(f, d, a, b, c, x[i + 1], kSine[i + 1], 12);
        Step<W>(f, c, d, a, b, x[i + 2], kSine[i + 2], 17);
        Step<W>(f, b, c, d, a, x[i + 3], kSine[i + 3], 22);
    }
#pragma GCC unroll 4
    for (int i = 16; i < 32; i += 4) {
        Step<W>(g, a, b, c, d, x[(5 * i + 1) & 15], kSine[i], 5);
        Step<W>(g, d, a, b, c, x[(5 * i + 6) & 15], kSine[i + 1], 9);
        Step<W>(g, c, d, a, b, x[(5 * i + 11) & 15], kSine[i + 2], 14);
        Step<W>(g, b, c, d, a, x[(5 * i + 16) & 15], kSine[i + 3], 20);
    }
#pragma GCC unroll 4
    for (int i = 32; i < 48; i += 4) {
        Step<W>(h, a, b, c, d, x[(3 * i + 5) & 15], kSine[i], 4);
        Step<W>(h, d, a, b, c, x[(3 * i + 8) & 15], kSine[i + 1], 11);
        Step<W>(h, c, d, a, b, x[(3 * i + 11) & 15], kSine[i + 2], 16);
        Step<W>(h, b, c, d, a, x[(3 * i + 14) & 15], kSine[i + 3], 23);
    }
#pragma GCC unroll 4
    for (int i = 48; i < 64; i += 4) {
        Step<W>(k, a, b, c, d, x[(7 * i) & 15], kSine[i], 6);
        Step<W>(k, d, a, b, c, x[(7 * i + 7) & 15], kSine[i + 1], 10);
        Step<W>(k, c, d, a, b, x[(7 * i + 14) & 15], kSine[i + 2], 15);
        Step<W>(k, b, c, d, a, x[(7 * i + 21) & 15], kSine[i + 3], 21);
    }
    State[0] += a;
    State[1] += b;
    State[2] += c;
    State[3] += d;
}

constexpr std::uint32_t kInitialState[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// Messages digested side by side: a lane each, in one vector of words.
constexpr std::size_t kLanes = 8;
using TLaneWords = std::uint32_t __attribute__((vector_size(kLanes * sizeof(std::uint32_t))));

}  // namespace

TMD5Context::TMD5Context()
    : State{kInitialState[0], kInitialState[1], kInitialState[2], kInitialState[3]}, BitCount{0, 0}, Buffer{} {}

void TMD5Context::Transform(const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = GetLE32(block + 4 * i);
    Rounds<std::uint32_t>(State, x);
}

void TMD5Context::Update(const void* data, std::size_t count) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::size_t used = (BitCount[0] >> 3) & 63;
    const std::uint64_t bits = (static_cast<std::uint64_t>(BitCount[1]) << 32 | BitCount[0]) +
                               (static_cast<std::uint64_t>(count) << 3);
    BitCount[0] = static_cast<std::uint32_t>(bits);
    BitCount[1] = static_cast<std::uint32_t>(bits >> 32);
    if (used) {
        const std::size_t take = std::min<std::size_t>(64 - used, count);
        std::memcpy(Buffer + used, in, take);
        used += take;
        in += take;
        count -= take;
        if (used < 64) return;
        Transform(Buffer);
    }
    for (; count >= 64; in += 64, count -= 64) Transform(in);
    if (count) std::memcpy(Buffer, in, count);
}

TMD5Digest TMD5Context::Final() {
    std::uint8_t length[8];
    PutLE32(length, BitCount[0]);
    PutLE32(length + 4, BitCount[1]);
    const std::size_t used = (BitCount[0] >> 3) & 63;
    static constexpr std::uint8_t kPadding[64] = {0x80};
    Update(kPadding, used < 56 ? 56 - used : 120 - used);
    Update(length, 8);
    TMD5Digest digest;
    for (int i = 0; i < 4; ++i) PutLE32(digest.data() + 4 * i, State[i]);
    std::memset(State, 0, sizeof State);
    std::memset(BitCount, 0, sizeof BitCount);
    std::memset(Buffer, 0, sizeof Buffer);
    return digest;
}

TMD5Digest DigestBufferMD5(const void* buffer, std::size_t count) {
    TMD5Context context;
    if (count) context.Update(buffer, count);
    return context.Final();
}

TMD5Digest DigestStringMD5(std::string_view text) {
    return DigestBufferMD5(text.data(), text.size());
}

namespace {

// The lanes' vector words fill one register of the wider x86 vector units, and
// AVX-512 rotates a lane in one instruction; the loader picks the widest this
// processor has (the digests are the same on each).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define VOVIDA_MD5_LANES_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VOVIDA_MD5_LANES_CLONES
#endif

// DigestBuffersMD5 of the messages that fill whole groups of kLanes; returns how
// many it digested.
VOVIDA_MD5_LANES_CLONES
std::size_t DigestLanesMD5(const std::uint8_t* First, std::size_t Stride, std::size_t Length, std::size_t Count,
                           TMD5Digest* Digests) {
    // Every message has the same length, so the same blocks: the whole ones of its
    // bytes, then one or two of its last bytes, the padding and the bit length.
    const std::size_t whole = Length / 64;
    const std::size_t rest = Length % 64;
    const std::size_t tailBlocks = rest < 56 ? 1 : 2;
    const std::uint64_t bits = static_cast<std::uint64_t>(Length) << 3;
    std::size_t n = 0;
    for (; n + kLanes <= Count; n += kLanes) {
        std::uint8_t tails[kLanes][128];
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            std::uint8_t* tail = tails[lane];
            std::memset(tail, 0, sizeof tails[lane]);
            if (rest) std::memcpy(tail, First + (n + lane) * Stride + whole * 64, rest);
            tail[rest] = 0x80;
            PutLE32(tail + tailBlocks * 64 - 8, static_cast<std::uint32_t>(bits));
            PutLE32(tail + tailBlocks * 64 - 4, static_cast<std::uint32_t>(bits >> 32));
        }
        TLaneWords state[4];
        for (int w = 0; w < 4; ++w)
            for (std::size_t lane = 0; lane < kLanes; ++lane) state[w][lane] = kInitialState[w];
        for (std::size_t block = 0; block < whole + tailBlocks; ++block) {
            TLaneWords x[16];
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                const std::uint8_t* bytes = block < whole ? First + (n + lane) * Stride + block * 64
                                                          : tails[lane] + (block - whole) * 64;
                for (int i = 0; i < 16; ++i) x[i][lane] = GetLE32(bytes + 4 * i);
            }
            Rounds<TLaneWords>(state, x);
        }
        for (std::size_t lane = 0; lane < kLanes; ++lane)
            for (int w = 0; w < 4; ++w) PutLE32(Digests[n + lane].data() + 4 * w, state[w][lane]);
    }
    return n;
}

}  // namespace

void DigestBuffersMD5(const std::uint8_t* First, std::size_t Stride, std::size_t Length, std::size_t Count,
                      TMD5Digest* Digests) {
    std::size_t n = DigestLanesMD5(First, Stride, Length, Count, Digests);
    for (; n < Count; ++n) Digests[n] = DigestBufferMD5(First + n * Stride, Length);
}

bool SameDigestMD5(const TMD5Digest& a, const TMD5Digest& b) {
    return a == b;
}

}  // namespace vovida
