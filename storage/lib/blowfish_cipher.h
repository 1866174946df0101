// Blowfish, the 64-bit block cipher with the published initial tables (the
// hexadecimal digits of pi), in cipher block chaining mode: the engine's
// default cipher for encrypted tables, remote messages and backups.
//
// A block is 8 bytes read as two 32-bit halves in big-endian byte order. The
// engine keys a context with the 16-byte MD5 digest of a password and no
// initial vector, and enciphers each buffer as its own CBC run from the vector
// (BlowfishEncryptBuffer below).
//
// A context belongs to one owner at a time: its chaining value changes with
// every block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vovida {

// 4,184 bytes, in this order.
struct TBlowfishContext {
    std::uint8_t InitialVector[8];  // the CBC starting value, or zeros
    std::uint8_t ChainValue[8];     // the previous cipher block of the current run
    std::uint32_t S[4][256];        // key-dependent S-boxes
    std::uint32_t P[18];            // key-dependent subkeys
};
static_assert(sizeof(TBlowfishContext) == 4184, "a Blowfish context is 4,184 bytes");

// Keys the context with keyLength bytes of key (used cyclically) and sets the
// initial vector and the chaining value to the 8 bytes at vector, or to zeros
// when vector is nullptr. A key length of 0 can't key the cipher: the context
// then keeps the unkeyed standard tables and the call returns false.
bool BlowfishInit(TBlowfishContext& context, const void* key, std::size_t keyLength,
                  const void* vector);

// CBC encryption of one 8-byte block: input XOR chaining value, enciphered; the
// result becomes the chaining value. input and output may be the same bytes.
void BlowfishEncryptBlock(TBlowfishContext& context, const void* input, void* output);
// CBC decryption of one 8-byte block; input and output may be the same bytes.
void BlowfishDecryptBlock(TBlowfishContext& context, const void* input, void* output);
// Sets the chaining value back to the initial vector.
void BlowfishResetChain(TBlowfishContext& context);

// The engine's rule for a buffer of any length, in place: consecutive 8-byte
// blocks from the start form one CBC run from the initial vector; the last
// length mod 8 bytes stay as they are (a buffer shorter than 8 bytes stays
// plain); the chain is reset afterwards.
void BlowfishEncryptBuffer(TBlowfishContext& context, void* buffer, std::size_t length);
void BlowfishDecryptBuffer(TBlowfishContext& context, void* buffer, std::size_t length);

}  // namespace vovida
