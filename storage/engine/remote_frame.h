// The frames of the remote protocol, requests and replies alike (integers
// little-endian):
//
//   offset  size  field
//        0    16  MD5 digest of the engine signature text
//       16     4  int32 total frame size: 27 + payload size, rounded up to 8
//       20     1  compression byte
//       21     2  int16 request code, or the reply's status (0 success)
//       23     4  int32 payload size, as sent (after compression)
//       27     n  the payload: items, each an int32 length and that many bytes
//        …  0..7  zero padding up to the total size
//
// The compression byte's low decimal digit is the zlib level the payload was
// compressed at (0: not compressed); when that level differs from the sender's
// configured level, ten times the configured level is added. Encryption covers
// (total - 20) div 8 whole blocks from offset 20, so the digest and the total
// always travel plain and a frame's last 4 bytes never are enciphered.
//
// The remote session and the scripted test server share these routines; none of
// them touches a socket.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "storage/engine/engine_hooks.h"
#include "storage/lib/md5_digest.h"

namespace vovida {

class TDataEngine;

constexpr std::int32_t kFrameHeaderSize = 27;
constexpr std::int32_t kFrameTotalOffset = 16;
constexpr std::int32_t kFrameCompressionOffset = 20;
constexpr std::int32_t kFrameCodeOffset = 21;
constexpr std::int32_t kFramePayloadSizeOffset = 23;
constexpr std::int32_t kFrameCipherOffset = 20;  // where encryption starts
constexpr std::int32_t kMinFrameSize = 32;       // a frame without items
// The largest total: the largest multiple of 8 an int32 holds.
constexpr std::int32_t kMaxFrameSize = 0x7FFFFFF8;
// Frames move in chunks of at most this many bytes; buffers grow in its steps.
constexpr std::int32_t kFrameChunkSize = 65536;
// From this server version on, small payloads are compressed less or not at all.
constexpr std::int64_t kSmallPayloadCompressionVersion = 41100;

using TFrameHeaderBytes = std::array<std::uint8_t, kFrameHeaderSize>;

// The header fields of a plain (deciphered) frame.
struct TFrameHeader {
    std::int32_t Total = 0;
    std::uint8_t Compression = 0;  // the compression byte
    std::uint16_t Code = 0;        // request code or reply status
    std::int32_t PayloadSize = 0;
};

// 27 + PayloadSize rounded up to a multiple of 8.
std::int32_t FrameTotalSize(std::int32_t PayloadSize);
// Whether Total can be a frame's total: a multiple of 8 from 32 to kMaxFrameSize.
bool IsValidFrameTotal(std::int64_t Total);
// Whether the 16 bytes at Digest are EngineDigest or the digest of the engine's
// default signature text.
bool IsKnownFrameDigest(const std::uint8_t* Digest, const TMD5Digest& EngineDigest);

// The level a payload of PayloadSize bytes is compressed at: Configured, except
// that a peer of version 41100 or later gets payloads of at most 16 bytes plain and
// those of at most 1024 bytes at level 1 (when Configured is not 0).
std::uint8_t ChooseFrameLevel(std::uint8_t Configured, std::int64_t PeerVersion,
                              std::int32_t PayloadSize);
// The compression byte for a payload compressed at Used by a sender configured
// for Configured.
std::uint8_t FrameCompressionByte(std::uint8_t Used, std::uint8_t Configured);
// The level a compression byte tells: the byte below 10, else the byte modulo 10.
std::uint8_t FrameLevelOf(std::uint8_t CompressionByte);

// Makes room in Frame for Size bytes: in multiples of 64 KB, at least doubling what
// it has, but never beyond Limit rounded up to 64 KB. A buffer that fills as bytes
// arrive so costs a bounded number of copies and never more than twice what came.
void ReserveFrame(std::vector<std::uint8_t>& Frame, std::size_t Size, std::size_t Limit);

// Reads the header fields of a plain frame of at least 27 bytes.
TFrameHeader ReadFrameHeader(const std::uint8_t* Frame);

// Starts a frame in Frame: room for the header, no items.
void StartFrame(std::vector<std::uint8_t>& Frame);
// Appends an item of Length bytes to the frame being built; the buffer grows in
// steps of 64 KB. Throws std::length_error when the frame would outgrow an int32.
void AppendFrameItem(std::vector<std::uint8_t>& Frame, const void* Bytes, std::int32_t Length);

// Finishes the frame being built in Frame (header room, then the payload's items):
// compresses the payload at the level ChooseFrameLevel gives (15001 when that
// fails), fills the header with Digest and Code, pads with zeros to the total and,
// when Cipher is given, enciphers from offset 20. Frame then holds exactly the
// frame; the result is its header in plain.
TFrameHeaderBytes SealFrame(TDataEngine& Engine, std::vector<std::uint8_t>& Frame,
                            std::uint16_t Code, std::uint8_t ConfiguredLevel,
                            std::int64_t PeerVersion, const TMD5Digest& Digest,
                            const TCipherContext* Cipher);

// Opens a received frame: Frame holds exactly its total bytes, the total checked
// by IsValidFrameTotal. Deciphers from offset 20 when Cipher is given, checks the
// payload size against the total (at most total - 27, with less than 8 bytes of
// padding) and restores a compressed payload (15002 when that fails). Afterwards
// Frame holds the header and the plain payload, and the header's total and payload
// size tell the restored sizes (27 + payload, no padding). False for a frame whose
// sizes disagree.
bool OpenFrame(TDataEngine& Engine, std::vector<std::uint8_t>& Frame, const TCipherContext* Cipher,
               TFrameHeader& Header);

// The item at Position of a payload that ends at End: its bytes start at Offset and
// Position moves past it. False, nothing moved, when fewer than 4 bytes or fewer
// than the item's length remain before End.
bool NextFrameItem(const std::uint8_t* Frame, std::size_t End, std::size_t& Position,
                   std::size_t& Offset, std::int32_t& Length);

// The login block in plain: a length byte and the characters of User, the same of
// Password (each cut to 255), zero padding to a multiple of 8 bytes. The sender
// enciphers it whole with the connection's cipher.
std::vector<std::uint8_t> MakeLoginBlock(std::string_view User, std::string_view Password);

}  // namespace vovida
