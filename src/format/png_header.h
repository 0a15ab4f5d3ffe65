// The size a PNG file declares in its header, read from its first bytes without decoding it: the
// launcher refuses an oversized splash before the imaging library allocates it, and brimvale-pack
// refuses it at build time.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of a PNG file that hold its size: the signature and the IHDR chunk's length, type,
// width and height.
constexpr size_t kPngHeaderBytes = 24;

// Whether `bytes` (at least kPngHeaderBytes of them) begin a PNG file; with true, its declared
// width and height in pixels.
bool ReadPngSize(const uint8_t* bytes, size_t length, uint32_t* width, uint32_t* height);
