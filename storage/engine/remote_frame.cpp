/*
 * Builds and reads the frames exchanged with a peer: a fixed header, a payload of length-prefixed
 * items, and zero padding up to a multiple of 8 bytes. A sender calls StartFrame, then
 * AppendFrameItem for each item, then SealFrame, which compresses, pads, fills in the header and
 * encrypts, in that order. OpenFrame undoes those steps in reverse, and NextFrameItem then walks
 * the items. The vector passed in is the only state, and it is changed in place.
 */
#include "storage/engine/remote_frame.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "storage/engine/data_engine.h"
#include "storage/lib/engine_signature.h"
#include "storage/lib/little_endian.h"

namespace vovida {

namespace {

constexpr std::int32_t kMaxPayloadSize = kMaxFrameSize - kFrameHeaderSize;
// zlib never restores more than 1032 bytes from one compressed byte; a compression
// hook of the application may do better, so no payload is refused below 64 MB.
constexpr std::int64_t kMaxRestoreRatio = 1032;
// Decides the bound for compressed payloads up to 65,027 bytes; from 65,028 on, the ratio gives
// more than 64 MB.
constexpr std::int64_t kRestoreFloor = 64 << 20;

}  // namespace

// Grows capacity by whole chunks and at least doubles it, so that many small appends copy little,
// but stops at Limit rounded up to a chunk. With 4 chunks held, 5 needed and a Limit of 6,
// doubling asks for 8 and 6 are reserved. The size of Frame is unchanged.
void ReserveFrame(std::vector<std::uint8_t>& Frame, std::size_t Size, std::size_t Limit) {
    if (Size <= Frame.capacity()) return;
    const auto step = static_cast<std::size_t>(kFrameChunkSize);
    const std::size_t room = (Size + step - 1) / step * step;
    const std::size_t most = std::max(room, (Limit + step - 1) / step * step);
    Frame.reserve(std::min(std::max(room, Frame.capacity() * 2), most));
}

std::int32_t FrameTotalSize(std::int32_t PayloadSize) {
    return (kFrameHeaderSize + PayloadSize + 7) / 8 * 8;
}

// Takes 64 bits so that a buffer's size can be checked before it is narrowed to 32.
bool IsValidFrameTotal(std::int64_t Total) {
    return Total >= kMinFrameSize && Total <= kMaxFrameSize && Total % 8 == 0;
}

// Digest must point to at least a whole digest. A peer matches either by this engine's own
// signature or by the default one, even when this engine uses another.
bool IsKnownFrameDigest(const std::uint8_t* Digest, const TMD5Digest& EngineDigest) {
    if (std::memcmp(Digest, EngineDigest.data(), EngineDigest.size()) == 0) return true;
    const TMD5Digest fallback = DigestStringMD5(kDefaultEngineSignature);
    return std::memcmp(Digest, fallback.data(), fallback.size()) == 0;
}

// For a peer of kSmallPayloadCompressionVersion or later, small payloads override a nonzero level:
// 16 bytes go uncompressed, 17 to 1024 at level 1, and 1025 at the configured level. An older peer
// gets the configured level for every size.
std::uint8_t ChooseFrameLevel(std::uint8_t Configured, std::int64_t PeerVersion,
                              std::int32_t PayloadSize) {
    if (Configured == 0 || PeerVersion < kSmallPayloadCompressionVersion) return Configured;
    if (PayloadSize <= 16) return 0;
    if (PayloadSize <= 1024) return 1;
    return Configured;
}

// Packs both levels into one byte as decimal digits when they differ: used 1 with configured 6
// gives 61, and used 0 gives 60. Equal levels stay a single digit. FrameLevelOf gets the used
// level back as the last digit, which needs levels below 10.
std::uint8_t FrameCompressionByte(std::uint8_t Used, std::uint8_t Configured) {
    return static_cast<std::uint8_t>(Used == Configured ? Used : Used + Configured * 10);
}

std::uint8_t FrameLevelOf(std::uint8_t CompressionByte) {
    return CompressionByte < 10 ? CompressionByte : CompressionByte % 10;
}

// Only decodes. A stored size above the signed 32-bit range comes out negative, which OpenFrame
// refuses.
TFrameHeader ReadFrameHeader(const std::uint8_t* Frame) {
    TFrameHeader header;
    header.Total = static_cast<std::int32_t>(GetLE32(Frame + kFrameTotalOffset));
    header.Compression = Frame[kFrameCompressionOffset];
    header.Code = GetLE16(Frame + kFrameCodeOffset);
    header.PayloadSize = static_cast<std::int32_t>(GetLE32(Frame + kFramePayloadSizeOffset));
    return header;
}

// Drops earlier contents but keeps the capacity, so one vector can serve many frames.
void StartFrame(std::vector<std::uint8_t>& Frame) {
    ReserveFrame(Frame, kFrameChunkSize, kFrameChunkSize);
    Frame.assign(kFrameHeaderSize, 0);
}

// Writes a 4-byte little-endian length, then the bytes: a 5-byte item adds 9. The bound is tested
// before Frame changes, so a throw leaves it as it was. Bytes must not point into Frame, whose
// storage may move, and is not read when Length is 0.
void AppendFrameItem(std::vector<std::uint8_t>& Frame, const void* Bytes, std::int32_t Length) {
    // Added in 64 bits: an item longer than the room left never wraps the bound round.
    if (Length < 0 ||
        static_cast<std::uint64_t>(Frame.size()) + 4 + static_cast<std::uint64_t>(Length) >
            static_cast<std::uint64_t>(kMaxFrameSize))
        throw std::length_error("the frame would outgrow its size field");
    const std::size_t at = Frame.size();
    ReserveFrame(Frame, at + 4 + static_cast<std::size_t>(Length), kMaxFrameSize);
    Frame.resize(at + 4 + static_cast<std::size_t>(Length));
    PutLE32(Frame.data() + at, static_cast<std::uint32_t>(Length));
    if (Length > 0) std::memcpy(Frame.data() + at + 4, Bytes, static_cast<std::size_t>(Length));
}

TFrameHeaderBytes SealFrame(TDataEngine& Engine, std::vector<std::uint8_t>& Frame,
                            std::uint16_t Code, std::uint8_t ConfiguredLevel,
                            std::int64_t PeerVersion, const TMD5Digest& Digest,
                            const TCipherContext* Cipher) {
    if (Frame.size() < static_cast<std::size_t>(kFrameHeaderSize)) Frame.resize(kFrameHeaderSize);
    std::int32_t payload = static_cast<std::int32_t>(Frame.size()) - kFrameHeaderSize;
    const std::uint8_t level = ChooseFrameLevel(ConfiguredLevel, PeerVersion, payload);
    if (level != 0) {
        std::vector<std::uint8_t> packed =
            Engine.Compress(Frame.data() + kFrameHeaderSize, payload, level);
        // Compression can enlarge data, so the result is measured before it replaces the payload.
        if (packed.size() > static_cast<std::size_t>(kMaxPayloadSize))
            throw std::length_error("the frame would outgrow its size field");
        payload = static_cast<std::int32_t>(packed.size());
        Frame.resize(kFrameHeaderSize);
        Frame.insert(Frame.end(), packed.begin(), packed.end());
    }
    const std::int32_t total = FrameTotalSize(payload);
    // The final size is known here, so passing it as the limit too avoids doubling the buffer just
    // for padding.
    ReserveFrame(Frame, static_cast<std::size_t>(total), static_cast<std::size_t>(total));
    Frame.resize(static_cast<std::size_t>(total), 0);
    std::memcpy(Frame.data(), Digest.data(), Digest.size());
    PutLE32(Frame.data() + kFrameTotalOffset, static_cast<std::uint32_t>(total));
    Frame[kFrameCompressionOffset] = FrameCompressionByte(level, ConfiguredLevel);
    PutLE16(Frame.data() + kFrameCodeOffset, Code);
    PutLE32(Frame.data() + kFramePayloadSizeOffset, static_cast<std::uint32_t>(payload));
    TFrameHeaderBytes header;
    // Copied before encryption, so the caller gets the header's fields in plain form.
    std::memcpy(header.data(), Frame.data(), header.size());
    if (Cipher)
        Engine.EncryptBuffer(*Cipher, Frame.data() + kFrameCipherOffset,
                             total - kFrameCipherOffset);
    return header;
}

bool OpenFrame(TDataEngine& Engine, std::vector<std::uint8_t>& Frame, const TCipherContext* Cipher,
               TFrameHeader& Header) {
    if (!IsValidFrameTotal(static_cast<std::int64_t>(Frame.size()))) return false;
    const std::int32_t total = static_cast<std::int32_t>(Frame.size());
    // The total is compared before decryption, so it must lie in the part of the header that stays
    // unencrypted.
    if (static_cast<std::int32_t>(GetLE32(Frame.data() + kFrameTotalOffset)) != total) return false;
    if (Cipher)
        Engine.DecryptBuffer(*Cipher, Frame.data() + kFrameCipherOffset,
                             total - kFrameCipherOffset);
    Header = ReadFrameHeader(Frame.data());
    const std::int32_t room = total - kFrameHeaderSize;
    // Padding is at most 7 bytes. With 24 bytes of room, a payload of 17 passes, while 16 would
    // leave 8 and is refused.
    if (Header.PayloadSize < 0 || Header.PayloadSize > room || room - Header.PayloadSize >= 8)
        return false;
    Frame.resize(static_cast<std::size_t>(kFrameHeaderSize + Header.PayloadSize));
    if (FrameLevelOf(Header.Compression) != 0) {
        const std::int64_t most = std::min<std::int64_t>(
            kMaxPayloadSize,
            std::max<std::int64_t>(kRestoreFloor, Header.PayloadSize * kMaxRestoreRatio));
        std::vector<std::uint8_t> plain = Engine.Decompress(
            Frame.data() + kFrameHeaderSize, Header.PayloadSize, static_cast<std::int32_t>(most));
        Frame.resize(kFrameHeaderSize);
        Frame.insert(Frame.end(), plain.begin(), plain.end());
        Header.PayloadSize = static_cast<std::int32_t>(plain.size());
    }
    // From here Total counts the header and the restored payload without padding, so it equals
    // Frame.size() and need not be a multiple of 8. The stored fields are rewritten to agree.
    Header.Total = kFrameHeaderSize + Header.PayloadSize;
    PutLE32(Frame.data() + kFrameTotalOffset, static_cast<std::uint32_t>(Header.Total));
    PutLE32(Frame.data() + kFramePayloadSizeOffset, static_cast<std::uint32_t>(Header.PayloadSize));
    return true;
}

// Returns false at the end or on an item that overruns it, leaving the outputs and Position
// untouched. The length is compared with the bytes left, not added to Position, so a huge one
// cannot wrap. With End 20 and Position 10, a length of 6 gives Offset 14 and Position 20; 7 is
// refused.
bool NextFrameItem(const std::uint8_t* Frame, std::size_t End, std::size_t& Position,
                   std::size_t& Offset, std::int32_t& Length) {
    if (Position > End || End - Position < 4) return false;
    const std::uint32_t length = GetLE32(Frame + Position);
    if (length > End - Position - 4) return false;
    Offset = Position + 4;
    Length = static_cast<std::int32_t>(length);
    Position = Offset + length;
    return true;
}

// Each text follows a one-byte length, hence the cut at 255 bytes. The block is zero-filled to a
// multiple of 8: a user of 5 and a password of 6 need 13 bytes and get 16.
std::vector<std::uint8_t> MakeLoginBlock(std::string_view User, std::string_view Password) {
    const std::size_t user = std::min<std::size_t>(User.size(), 255);
    const std::size_t password = std::min<std::size_t>(Password.size(), 255);
    std::vector<std::uint8_t> block((2 + user + password + 7) / 8 * 8, 0);
    block[0] = static_cast<std::uint8_t>(user);
    std::memcpy(block.data() + 1, User.data(), user);
    block[1 + user] = static_cast<std::uint8_t>(password);
    std::memcpy(block.data() + 2 + user, Password.data(), password);
    return block;
}

}  // namespace vovida
