// Small text helpers shared by the record, tail and folder-name readers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

// The signed decimal number at the start of `text` (leading white space and a sign allowed,
// conversion stops at the first non-digit; no number gives 0, as does a null text), clamped to
// the signed 32-bit range.
int32_t LeadingNumber(const char* text);

// The next NUL-terminated field of `file` in a new zero-filled array of `size` bytes. A field of
// size - 1 characters or more is cut there with a warning on standard output; its rest stays
// unread. `label` names the field in that warning only.
std::unique_ptr<char[]> READSTRING(FILE* file, const char* label, int size);
