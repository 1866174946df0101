#include "storage/lib/utf8_reading.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vovida {

namespace {

// The length of the well-formed UTF-8 sequence at the start of Text: 0 when
// the bytes there are none (an overlong form, a surrogate, a value beyond
// U+10FFFF, a stray continuation byte), -1 when Text ends inside one that
// is well-formed so far.
int Utf8SequenceLength(std::string_view Text) {
    const auto b0 = static_cast<std::uint8_t>(Text[0]);
    if (b0 < 0x80) return 1;
    int length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= Text.size()) return -1;
        const auto b = static_cast<std::uint8_t>(Text[i]);
        if (i == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

void TUtf8Reading::Feed(std::string_view Bytes) {
    if (!Valid || Bytes.empty()) return;
    std::string joined;
    if (PendingLength > 0) {
        joined.assign(Pending, PendingLength);
        joined.append(Bytes);
        Bytes = joined;
        PendingLength = 0;
    }
    for (std::size_t i = 0; i < Bytes.size();) {
        const int length = Utf8SequenceLength(Bytes.substr(i));
        if (length == 0) {
            Valid = false;
            return;
        }
        if (length < 0) {
            PendingLength = Bytes.size() - i;
            std::memcpy(Pending, Bytes.data() + i, PendingLength);
            return;
        }
        if (length > 1) MultiByte = true;
        i += static_cast<std::size_t>(length);
    }
}

bool TUtf8Reading::IsUtf8Text(std::string_view Text) {
    TUtf8Reading reading;
    reading.Feed(Text);
    return reading.Utf8();
}

bool TUtf8Reading::IsUnmarkedUtf16(std::string_view Start) {
    const std::size_t pairs = std::min<std::size_t>(Start.size(), 1024) / 2;
    std::size_t zeros[2] = {0, 0};  // zero bytes at the first and the second place of a pair
    for (std::size_t pair = 0; pair < pairs; ++pair)
        for (std::size_t place = 0; place < 2; ++place)
            if (Start[2 * pair + place] == '\0') ++zeros[place];
    if (pairs == 0) return false;
    return (zeros[0] == 0 && 2 * zeros[1] >= pairs) || (zeros[1] == 0 && 2 * zeros[0] >= pairs);
}

}  // namespace vovida
