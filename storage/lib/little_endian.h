// Explicit little-endian codecs for the byte layouts of records, value buffers,
// files and frames: values are read and written byte by byte, never by casting
// a pointer to a wider type.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vovida {

inline std::uint16_t GetLE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t GetLE64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(GetLE32(p)) | (static_cast<std::uint64_t>(GetLE32(p + 4)) << 32);
}
inline double GetLEDouble(const std::uint8_t* p) { return std::bit_cast<double>(GetLE64(p)); }

inline void PutLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutLE64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutLEDouble(std::uint8_t* p, double v) { PutLE64(p, std::bit_cast<std::uint64_t>(v)); }

// Short strings in byte layouts: a length byte, then the characters. A field of
// capacity n takes n + 1 bytes.

// The short string at p, of which Available bytes (length byte included) may be
// read: a length byte beyond them is cut to what they hold.
inline std::string GetShortString(const std::uint8_t* p, std::size_t Available) {
    if (Available == 0) return {};
    const std::size_t length = std::min<std::size_t>(p[0], Available - 1);
    return std::string(reinterpret_cast<const char*>(p + 1), length);
}
// Writes s, cut to Capacity characters, as a short string at p and zeroes the rest
// of the field's Capacity + 1 bytes.
inline void PutShortString(std::uint8_t* p, std::string_view s, std::size_t Capacity) {
    const std::size_t length = std::min({s.size(), Capacity, std::size_t{255}});
    std::memset(p, 0, Capacity + 1);
    p[0] = static_cast<std::uint8_t>(length);
    std::memcpy(p + 1, s.data(), length);
}

}  // namespace vovida
