// MD5 digests (RFC 1321). The engine heads its files, backups and remote frames
// with the digest of its signature, keys its cipher with the digest of a
// password, and keeps the digest of a record's data as its record hash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vovida {

// A digest: the four state words, each in little-endian byte order.
using TMD5Digest = std::array<std::uint8_t, 16>;

// A running digest, for data that arrives in pieces.
class TMD5Context {
  public:
    TMD5Context();
    // Feeds count bytes.
    void Update(const void* data, std::size_t count);
    // Pads, returns the digest and wipes the context (Update needs a new context).
    TMD5Digest Final();

  private:
    void Transform(const std::uint8_t block[64]);

    std::uint32_t State[4];     // A, B, C, D
    std::uint32_t BitCount[2];  // bits processed, low word first
    std::uint8_t Buffer[64];    // input waiting for a whole block
};

// The digest of count bytes.
TMD5Digest DigestBufferMD5(const void* buffer, std::size_t count);
// The digests of Count messages of Length bytes each, the first at First and each
// next Stride bytes on, into Digests[0 .. Count - 1]: each what DigestBufferMD5
// gives, several computed side by side.
void DigestBuffersMD5(const std::uint8_t* First, std::size_t Stride, std::size_t Length, std::size_t Count,
                      TMD5Digest* Digests);
// The digest of the text's characters (no terminator).
TMD5Digest DigestStringMD5(std::string_view text);
// True when the 16 bytes are equal.
bool SameDigestMD5(const TMD5Digest& a, const TMD5Digest& b);

}  // namespace vovida
