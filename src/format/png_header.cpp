/*
 * Checks the fixed start of a PNG file and takes the declared size from it, leaving the outputs
 * untouched on failure.
 */
#include "png_header.h"

#include <cstring>

namespace {

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

bool ReadPngSize(const uint8_t* bytes, size_t length, uint32_t* width, uint32_t* height) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length test comes first because the comparisons read up to byte 15.
    if (length < kPngHeaderBytes || memcmp(bytes, kSignature, 8) != 0 ||
        memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    *width = BigEndian32(bytes + 16);
    *height = BigEndian32(bytes + 20);
    return true;
}
