// Base64 decoding of the dynamic splash image.
#pragma once

#include <cstdint>
#include <memory>

struct DecodedBytes {
    std::unique_ptr<uint8_t[]> bytes;  // null for an empty result
    int size = 0;
};

// Decodes standard Base64 ("=" padding). False (logged) when the length is not a multiple of 4
// or the memory cannot be had; an empty text gives true with size 0. Characters outside the
// alphabet are not detected and decode as 0, like "=".
bool DecodeBase64(const char* text, DecodedBytes* result);
