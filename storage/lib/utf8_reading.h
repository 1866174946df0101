// The one decision of how a text file without a byte-order mark is read: as
// UTF-8 when all its bytes are well-formed UTF-8 and hold at least one
// sequence of several bytes (what most programs write), else as Windows-1252
// (a Windows-1252 text beyond ASCII is almost never well-formed UTF-8). The
// engine's delimited import and the windows that read an import file's lines
// again go by it. A UTF-16 text without its mark is told by its first bytes
// (IsUnmarkedUtf16): neither of the other two holds a zero byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace vovida {

// The file is fed in pieces as it is read; a sequence may be cut between two
// pieces.
class TUtf8Reading {
  public:
    // The next bytes of the file.
    void Feed(std::string_view Bytes);
    // After the file's last bytes: whether it is read as UTF-8.
    bool Utf8() const { return Valid && PendingLength == 0 && MultiByte; }
    // The decision for a whole text.
    static bool IsUtf8Text(std::string_view Text);
    // Whether Start, the first bytes of a file without a byte-order mark, is
    // UTF-16 text: of its first 1024 bytes taken in pairs, the bytes at one
    // place of the pair are never zero and those at the other place are zero
    // in at least half of the pairs (the high byte of every character of
    // Western text, digits, signs and line ends included), little-endian or
    // big-endian. A file of other bytes with zeros (no text) has them at both
    // places.
    static bool IsUnmarkedUtf16(std::string_view Start);

  private:
    bool Valid = true;
    bool MultiByte = false;
    char Pending[4] = {};  // the start of a sequence the last piece cut
    std::size_t PendingLength = 0;
};

}  // namespace vovida
