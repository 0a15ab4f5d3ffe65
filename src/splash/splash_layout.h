// Geometry of the splash: size limits and the tiles that make up the progress strip. Portable,
// so both builds test it; the Windows paint draws exactly what ForEachStripTile lists.
#pragma once

#include <cstdint>

#include "splash_tiles.h"

// Neither side of the drawing surface may exceed this; the margin comes from the unauthenticated
// params block and must not be able to ask for an absurd surface.
constexpr int kMaxSplashSurfaceSide = 8192;

// Whether a picture of imageWidth x imageHeight with `margin` on every side gives a surface of
// at most kMaxSplashSurfaceSide on each side (strip included) and no negative size.
bool SplashSurfaceFits(int64_t imageWidth, int64_t imageHeight, int64_t margin);

// One tile drawn into the strip: columns srcX .. srcX + srcWidth - 1 of `tile` at column x.
// `whole` when the tile is drawn at its own size rather than through a source rectangle.
struct StripTileDraw {
    SplashTileKind tile;
    int x;
    int srcX;
    int srcWidth;
    bool whole;
};

// Calls draw(const StripTileDraw&) for every tile of the strip of a splash `width` pixels wide
// at progress `progress`, in drawing order. `marqueePhase` is the phase after this paint's step
// (0..10); it matters only for the marquee. Values below 0 other than the marquee draw nothing.
template <typename Draw>
void ForEachStripTile(int width, int progress, int marqueePhase, Draw&& draw) {
    if (progress >= 0) {
        // Beyond the surface nothing shows, so a value above 100 stops at the right edge.
        int64_t fillEnd = static_cast<int64_t>(width) * progress / 100;
        if (fillEnd > width)
            fillEnd = width;
        const int end = static_cast<int>(fillEnd);
        // Tiles step by three so each tile's darker last column is covered by the next one. A run
        // ends with the tile that reaches its end, so that tile's dark edge stays visible where
        // it fits whole; one more tile would only paint a light sliver over it.
        for (int x = 0; x < end; x += kFillTileWidth - 1) {
            if (x + kFillTileWidth > end && width - x < kFillTileWidth)
                draw(StripTileDraw{kFillTile, x, 0, width - x, false});
            else
                draw(StripTileDraw{kFillTile, x, 0, kFillTileWidth, x + kFillTileWidth <= end});
            if (x + kFillTileWidth >= end)
                break;
        }
        // The track run comes after the fill and covers whatever the last fill tile put past
        // the end of the done part.
        for (int x = end; x < width; x += kFillTileWidth - 1) {
            if (x + kFillTileWidth > width)
                draw(StripTileDraw{kTrackTile, x, 0, width - x, false});
            else
                draw(StripTileDraw{kTrackTile, x, 0, kFillTileWidth, true});
            if (x + kFillTileWidth >= width)
                break;
        }
    } else if (progress == -1) {
        for (int x = marqueePhase - kMarqueeTileWidth; x < width; x += kMarqueeTileWidth) {
            if (x < 0) {
                if (kMarqueeTileWidth + x > 0)  // phase 0 starts with an empty piece
                    draw(StripTileDraw{kMarqueeTile, 0, -x, kMarqueeTileWidth + x, false});
            } else if (x + kMarqueeTileWidth > width) {
                draw(StripTileDraw{kMarqueeTile, x, 0, width - x, false});
            } else {
                draw(StripTileDraw{kMarqueeTile, x, 0, kMarqueeTileWidth, true});
            }
        }
    }
}

// The marquee phase after one more paint: advances by one and wraps after 10 to 0.
inline int NextMarqueePhase(int phase, int phaseLimit) {
    return phase + 1 > phaseLimit ? 0 : phase + 1;
}
