// The one decision of how a text file without a byte-order mark is read: as
// UTF-8 when all its bytes are well-formed UTF-8 and hold at least one
// sequence of several bytes (what most programs write), else as Windows-1252
// (a Windows-1252 text beyond ASCII is almost never well-formed UTF-8). The
// engine's delimited import and the windows that read an import file's lines
// again go by it.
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

  private:
    bool Valid = true;
    bool MultiByte = false;
    char Pending[4] = {};  // the start of a sequence the last piece cut
    std::size_t PendingLength = 0;
};

}  // namespace vovida
