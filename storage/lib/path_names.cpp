/*
 * Takes names of folders and files apart and puts them together as plain text, without asking the
 * disk. The delimiter helpers first call TrimName, then take delimiters off through DropLeading
 * and DropTrailing, and pass the result to ToShortString, which keeps the length limit. The
 * functions that deal with extensions share ExtensionStart, so they agree on where one begins. No
 * state is kept between calls.
 */
#include "storage/lib/path_names.h"

#include "storage/lib/ansi_text.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

bool IsBlankOrControl(char c) {
    // The cast matters where char is signed: accented Windows-1252 letters (0x80 and up) would be
    // negative there and count as blanks.
    return static_cast<unsigned char>(c) <= ' ';
}

// Position of the extension's "." in name, or npos when it has none.
std::size_t ExtensionStart(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return dot;
    const std::size_t delimiter = name.find_last_of("/\\");
    // A dot in a folder name starts no extension: "a.b/c" has none.
    if (delimiter != std::string_view::npos && delimiter > dot) return std::string_view::npos;
    return dot;
}

// The result is a view into the caller's text, so that text must outlive it; the callers below
// hold it in a local.
std::string_view DropLeading(std::string_view s, bool all) {
    while (!s.empty() && IsPathDelimiter(s.front())) {
        s.remove_prefix(1);
        if (!all) break;
    }
    return s;
}

std::string_view DropTrailing(std::string_view s, bool all) {
    while (!s.empty() && IsPathDelimiter(s.back())) {
        s.remove_suffix(1);
        if (!all) break;
    }
    return s;
}

}  // namespace

bool IsPathDelimiter(char c) {
    return c == '/' || c == '\\';
}

std::string TrimName(std::string_view name) {
    while (!name.empty() && IsBlankOrControl(name.front())) name.remove_prefix(1);
    while (!name.empty() && IsBlankOrControl(name.back())) name.remove_suffix(1);
    return std::string(name);
}

std::string NormalizePathDelimiters(std::string_view path) {
    std::string r = ToShortString(path);
    for (char& c : r)
        if (c == '\\') c = '/';
    return r;
}

std::string AddTrailingBackslash(std::string_view path) {
    std::string r = TrimName(path);
    if (!r.empty() && !IsPathDelimiter(r.back())) r += '/';
    return ToShortString(r);
}

std::string RemoveTrailingBackslash(std::string_view path) {
    const std::string r = TrimName(path);
    return ToShortString(DropTrailing(r, false));
}

std::string RemoveTrailingBackslashes(std::string_view path) {
    const std::string r = TrimName(path);
    return ToShortString(DropTrailing(r, true));
}

std::string RemoveLeadingBackslash(std::string_view path) {
    const std::string r = TrimName(path);
    return ToShortString(DropLeading(r, false));
}

std::string RemoveLeadingBackslashes(std::string_view path) {
    const std::string r = TrimName(path);
    return ToShortString(DropLeading(r, true));
}

std::string TrimBackslashes(std::string_view path) {
    const std::string r = TrimName(path);
    // Blanks are trimmed once, before the delimiters go, so " /Memory/ " gives "Memory" but "/ a
    // /" keeps the blanks around "a".
    return ToShortString(DropTrailing(DropLeading(r, true), true));
}

std::string StripFileExt(std::string_view name, std::string_view ext) {
    const std::size_t dot = ExtensionStart(name);
    if (dot == std::string_view::npos) return ToShortString(name);
    // The dot is part of the comparison, so ext must bring its own: "a.dat" loses its extension
    // for ".dat" but not for "dat".
    if (!ext.empty() && !AnsiSameText(name.substr(dot), ext)) return ToShortString(name);
    return ToShortString(name.substr(0, dot));
}

std::string ExtractFileFolder(std::string_view path) {
    const std::size_t at = path.find_last_of("/\\:");
    // The delimiter stays with the folder, so this result followed by ExtractFileName's is the
    // whole path again: "c:data.dat" splits into "c:" and "data.dat".
    return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

std::string ExtractFileName(std::string_view path) {
    const std::size_t at = path.find_last_of("/\\:");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string ExtractBaseFileName(std::string_view path, std::string_view ext) {
    const std::size_t cut = path.find_last_of("/\\:");
    if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
    return StripFileExt(path, ext);
}

std::string ChangeOrAppendFileExt(std::string_view name, std::string_view ext,
                                  std::string_view newExt) {
    std::string r = TrimName(name);
    const std::size_t dot = ExtensionStart(r);
    // With ext ".dat" and newExt ".idx", "a.dat" becomes "a.idx" while "a.b" becomes "a.b.idx". An
    // empty ext matches nothing, as the part compared holds at least the dot, so newExt is then
    // appended.
    if (dot != std::string::npos && AnsiSameText(std::string_view(r).substr(dot), ext))
        r.erase(dot);
    r += newExt;
    return ToShortString(r);
}

bool IsPathName(std::string_view name) {
    return name.find_first_of(":/\\") != std::string_view::npos;
}

bool IsMemoryDatabase(std::string_view name) {
    return AnsiSameText(TrimBackslashes(name), "Memory");
}

}  // namespace vovida
