// The utility library's exports, resolved by name from the built file as the Java side and the
// launcher resolve them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform.h"
#include "scoped.h"

namespace {

using VersionText = const char* (*)();
using VersionNumber = int32_t (*)(void*, void*);

TEST(UtilsLibrary, ExportsGiveTheProjectVersion) {
    platform::LibraryOwner library(platform::LibraryLoad(BV_UTILS_LIBRARY));
    ASSERT_TRUE(library) << BV_UTILS_LIBRARY;

    auto text =
        reinterpret_cast<VersionText>(platform::LibrarySymbol(library.get(), "bvutils_version"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text(), BV_PROJECT_VERSION);

    auto number = reinterpret_cast<VersionNumber>(
        platform::LibrarySymbol(library.get(), "Java_brimvale_kit_UtilsLibrary_versionNumber"));
    ASSERT_NE(number, nullptr);
    const int32_t expected = BV_PROJECT_VERSION_MAJOR * 10000 + BV_PROJECT_VERSION_MINOR * 100 +
                             BV_PROJECT_VERSION_PATCH;
    EXPECT_EQ(number(nullptr, nullptr), expected);

    // The two exports agree with each other: the number is the text's three parts.
    int major = -1, minor = -1, patch = -1;
    ASSERT_EQ(sscanf(text(), "%d.%d.%d", &major, &minor, &patch), 3) << text();
    EXPECT_EQ(number(nullptr, nullptr), major * 10000 + minor * 100 + patch);
}

}  // namespace
