// The reference form in which the engine hands a BLOB or a long text to code that
// reads it in place (the arguments of a custom function, the parameters of a
// statement): the length of the bytes and their address. The bytes stay owned by
// whoever hands them over and must live as long as the reference is read.
//
//   offset 0   4 bytes   length in bytes, little-endian
//   offset 4   8 bytes   address of the first byte, little-endian (a full 64-bit
//                        address, never cut to 32 bits)
#pragma once

#include <cstdint>

#include "storage/lib/little_endian.h"

namespace vovida {

constexpr std::uint32_t kBlobReferenceSize = 12;  // bytes of one reference

// Writes the reference to Length bytes at Data into Dest (kBlobReferenceSize bytes).
inline void PutBlobReference(std::uint8_t* Dest, std::uint32_t Length, const void* Data) {
    PutLE32(Dest, Length);
    PutLE64(Dest + 4, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(Data)));
}

// Reads a reference written by PutBlobReference: the address, and its length in Length.
inline const std::uint8_t* GetBlobReference(const std::uint8_t* Source, std::uint32_t& Length) {
    Length = GetLE32(Source);
    return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(GetLE64(Source + 4)));
}

}  // namespace vovida
