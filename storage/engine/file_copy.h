// The copy image: the form in which the engine copies a whole file into another
// file or into a backup file, written and read by the copy routines of the engine
// object (TDataEngine::CopyFileToName and its siblings, file_copy.cpp).
//
// An image is either plain (the file's bytes as they are; written at level 0) or
// compressed (little-endian):
//
//   Offset  Size  Field
//   0       16    tag digest: the MD5 digest of kCopyImageTag
//   16      1     compression level, 1 to 255
//   17      ...   chunks: a signed 32-bit length L (1 to kCopyReadBufferSize), then
//                 L bytes: one zlib stream (TDataEngine::Compress at the level) of
//                 the next kCopyPieceSize bytes of the file (the last piece shorter;
//                 no chunk for an empty rest)
//
// No terminator follows the last chunk: a reader knows the size to restore, or
// stops at the end of the file. A reader tells the two forms apart by the first 16
// bytes. Every program that reads these images uses the same tag text.
//
// Readers treat as damaged (engine error 15002) a chunk length below 1 or above
// kCopyReadBufferSize, a chunk that restores to more than kCopyPieceSize bytes or
// to more than the size still to restore (inflating stops as soon as it passes that
// bound); an image that ends early is a read error
// (9217). A failed read or write ends the copy with its error, never with success.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vovida {

// The tag text whose digest opens a compressed image (11 characters).
inline constexpr std::string_view kCopyImageTag = "VOVIDA-COPY";
static_assert(kCopyImageTag.size() == 11, "the copy tag is 11 characters");

constexpr std::int32_t kCopyPieceSize = 65536;        // source bytes per chunk
constexpr std::int32_t kCopyReadBufferSize = 131072;  // largest chunk a reader accepts
constexpr std::int32_t kCopyImageHeadSize = 17;       // tag digest and level byte

// Progress of a copy: called with the name of the file being copied and the
// percentage done (0 to 100); owners capture themselves in the callable.
using TCopyProgress = std::function<void(const std::string& FileName, std::int32_t Percent)>;

}  // namespace vovida
