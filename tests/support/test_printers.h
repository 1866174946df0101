// How failures print the project's own types: as texts, never as gtest's dumps
// of an object's bytes ("2-byte object <41-00>" for each character of a
// QString, which gtest takes for a container; "8-byte object" for money). The
// test programs from the dataset framework up include it in every file
// (cmake/OstrelTesting.cmake); the storage engine's include it where they need
// it. ByteDifference, FilesDifference and TextDifference compare files and long
// texts and name the first difference in a few lines, in place of printing
// both whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/variant.h"
#include "storage/lib/currency.h"

#if __has_include(<QString>)
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>
#endif

namespace testsupport {

// Bytes as a short text: printable ASCII as it is, other bytes as \xNN; at most
// Limit bytes, the rest counted.
inline std::string BytesText(const std::string& Bytes, std::size_t Limit = 64) {
    std::string text;
    const std::size_t shown = std::min(Bytes.size(), Limit);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(Bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    if (Bytes.size() > shown) text += "... (" + std::to_string(Bytes.size() - shown) + " bytes more)";
    return text;
}

// "" when Actual and Expected hold the same bytes; otherwise their sizes and the
// first byte where they part, with a few bytes of each from there, as a text.
inline std::string ByteDifference(const std::string& Actual, const std::string& Expected) {
    if (Actual == Expected) return {};
    std::size_t at = 0;
    while (at < Actual.size() && at < Expected.size() && Actual[at] == Expected[at]) ++at;
    const std::size_t from = at < 8 ? 0 : at - 8;
    std::string text = std::to_string(Actual.size()) + " bytes, expected " + std::to_string(Expected.size()) +
                       "; first difference at byte " + std::to_string(at) + " (offset " + std::to_string(from) +
                       " on):\n  is        " + BytesText(Actual.substr(std::min(from, Actual.size())), 32) +
                       "\n  expected  " + BytesText(Expected.substr(std::min(from, Expected.size())), 32);
    return text;
}

// The same for containers of bytes other than std::string (vectors of bytes).
template <typename A, typename B>
std::string ByteDifference(const A& Actual, const B& Expected) {
    return ByteDifference(std::string(Actual.begin(), Actual.end()), std::string(Expected.begin(), Expected.end()));
}

// "" when two maps of files (name to bytes) hold the same files with the same
// bytes; otherwise the names found on one side only and each file's difference.
template <typename Map>
std::string FilesDifference(const Map& Actual, const Map& Expected) {
    std::string text;
    for (const auto& [name, bytes] : Actual) {
        const auto other = Expected.find(name);
        if (other == Expected.end()) {
            text += name + ": not expected\n";
        } else {
            const std::string difference = ByteDifference(bytes, other->second);
            if (!difference.empty()) text += name + ": " + difference + "\n";
        }
    }
    for (const auto& [name, bytes] : Expected)
        if (Actual.find(name) == Actual.end()) text += name + ": missing\n";
    return text;
}

// "" when the texts are the same; otherwise their line counts and the first line
// where they part, with the lines around it of each, in place of both texts whole.
inline std::string TextDifference(const std::string& Actual, const std::string& Expected) {
    if (Actual == Expected) return {};
    auto lines = [](const std::string& Text) {
        std::vector<std::string> all;
        std::size_t from = 0;
        while (from <= Text.size()) {
            const std::size_t end = Text.find('\n', from);
            all.push_back(Text.substr(from, end == std::string::npos ? std::string::npos : end - from));
            if (end == std::string::npos) break;
            from = end + 1;
        }
        return all;
    };
    const std::vector<std::string> is = lines(Actual), expected = lines(Expected);
    std::size_t at = 0;
    while (at < is.size() && at < expected.size() && is[at] == expected[at]) ++at;
    auto around = [at](const std::vector<std::string>& All) {
        std::string text;
        const std::size_t from = at < 2 ? 0 : at - 2;
        for (std::size_t i = from; i < All.size() && i < at + 3; ++i)
            text += (i == at ? "  > " : "    ") + std::to_string(i + 1) + ": " + BytesText(All[i], 160) + "\n";
        return text.empty() ? std::string("    (no more lines)\n") : text;
    };
    return std::to_string(is.size()) + " lines, expected " + std::to_string(expected.size()) +
           "; first difference at line " + std::to_string(at + 1) + ":\n is:\n" + around(is) + " expected:\n" +
           around(expected);
}

}  // namespace testsupport

#if __has_include(<QString>)
// Qt's types live in the global namespace, where argument-dependent lookup finds these.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }
inline void PrintTo(QChar C, std::ostream* Out) {
    *Out << '\'' << QString(C).toStdString() << "' (U+" << std::hex << static_cast<unsigned>(C.unicode()) << std::dec << ')';
}
inline void PrintTo(QStringView Text, std::ostream* Out) { PrintTo(Text.toString(), Out); }
inline void PrintTo(const QByteArray& Bytes, std::ostream* Out) {
    *Out << '"' << testsupport::BytesText(Bytes.toStdString(), 200) << '"';
}
#endif

// The project's values: vovida::Currency and TBcd (storage/lib/currency.h) and
// ostrel::Variant (platform/variant.h, a header of plain C++ that every test
// program may include).
namespace vovida {
// Money as a decimal text of its four places.
inline void PrintTo(const Currency& Amount, std::ostream* Out) {
    const std::int64_t v = Amount.Value;
    const std::uint64_t whole = v < 0 ? 0u - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%04llu", static_cast<unsigned long long>(whole % 10000));
    *Out << (v < 0 ? "-" : "") << whole / 10000 << '.' << fraction;
}

// A BCD value as its digits, with its sign, decimal places and precision.
inline void PrintTo(const TBcd& Bcd, std::ostream* Out) {
    const int places = Bcd.SignSpecialPlaces & 0x3F;
    std::string digits;
    for (int i = 0; i < Bcd.Precision && i < 64; ++i) {
        const int d = (Bcd.Fraction[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0F;
        if (i == Bcd.Precision - places && i > 0) digits += '.';
        digits += static_cast<char>(d <= 9 ? '0' + d : '?');
    }
    *Out << "BCD " << ((Bcd.SignSpecialPlaces & 0x80) != 0 ? "-" : "") << (digits.empty() ? "(empty)" : digits)
         << " (precision " << static_cast<int>(Bcd.Precision) << ", " << places << " places)";
}
}  // namespace vovida

namespace ostrel {
// A value as its text (Null and Empty named), Windows-1252 bytes escaped.
inline void PrintTo(const Variant& Value, std::ostream* Out) {
    if (Value.IsNull()) {
        *Out << "Null";
    } else if (Value.IsEmpty()) {
        *Out << "Empty";
    } else {
        *Out << '"' << testsupport::BytesText(Value.AsString(), 200) << '"';
    }
}
}  // namespace ostrel
