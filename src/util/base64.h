// Standard Base64 ("=" padding): the one decoder of the launcher (the params block's splash
// image) and the maker's tool (PEM key bodies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct DecodedBytes {
    std::unique_ptr<uint8_t[]> bytes;  // null for an empty result
    int size = 0;
};

enum class Base64Result { kOk, kBadLength, kBadCharacter, kNoMemory };

struct Base64Rules {
    // PEM bodies wrap their lines: white space is dropped before decoding.
    bool skipWhiteSpace = false;
    // A character outside the alphabet fails with kBadCharacter. Otherwise it decodes as 0, as
    // "=" does: the params block's images have always been read that way.
    bool strict = false;
};

// Decodes the first `length` characters of `text` into `result` (replaced; empty after a
// failure). What is left after white space is skipped must be a multiple of 4 characters
// (kBadLength); each "=" among the last two characters takes one byte off the result. An empty
// text gives kOk with size 0. kNoMemory when the result's memory cannot be had.
Base64Result DecodeBase64(const char* text, size_t length, const Base64Rules& rules,
                          DecodedBytes* result);
