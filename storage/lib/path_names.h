// Path and file-name helpers with which sessions, databases and tables turn
// names into files. Names are short strings (at most 255 characters; longer
// results are cut). Folders are separated by "/", and "\" is accepted in input
// as well (names written on Windows); ":" ends a drive prefix. To trim is to
// remove blanks and control characters at both ends.
#pragma once

#include <string>
#include <string_view>

namespace vovida {

// True for "/" and "\".
bool IsPathDelimiter(char c);
// The name without blanks and control characters at both ends.
std::string TrimName(std::string_view name);

// Every "\" replaced by "/"; nothing else changes.
std::string NormalizePathDelimiters(std::string_view path);
// Trims; appends "/" unless the result is empty or already ends with a delimiter.
std::string AddTrailingBackslash(std::string_view path);
// Trims; removes one trailing delimiter.
std::string RemoveTrailingBackslash(std::string_view path);
// Trims; removes all trailing delimiters.
std::string RemoveTrailingBackslashes(std::string_view path);
// Trims; removes one leading delimiter.
std::string RemoveLeadingBackslash(std::string_view path);
// Trims; removes all leading delimiters.
std::string RemoveLeadingBackslashes(std::string_view path);
// Trims; removes all leading, then all trailing delimiters.
std::string TrimBackslashes(std::string_view path);
// The name without its extension (from the last "." on, when that "." stands
// after the last delimiter). When ext (with its dot) is not empty, the extension
// is removed only when it equals ext without regard to case.
std::string StripFileExt(std::string_view name, std::string_view ext);
// The folder part of path with its last delimiter (or ":"); empty for a bare name.
std::string ExtractFileFolder(std::string_view path);
// The file-name part of path: after the last delimiter or ":".
std::string ExtractFileName(std::string_view path);
// The file-name part of path (after the last delimiter or ":"), then StripFileExt.
std::string ExtractBaseFileName(std::string_view path, std::string_view ext);
// Trims the name; when its extension equals ext without regard to case it is
// replaced by newExt, otherwise newExt is appended to the whole name.
std::string ChangeOrAppendFileExt(std::string_view name, std::string_view ext,
                                  std::string_view newExt);
// True when a database or table name is a folder path rather than a named
// database: it holds ":" or a delimiter.
bool IsPathName(std::string_view name);
// True when the name, after TrimBackslashes, is "Memory" in any case: the
// in-memory database.
bool IsMemoryDatabase(std::string_view name);

}  // namespace vovida
