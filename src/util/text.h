// Small text helpers shared by the record, tail and folder-name readers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

// The signed decimal number at the start of `text` (leading white space and a sign allowed,
// conversion stops at the first non-digit; no number gives 0, as does a null text), clamped to
// the signed 64-bit range. Versions (11 digits) and record lengths are read with it.
int64_t LeadingNumber64(const char* text);
// The same clamped to the signed 32-bit range, for counts and small settings.
int32_t LeadingNumber(const char* text);

// The next NUL-terminated field of `file` in a new zero-filled array of `size` bytes. A field of
// size - 1 characters or more is cut there with a warning on standard output; its rest stays
// unread. `label` names the field in that warning only.
std::unique_ptr<char[]> READSTRING(FILE* file, const char* label, int size);

#include <string>

// True when [begin, end) names a Windows device whatever follows its first dot and whatever its
// case: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (also with the superscript digits
// ¹ ² ³ of the ANSI code page). Trailing spaces before the dot do not help: "nul .txt" is NUL.
bool IsDeviceName(const char* begin, const char* end);
// True when `text` holds a control character (0x01-0x1F or 0x7F).
bool HasControlCharacter(const char* text);
// True when `text` holds a UTF-8 sequence for a character outside Unicode's basic plane (U+10000
// and up: most emoji, rarer CJK). Java cannot load classes from a path that holds one.
bool HasCharacterOutsideBasicPlane(const char* text);
// `text` for a log line: every control character written as \xNN, the rest kept as it is, so that a
// hostile name cannot forge or split a log line.
std::string PrintableText(const char* text);

// `url` as it may be logged or shown: a user name and password before the host
// ("https://user:secret@host/...") become "***" ("https://***@host/..."). Anything else is left
// as it is.
std::string UrlForLog(const std::string& url);
