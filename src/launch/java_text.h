// Turning the launcher's 8-bit texts into the UTF-16 that Java strings hold.
#pragma once

#include <cstdint>
#include <vector>

// The UTF-16 code units of `text`, read as the system's 8-bit encoding (the ANSI code page on
// Windows, the locale's multibyte encoding elsewhere). Text that does not decode that way is
// read as UTF-8 and, failing that, byte for byte as Latin-1, so no argument is ever lost.
std::vector<uint16_t> NativeToUtf16(const char* text);

// The UTF-16 code units of `text` read as UTF-8; false (and `out` unchanged) when it is not
// valid UTF-8. Shared by the platform conversions.
bool Utf8ToUtf16(const char* text, std::vector<uint16_t>& out);
// Appends one code point as UTF-16.
void AppendUtf16(uint32_t codePoint, std::vector<uint16_t>& out);
