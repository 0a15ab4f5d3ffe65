/*
 * Runs SetFolderPermissions on a real folder tree and reads the mode bits and the umask back, and
 * checks the error for a folder that does not exist.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "permissions.h"
#include "test_support.h"

namespace {

// A failed stat gives 0, which matches none of the expected modes. stat follows links, so tests
// ask for the target by its own path.
mode_t ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(SetFolderPermissions, EveryoneReadsTheFolderAndWhatItHolds) {
    bvtest::TempDir dir;
    std::string master = dir / "Brimvale-Demo";
    ASSERT_TRUE(bvtest::MakeFolders(master + "/logs"));
    ASSERT_TRUE(bvtest::WriteFile(master + "/logs/run.log", "log"));
    ASSERT_TRUE(bvtest::WriteFile(master + "/tool", "#!/bin/sh\n"));
    ASSERT_TRUE(bvtest::WriteFile(dir / "outside", "x"));
    chmod(master.c_str(), 0700);
    chmod((master + "/logs").c_str(), 0700);
    chmod((master + "/logs/run.log").c_str(), 0600);
    chmod((master + "/tool").c_str(), 0770);
    chmod((dir / "outside").c_str(), 0600);
    ASSERT_EQ(symlink((dir / "outside").c_str(), (master + "/link").c_str()), 0);

    // Starting from a strict umask makes the change to 022 visible.
    mode_t saved = umask(077);
    SecurityId* users = ConvertStringToSecurityId("S-1-5-32-545");
    EXPECT_EQ(SetFolderPermissions(master.c_str(), users), 0);
    ReleaseSecurityId(users);
    // umask can only be read by setting it, so this one call restores the old value and returns
    // the one that was left behind.
    mode_t after = umask(saved);

    EXPECT_EQ(ModeOf(master), 0755u);
    EXPECT_EQ(ModeOf(master + "/logs"), 0755u);
    EXPECT_EQ(ModeOf(master + "/logs/run.log"), 0644u);
    // From 0770 the group loses write and others gain read but not execute.
    EXPECT_EQ(ModeOf(master + "/tool"), 0754u);
    EXPECT_EQ(ModeOf(dir / "outside"), 0600u) << "a link is not followed out of the folder";
    // What the run creates afterwards is readable by everyone too.
    EXPECT_EQ(after, 022u);
}

TEST(SetFolderPermissions, MissingFolderGivesItsError) {
    bvtest::TempDir dir;
    SecurityId* users = ConvertStringToSecurityId("S-1-5-32-545");
    // The call can change the umask of the whole process, so it is put back afterwards.
    mode_t saved = umask(022);
    EXPECT_EQ(SetFolderPermissions((dir / "missing").c_str(), users), ENOENT);
    umask(saved);
    ReleaseSecurityId(users);
}

}  // namespace
