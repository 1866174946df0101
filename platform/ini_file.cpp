/*
 * Treats a settings file as a vector of raw lines, which ParseLine interprets afresh whenever one
 * is looked at. Lookups run Load, then FindSection and, for a key, FindKey, and work with line
 * indexes. Changes take the same path from LoadForUpdate, alter the vector at those indexes and
 * hand the whole of it to Save. Because raw lines are kept instead of parsed entries, comments and
 * unreadable lines survive a change. Load hides read failures from the readers, while
 * LoadForUpdate raises them, which stops a change before Save.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace ostrel {

namespace {

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// What one line means. kOther covers blank lines, comments and malformed lines; name and value are
// then not to be used.
struct IniLine {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed and unquoted
};

// Tests run in order of precedence: a line starting with ";" or "[" is never a key, even when it
// holds "=".
IniLine ParseLine(const std::string& raw) {
    IniLine line;
    std::string s = Trim(raw);
    if (s.empty() || s[0] == ';') return line;
    if (s[0] == '[') {
        // Text after the bracket is ignored: "[ Main ] x" gives the section "Main".
        std::size_t close = s.find(']');
        if (close == std::string::npos) return line;
        line.kind = IniLine::kSection;
        line.name = Trim(s.substr(1, close - 1));
        return line;
    }
    // The first "=" splits the line, so "a=b=c" is the key "a" with the value "b=c".
    std::size_t eq = s.find('=');
    if (eq == std::string::npos) return line;
    line.name = Trim(s.substr(0, eq));
    if (line.name.empty()) return line;
    line.kind = IniLine::kKey;
    line.value = Trim(s.substr(eq + 1));
    // One pair of quotes is removed, and blanks inside it stay. The size test keeps a lone quote
    // character from counting as both ends of a pair.
    if (line.value.size() >= 2 && (line.value[0] == '"' || line.value[0] == '\'') &&
        line.value.back() == line.value[0]) {
        line.value = line.value.substr(1, line.value.size() - 2);
    }
    return line;
}

// Where a section lies: its header line and the line after its last line.
struct SectionRange {
    std::size_t header = std::string::npos;
    // Exclusive, so the section's own lines are header + 1 up to end - 1.
    std::size_t end = 0;
    bool Found() const { return header != std::string::npos; }
};

// The section ends at the next header of whatever name, or at the end of the file. With the lines
// "[A]", "x=1", "[B]", looking for "A" gives header 0 and end 2.
SectionRange FindSection(const std::vector<std::string>& lines, const std::string& section) {
    SectionRange range;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        IniLine line = ParseLine(lines[i]);
        if (line.kind != IniLine::kSection) continue;
        if (range.Found()) {
            range.end = i;
            return range;
        }
        if (TIniFile::SameName(line.name, section)) range.header = i;
    }
    if (range.Found()) range.end = lines.size();
    return range;
}

// Returns an index into the whole vector, not into the section, or npos when the key is absent.
std::size_t FindKey(const std::vector<std::string>& lines, const SectionRange& range,
                    const std::string& key) {
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        IniLine line = ParseLine(lines[i]);
        if (line.kind == IniLine::kKey && TIniFile::SameName(line.name, key)) return i;
    }
    return std::string::npos;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A value that would not read back as written (outer blanks, outer quotes) is
// wrapped in double quotes, which the reader removes again.
std::string EncodeValue(const std::string& value) {
    if (value.empty()) return value;
    bool outerBlank = Trim(value) != value;
    // A value already in quotes gets a second pair, since the reader strips one: "a" with its
    // quotes is written as ""a"" and reads back with the original pair.
    bool quoted = value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
                  value.back() == value[0];
    return outerBlank || quoted ? "\"" + value + "\"" : value;
}

// Leaves result untouched when it returns false, which happens for empty text, stray characters
// and numbers outside the int range.
bool ParseInteger(const std::string& text, int& result) {
    std::string s = text;
    // Both hexadecimal spellings go through the "$" branch below: "0x1F" becomes "$1F", which is
    // 31.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    }
    if (i >= s.size()) return false;
    long long value = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        // The limit is tested after each digit, so value stays far below what long long holds
        // however long the text is. The decimal limit is INT_MAX + 1 to let "-2147483648" through;
        // the same digits without the minus fail the final range test.
        value = value * base + digit;
        // Hexadecimal texts may spell a negative number as its 32-bit pattern.
        if (value > (base == 16 ? 0xFFFFFFFFLL : static_cast<long long>(INT_MAX) + 1)) return false;
    }
    // "$FFFFFFFF" is 4294967295 here and becomes -1; "$7FFFFFFF" stays positive.
    if (base == 16 && value > INT_MAX) value -= 0x100000000LL;
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return false;
    result = static_cast<int>(value);
    return true;
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

bool TIniFile::SameName(const std::string& a, const std::string& b) {
    // Identical bytes need no conversion to UTF-16; only differing spellings pay for the case
    // folding.
    if (a.size() == b.size() && a == b) return true;
    icu::UnicodeString ua = icu::UnicodeString::fromUTF8(a);
    icu::UnicodeString ub = icu::UnicodeString::fromUTF8(b);
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

std::vector<std::string> TIniFile::Load() const {
    try {
        return LoadForUpdate();
    } catch (const EIniFileException&) {
        return {};
    }
}

std::vector<std::string> TIniFile::LoadForUpdate() const {
    std::error_code ec;
    std::filesystem::path path(path_);
    // A missing file is no error here: the empty vector lets the first write create it.
    if (!std::filesystem::exists(path, ec)) return {};
    auto size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    // The size is tested before reading, so an oversized file is never loaded into memory. The
    // message speaks of writing because only the changing methods let it reach their caller; Load
    // discards it.
    if (ec || size > static_cast<std::uintmax_t>(kMaxIniFileSize) || !in) {
        throw EIniFileException("Unable to write to " + path_);
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // An empty file sets the fail bit of buffer, not of in, so testing in alone keeps an empty
    // file valid.
    if (in.bad()) throw EIniFileException("Unable to write to " + path_);
    std::string text = buffer.str();
    // A UTF-8 byte order mark would otherwise stand before the first "[" and hide that section
    // header.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final newline adds no empty line: "a\nb\n" gives two lines. A last line without a newline
    // is taken up to the end of the text.
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    return lines;
}

void TIniFile::Save(const std::vector<std::string>& lines) const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const EIniFileException failure("Unable to write to " + path_);

    // Owner-only access applies to a new file; an existing file's permission bits are carried over
    // to its replacement.
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) mode = st.st_mode & 07777;
    // The temporary file lies in the same directory because rename can't move a file across file
    // systems.
    std::string temp = path_ + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw failure;
    bool ok = ::fchmod(fd, mode) == 0;
    const char* p = text.data();
    std::size_t left = text.size();
    while (ok && left > 0) {
        ssize_t n = ::write(fd, p, left);
        // A signal may interrupt the write before anything is written; it is simply tried again.
        // Partial writes are handled by advancing p below.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so that after a crash the path doesn't name a file
    // whose content never reached the disk. ok stands last in both conditions so that the
    // descriptor is closed even after a failed write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), path_.c_str()) == 0;
    // Until the rename succeeds the old file is untouched, so a failure only has the temporary
    // file to remove.
    if (!ok) {
        ::unlink(temp.c_str());
        throw failure;
    }
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    std::vector<std::string> lines = Load();
    SectionRange range = FindSection(lines, section);
    if (!range.Found()) return def;
    std::size_t at = FindKey(lines, range, key);
    // A key that exists with no value returns the empty string, not def.
    return at == std::string::npos ? def : ParseLine(lines[at]).value;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    int value;
    // The empty default is one ParseInteger rejects, so a missing key, an empty value and a
    // malformed number all end in def.
    return ParseInteger(ReadString(section, key, std::string()), value) ? value : def;
}

// Words are not understood: "yes" is no number and gives def.
bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    // Names are checked in trimmed form, as they will be read back, and all checks come before the
    // file is loaded, so a refused call changes nothing.
    std::string s = Trim(section), k = Trim(key);
    if (s.empty() || HasLineBreak(s) || s.find(']') != std::string::npos) {
        throw EIniFileException("Invalid section name '" + section + "'");
    }
    if (k.empty() || HasLineBreak(k) || k.find('=') != std::string::npos || k[0] == '[' ||
        k[0] == ';') {
        throw EIniFileException("Invalid key name '" + key + "'");
    }
    if (HasLineBreak(value)) throw EIniFileException("Invalid value for '" + key + "'");

    std::vector<std::string> lines = LoadForUpdate();
    SectionRange range = FindSection(lines, s);
    if (!range.Found()) {
        // Sets a new section apart with a blank line, unless the file is empty or already ends in
        // one.
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + s + "]");
        lines.push_back(k + "=" + EncodeValue(value));
    } else if (std::size_t at = FindKey(lines, range, k); at != std::string::npos) {
        // The key keeps the spelling it has in the file: writing "COLOR" over "Color=1" changes
        // only the value.
        lines[at] = ParseLine(lines[at]).name + "=" + EncodeValue(value);
    } else {
        // A new key goes after the section's last key, so blank lines and comments before the next
        // header stay below it. With the header at 0, keys at 1 and 2 and a blank line at 3, it is
        // inserted at 3. A section without keys gets it right under the header.
        std::size_t insertAt = range.header + 1;
        for (std::size_t i = range.header + 1; i < range.end; ++i) {
            if (ParseLine(lines[i]).kind == IniLine::kKey) insertAt = i + 1;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                     k + "=" + EncodeValue(value));
    }
    Save(lines);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    for (auto& [key, value] : ReadSectionValues(section)) keys.push_back(key);
    return keys;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(
    const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> result;
    std::vector<std::string> lines = Load();
    SectionRange range = FindSection(lines, section);
    if (!range.Found()) return result;
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        IniLine line = ParseLine(lines[i]);
        if (line.kind != IniLine::kKey) continue;
        // Only the first of several keys with one name is listed, so the pairs agree with what
        // ReadString returns.
        bool seen = false;
        for (auto& entry : result) seen = seen || SameName(entry.first, line.name);
        if (!seen) result.emplace_back(line.name, line.value);
    }
    return result;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> result;
    for (const std::string& raw : Load()) {
        IniLine line = ParseLine(raw);
        if (line.kind != IniLine::kSection) continue;
        // A repeated header is listed once, in its first spelling, because lookups reach only the
        // first such section.
        bool seen = false;
        for (auto& name : result) seen = seen || SameName(name, line.name);
        if (!seen) result.push_back(line.name);
    }
    return result;
}

bool TIniFile::SectionExists(const std::string& section) const {
    return FindSection(Load(), section).Found();
}

// Tells a key with an empty value, which exists, from a missing one.
bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    std::vector<std::string> lines = Load();
    SectionRange range = FindSection(lines, section);
    return range.Found() && FindKey(lines, range, key) != std::string::npos;
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    std::vector<std::string> lines = LoadForUpdate();
    SectionRange range = FindSection(lines, section);
    // Returning before Save means that a deletion with nothing to delete neither creates nor
    // rewrites the file.
    if (!range.Found()) return;
    std::size_t at = FindKey(lines, range, key);
    if (at == std::string::npos) return;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    Save(lines);
}

void TIniFile::EraseSection(const std::string& section) {
    std::vector<std::string> lines = LoadForUpdate();
    SectionRange range = FindSection(lines, section);
    if (!range.Found()) return;
    // The range takes in the header and everything up to the next header, including comments and
    // blank lines.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range.header),
                lines.begin() + static_cast<std::ptrdiff_t>(range.end));
    Save(lines);
}

}  // namespace ostrel
