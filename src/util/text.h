// Small text helpers shared by the record, tail and folder-name readers.
#pragma once

#include <cstdint>

// The signed decimal number at the start of `text` (leading white space and a sign allowed,
// conversion stops at the first non-digit; no number gives 0, as does a null text), clamped to
// the signed 32-bit range.
int32_t LeadingNumber(const char* text);

#include <string>

// True when [begin, end) names a Windows device whatever follows its first dot and whatever its
// case: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (also with the superscript digits
// ¹ ² ³ of the ANSI code page). Trailing spaces before the dot do not help: "nul .txt" is NUL.
bool IsDeviceName(const char* begin, const char* end);
// True when `text` holds a control character (0x01-0x1F or 0x7F).
bool HasControlCharacter(const char* text);
// `text` for a log line: every control character written as \xNN, the rest kept as it is, so that a
// hostile name cannot forge or split a log line.
std::string PrintableText(const char* text);
