// POSIX facts that portable code needs at compile time.
#pragma once

namespace platform {
constexpr char kPathSep = '/';
constexpr char kOtherSep = '\\';
constexpr char kClassPathSep = ':';
constexpr const char* kExeSuffix = "";
constexpr bool kIsWindows = false;
}  // namespace platform
