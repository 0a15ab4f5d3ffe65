// The three tiles the progress strip is drawn from. The colours are written once, below, as
// red-green-blue values; the program carries them as 24-bit bitmaps (rows of blue-green-red
// bytes padded to four bytes, top row first), built from these tables at compile time. Tests
// compare screenshots with the bitmaps through SplashTilePixel, so there is no second copy.
#pragma once

#include <cstdint>

constexpr int kTileHeight = 18;        // also the height of the progress strip
constexpr int kFillTileWidth = 4;      // fill and track tiles
constexpr int kMarqueeTileWidth = 10;  // the marquee tile (also the marquee's period in pixels)

enum SplashTileKind { kFillTile = 0, kTrackTile = 1, kMarqueeTile = 2 };

// One built-in tile as a 24-bit bitmap: `stride` bytes per row, top row first.
struct SplashTileBits {
    int width;
    int height;
    int stride;
    const uint8_t* pixels;
};

// The built-in bitmap of `kind`; the pixels live for the whole process.
SplashTileBits SplashTile(SplashTileKind kind);

// The colour (0xRRGGBB) of pixel (x, y) of the built-in bitmap of `kind`, read from its bytes.
uint32_t SplashTilePixel(SplashTileKind kind, int x, int y);
