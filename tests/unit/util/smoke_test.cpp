/*
 * Checks that a fresh bvtest::TempDir exists on disk and can be listed.
 */
#include <gtest/gtest.h>

#include "fs.h"
#include "test_support.h"

TEST(Smoke, TempDirIsAListableFolder) {
    bvtest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    EXPECT_EQ(EnsureFolder(dir.path()), 0);
    EXPECT_TRUE(IsListableFolder(dir.path()));
}
