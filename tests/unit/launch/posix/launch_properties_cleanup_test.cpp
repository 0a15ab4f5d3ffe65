// Old launch-properties files go when a run writes a new one: one per start would pile up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>

#include "launch_app.h"
#include "log.h"
#include "test_support.h"

namespace {

void WriteAged(const std::string& path, int ageSeconds) {
    ASSERT_TRUE(bvtest::WriteFile(path, "bvstat_app_name=Demo\n"));
    const time_t when = time(nullptr) - ageSeconds;
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

TEST(RemoveOldLaunchProperties, OlderThanADayGoBeyondTheNewestTen) {
    bvtest::TempDir folder;
    const int kHour = 3600;
    // Twelve of two days, three of an hour, and files that are not launch properties.
    for (int i = 0; i < 12; ++i)
        WriteAged(folder / ("BVLaunchProperties-old-" + std::to_string(i)), 48 * kHour + i);
    for (int i = 0; i < 3; ++i)
        WriteAged(folder / ("BVLaunchProperties-new-" + std::to_string(i)), kHour);
    WriteAged(folder / "BVClassData.stamp", 48 * kHour);
    bvtest::LogCapture log;
    RemoveOldLaunchProperties(folder.path());
    // The three new ones and the seven newest old ones stay: ten, and nothing else goes.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(bvtest::PathExists(folder / ("BVLaunchProperties-new-" + std::to_string(i))));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(bvtest::PathExists(folder / ("BVLaunchProperties-old-" + std::to_string(i))),
                  i < 7)
            << i;
    EXPECT_TRUE(bvtest::PathExists(folder / "BVClassData.stamp"));
    EXPECT_TRUE(log.contains("[Extractor] Removed 5 launch-properties files older than a day\n"));

    // Ten or fewer, however old, all stay.
    bvtest::TempDir few;
    for (int i = 0; i < 10; ++i)
        WriteAged(few / ("BVLaunchProperties-" + std::to_string(i)), 48 * kHour);
    RemoveOldLaunchProperties(few.path());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(bvtest::PathExists(few / ("BVLaunchProperties-" + std::to_string(i))));
}

}  // namespace
