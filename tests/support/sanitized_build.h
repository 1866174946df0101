// Whether this is the sanitizer build (AddressSanitizer, with UndefinedBehaviorSanitizer
// beside it), for tests that size their work down there, where every step costs several
// times as much. GCC defines __SANITIZE_ADDRESS__; clang answers __has_feature. The one
// place that asks: tests use OSTREL_SANITIZED_BUILD or testsupport::kSanitizedBuild.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_SANITIZED_BUILD 1
#endif
#endif
#ifndef OSTREL_SANITIZED_BUILD
#define OSTREL_SANITIZED_BUILD 0
#endif

namespace testsupport {

inline constexpr bool kSanitizedBuild = OSTREL_SANITIZED_BUILD != 0;

}  // namespace testsupport
