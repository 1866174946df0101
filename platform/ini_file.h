// Settings files in the Windows initialisation-file format ("Ostrel.ini"):
//
//   ; a comment
//   [Section]
//   Key=Value
//
// Section and key names compare without regard to case (Unicode case folding);
// keys are listed in file order; blanks around names and values are ignored, and
// a value wrapped in a pair of matching quotes reads without them. Lines that are
// neither a section, a key with "=", nor a comment are kept but never read.
// The first of two sections (or keys) with one name is the one read and written.
//
// Every call opens the file by its path, reads or changes it and closes it, so
// nothing is cached between uses and each write reaches the file at once (it
// writes a new copy beside the file and renames it over the old one, keeping
// the other lines as they were). The file is UTF-8; a new one is readable by
// its user only. A file that can't be read (missing, unreadable, larger than
// kMaxIniFileSize) reads as empty, so every value takes its default.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// A write that could not be made: "Unable to write to <path>", or a name or
// value that the format can't hold.
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::int64_t kMaxIniFileSize = 4 * 1024 * 1024;

class TIniFile {
public:
    // path: the file's path (UTF-8); it need not exist yet.
    explicit TIniFile(std::string path);

    const std::string& FileName() const { return path_; }

    // The value, or def when the section or key is missing.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // A whole number (optionally signed; "$1F" and "0x1F" are hexadecimal); def
    // when missing, not a number or out of the 32-bit range.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    // ReadInteger with def as 1 or 0; any value but 0 is true.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;

    // Sets the key's value, adding the key (and the section) when missing.
    // Raises EIniFileException when the file can't be written, when a name holds
    // a line break, when a key holds "=" or begins with "[" or ";", when a
    // section holds "]", or when the value holds a line break.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    // Writes "1" or "0".
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // The section's key names in file order (empty when the section is missing).
    std::vector<std::string> ReadSection(const std::string& section) const;
    // The section's keys with their values, in file order.
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(
        const std::string& section) const;
    // The names of all sections in file order.
    std::vector<std::string> ReadSections() const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;

    // Removes the key's line; nothing when it is missing. Raises as WriteString.
    void DeleteKey(const std::string& section, const std::string& key);
    // Removes the section with all its lines; nothing when it is missing.
    void EraseSection(const std::string& section);

    // True when the two names are equal without regard to case.
    static bool SameName(const std::string& a, const std::string& b);

private:
    // Reads the file's lines (empty when it can't be read).
    std::vector<std::string> Load() const;
    // Like Load, but raises EIniFileException when an existing file can't be
    // read, so that a write never replaces a file it could not read.
    std::vector<std::string> LoadForUpdate() const;
    void Save(const std::vector<std::string>& lines) const;

    std::string path_;  // the file's path
};

}  // namespace ostrel
