// The engine's default signature: a fixed 10-character text whose MD5 digest
// heads every table file, backup and remote frame, and which live engine
// objects carry as their tag. Every program that shares the files uses the same
// text, so it never changes.
#pragma once

#include <string_view>

namespace vovida {

inline constexpr std::string_view kDefaultEngineSignature = "VOVIDA-ENG";
static_assert(kDefaultEngineSignature.size() == 10, "the signature is 10 characters");

}  // namespace vovida
