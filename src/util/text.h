// Small text helpers shared by the record, tail and folder-name readers.
#pragma once

#include <cstdint>

// The signed decimal number at the start of `text` (leading white space and a sign allowed,
// conversion stops at the first non-digit; no number gives 0, as does a null text), clamped to
// the signed 32-bit range.
int32_t LeadingNumber(const char* text);
