// Engine text shown in the windows. The engine, the fields and the formatting
// functions (FormatFloat, FormatDateTime, the fields' display texts) write
// Windows-1252 single bytes in the regional formats; every such text that goes
// into a box, label or caption passes through ScreenText. Read as UTF-8 instead,
// the bytes 0x80 to 0xFF break: the no-break space that many regions group
// thousands with is the byte 0xA0 in Windows-1252, which alone is no UTF-8 (in
// UTF-8 the character is the two bytes C2 A0), and a box showed a replacement
// character in its place.
#pragma once

#include <QChar>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/lib/ansi_text.h"

namespace ostrel {

// Windows-1252 text as a QString, each byte its own Unicode character.
inline QString ScreenText(std::string_view ansi) {
    const std::string utf8 = vovida::AnsiToUtf8(ansi);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// One Windows-1252 character (a separator of the format settings) as a QChar.
inline QChar ScreenChar(char ansi) { return QChar(vovida::AnsiCharToUnicode(static_cast<std::uint8_t>(ansi))); }

}  // namespace ostrel
