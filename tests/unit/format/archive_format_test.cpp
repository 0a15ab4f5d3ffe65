#include "archive_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ArchiveFormat, SafeRecordPaths) {
    const char* safe[] = {"a",       "a/b/c.txt", "a\\b", ".hidden/x", "a/./b",
                          "a/..b/c", "b.../c",    "x..",  "..x"};
    const char* unsafe[] = {"/a",   "\\a",          "C:a",     "c:\\a",   "..",     "../a",
                            "a/..", "a\\..\\..\\b", "a/.../b", "a/.. /b", "a/. ./b"};
    for (const char* p : safe)
        EXPECT_TRUE(IsSafeRecordPath(p)) << p;
    for (const char* p : unsafe)
        EXPECT_FALSE(IsSafeRecordPath(p)) << p;
}

// Only the exact signature path ends a stream as the signature record; other special blocks are
// ordinary files to the unarchiver.
TEST(ArchiveFormat, SpecialBlockAndSignaturePaths) {
    EXPECT_TRUE(IsSpecialBlockPath(kSignatureBlockPath));
    EXPECT_TRUE(IsSignatureBlockPath(kSignatureBlockPath));
    EXPECT_TRUE(IsSignatureBlockPath("bvArcSpBlock_DigitalSignature1"));
    for (const char* other : {"bvArcSpBlock_Other", "bvArcSpBlock_DigitalSignature10",
                              "bvArcSpBlock_DigitalSignature", "bvArcSpBlock_"}) {
        EXPECT_TRUE(IsSpecialBlockPath(other)) << other;
        EXPECT_FALSE(IsSignatureBlockPath(other)) << other;
    }
    for (const char* plain : {"", "bvArcSpBlock", "x/bvArcSpBlock_DigitalSignature1",
                              "BVARCSPBLOCK_DigitalSignature1"}) {
        EXPECT_FALSE(IsSpecialBlockPath(plain)) << plain;
        EXPECT_FALSE(IsSignatureBlockPath(plain)) << plain;
    }
    EXPECT_FALSE(IsSpecialBlockPath(nullptr));
    EXPECT_FALSE(IsSignatureBlockPath(nullptr));
}

TEST(ArchiveFormat, EndsWithComparesTheWholeSuffix) {
    EXPECT_TRUE(EndsWith("jre-archive.p2.l2", kNestedArchiveSuffix));
    EXPECT_TRUE(EndsWith("p2.l2", kNestedArchiveSuffix));
    EXPECT_TRUE(EndsWith("anything", ""));
    EXPECT_FALSE(EndsWith("2.l2", kNestedArchiveSuffix));
    EXPECT_FALSE(EndsWith("a.p2.l2.txt", kNestedArchiveSuffix));
    EXPECT_FALSE(EndsWith("a.P2.L2", kNestedArchiveSuffix));
    EXPECT_FALSE(EndsWith("", kNestedArchiveSuffix));
}

}  // namespace
