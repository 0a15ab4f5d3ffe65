// The strip plan, the surface limit, the margin and the mode rule: the parts of the splash that
// need no window. The Windows paint draws exactly the plan; screenshots of it are checked by
// tests/e2e/test_splash_window.py.
#include "splash_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "splash.h"
#include "test_support.h"

namespace {

struct Column {
    int tile = -1;  // SplashTileKind, -1 where nothing was drawn
    int srcX = -1;
};

// Paints the plan onto a row of columns, later tiles over earlier ones.
std::vector<Column> Paint(int width, int progress, int phase = 0) {
    std::vector<Column> row(width > 0 ? width : 0);
    ForEachStripTile(width, progress, phase, [&](const StripTileDraw& d) {
        const int tileWidth = d.tile == kMarqueeTile ? kMarqueeTileWidth : kFillTileWidth;
        EXPECT_GT(d.srcWidth, 0);
        EXPECT_LE(d.srcX + d.srcWidth, tileWidth);
        if (d.whole) {  // drawn at its own size: the whole tile, inside the strip
            EXPECT_TRUE(d.srcX == 0 && d.srcWidth == tileWidth && d.x + tileWidth <= width);
        }
        for (int i = 0; i < d.srcWidth; ++i)
            if (d.x + i >= 0 && d.x + i < width)
                row[d.x + i] = Column{d.tile, d.srcX + i};
    });
    return row;
}

// The visible rule of a run of `length` columns drawn from a 4-wide tile stepping by 3: column
// c shows tile column c % 3, except that the run's last column shows the dark edge (column 3)
// when the last tile fits whole, that is when length - 1 is a multiple of 3.
int RunColumn(int c, int length) {
    if (c == length - 1 && length >= kFillTileWidth && (length - 1) % 3 == 0)
        return 3;
    return c % 3;
}

struct StripCase {
    const char* name;
    int width;
    int progress;
    int fillEnd;
};

class DeterminateStrip : public testing::TestWithParam<StripCase> {};

TEST_P(DeterminateStrip, FillUpToTheEndThenTrack) {
    const StripCase& c = GetParam();
    const std::vector<Column> row = Paint(c.width, c.progress);
    for (int x = 0; x < c.width; ++x) {
        SCOPED_TRACE(x);
        if (x < c.fillEnd) {
            EXPECT_EQ(row[x].tile, kFillTile);
            EXPECT_EQ(row[x].srcX, RunColumn(x, c.fillEnd));
        } else {
            EXPECT_EQ(row[x].tile, kTrackTile);
            EXPECT_EQ(row[x].srcX, RunColumn(x - c.fillEnd, c.width - c.fillEnd));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Splash, DeterminateStrip,
    testing::Values(StripCase{"Half301", 301, 50, 150}, StripCase{"Zero301", 301, 0, 0},
                    StripCase{"Full301DarkEdge", 301, 100, 301},
                    StripCase{"Full302NoDarkEdge", 302, 100, 302},
                    StripCase{"Full303", 303, 100, 303}, StripCase{"Above100", 301, 150, 301},
                    StripCase{"HugeValue", 8192, INT_MAX, 8192},
                    StripCase{"ThirtyThree", 301, 33, 99}, StripCase{"OneColumnDone", 100, 1, 1},
                    StripCase{"FourColumnsDone", 400, 1, 4}, StripCase{"Narrow", 2, 100, 2},
                    StripCase{"Width1", 1, 0, 0}),
    [](const testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

TEST(Splash, Width301At100EndsOnTheDarkEdgeAnd302DoesNot) {
    EXPECT_EQ(Paint(301, 100)[300].srcX, 3);
    EXPECT_EQ(Paint(302, 100)[301].srcX, 1);
}

TEST(Splash, MarqueeShowsTheTileShiftedByThePhase) {
    for (int phase = 0; phase <= kMarqueeTileWidth; ++phase) {
        const std::vector<Column> row = Paint(301, kProgressMarquee, phase);
        for (int x = 0; x < 301; ++x) {
            ASSERT_EQ(row[x].tile, kMarqueeTile) << phase << " " << x;
            ASSERT_EQ(row[x].srcX, ((x - phase) % 10 + 10) % 10) << phase << " " << x;
        }
    }
    // Phases 0 and 10 look the same, so the picture repeats every 11 paints.
    EXPECT_EQ(NextMarqueePhase(9, 10), 10);
    EXPECT_EQ(NextMarqueePhase(10, 10), 0);
}

TEST(Splash, NoStripForOtherNegativeValuesOrNoWidth) {
    for (int progress : {kProgressNone, -2, INT_MIN}) {
        int draws = 0;
        ForEachStripTile(301, progress, 3, [&](const StripTileDraw&) { ++draws; });
        EXPECT_EQ(draws, 0) << progress;
    }
    int draws = 0;
    ForEachStripTile(0, 50, 0, [&](const StripTileDraw&) { ++draws; });
    EXPECT_EQ(draws, 0);
}

TEST(Splash, SurfaceLimit) {
    EXPECT_TRUE(SplashSurfaceFits(8192, 8192 - 18, 0));
    EXPECT_FALSE(SplashSurfaceFits(8193, 10, 0));
    EXPECT_FALSE(SplashSurfaceFits(10, 8192 - 17, 0));
    EXPECT_TRUE(SplashSurfaceFits(400, 300, 5));
    EXPECT_FALSE(SplashSurfaceFits(8000, 10, 97));
    EXPECT_TRUE(SplashSurfaceFits(400, 300, -150));  // 100 x 0: shrunk to nothing, still a size
    EXPECT_FALSE(SplashSurfaceFits(400, 300, -151));
    EXPECT_FALSE(SplashSurfaceFits(0, 0, INT_MAX));  // no overflow in the sums
    EXPECT_FALSE(SplashSurfaceFits(0, 0, INT_MIN));
}

TEST(Splash, MarginIsRefusedWhenItCannotFitAnySurface) {
    bvtest::LogCapture log;
    EXPECT_EQ(SetSplashBuffer(10), 0);
    EXPECT_EQ(SplashBuffer(), 10);
    // Before a picture is installed, negative margins are judged by their size only.
    EXPECT_EQ(SetSplashBuffer(-20), 0);
    EXPECT_EQ(SplashBuffer(), -20);
    for (int margin : {4088, -4088, INT_MAX, INT_MIN}) {
        EXPECT_EQ(SetSplashBuffer(margin), -1) << margin;
        EXPECT_EQ(SplashBuffer(), 0);
        EXPECT_TRUE(log.contains("Refusing splash_buffer " + std::to_string(margin)));
    }
    EXPECT_EQ(SetSplashBuffer(4087), 0);
    EXPECT_EQ(SetSplashBuffer(0), 0);
}

TEST(Splash, ImageModeFromXpOn) {
    const struct {
        int major, minor;
        bool image;
    } cases[] = {{4, 10, false}, {5, 0, false}, {5, 1, true},
                 {5, 2, true},   {6, 0, true},  {10, 0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(SplashImageModeForVersion(c.major, c.minor), c.image)
            << c.major << "." << c.minor;
}

TEST(Splash, TilesAreBlueGreenRedRowsPaddedToFourBytes) {
    for (SplashTileKind kind : {kFillTile, kTrackTile, kMarqueeTile}) {
        const SplashTileBits bits = SplashTile(kind);
        EXPECT_EQ(bits.height, kTileHeight);
        EXPECT_EQ(bits.stride, kind == kMarqueeTile ? 32 : 12);
        for (int y = 0; y < bits.height; ++y) {
            for (int x = bits.width * 3; x < bits.stride; ++x)
                EXPECT_EQ(bits.pixels[y * bits.stride + x], 0);
        }
    }
    // Fill tile, row 1, column 3 is 5179E4: stored blue first.
    const uint8_t* p = SplashTile(kFillTile).pixels + 12 + 9;
    EXPECT_EQ(p[0], 0xE4);
    EXPECT_EQ(p[1], 0x79);
    EXPECT_EQ(p[2], 0x51);
    EXPECT_EQ(SplashTilePixel(kFillTile, 3, 1), 0x5179E4u);
}

}  // namespace
