// Where the Linux build keeps its installations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "env_override.h"
#include "folder_names.h"
#include "locations.h"
#include "log.h"
#include "permissions.h"
#include "test_support.h"

namespace {

// The settings of a per-user run of the App "Demo".
WrapperSettings DemoForThisUser() {
    WrapperSettings settings;
    settings.installType = InstallType::kPermanentUser;
    settings.tail[kAppName] = "Demo";
    return settings;
}

TEST(SharedDirPosix, DataHomeOrLocalShare) {
    bvtest::TempDir home, data;
    {
        EnvOverride env;
        env.set("XDG_DATA_HOME", data.path());
        env.set("HOME", home.path());
        bvtest::LogCapture log;
        EXPECT_EQ(ResolveSharedDir(), data.path());
        EXPECT_TRUE(log.contains("Shared dir detected is " + data.path() + "\n"));
        EXPECT_TRUE(log.contains("Shared directory appears valid.\n"));
    }
    for (const char* xdg : {"", "relative/data"}) {
        SCOPED_TRACE(xdg);
        EnvOverride env;
        env.set("XDG_DATA_HOME", xdg);
        env.set("HOME", home.path());
        EXPECT_EQ(ResolveSharedDir(), home / ".local/share");
        EXPECT_TRUE(bvtest::IsFolder(home / ".local/share")) << "created when missing";
    }
}

// Above the master folder everything is the user's: a data home whose levels are missing gets
// them (below a link among them, too), and a linked data home is used as the folder it names.
TEST(SharedDirPosix, MissingLevelsAreMadeAndLinksFollowed) {
    bvtest::TempDir root;
    ASSERT_TRUE(bvtest::MakeFolders(root / "real"));
    ASSERT_TRUE(bvtest::MakeLink(root / "real", root / "linked", true));
    struct Case {
        std::string dir;
        std::string made;  // where the folder really is
    } cases[] = {
        {root / "missing/deeper/share", root / "missing/deeper/share"},
        {root / "linked/new/share", root / "real/new/share"},
        {root / "linked", root / "real"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        EnvOverride env;
        env.set("XDG_DATA_HOME", c.dir);
        bvtest::LogCapture log;
        EXPECT_EQ(ResolveSharedDir(), c.dir);
        EXPECT_TRUE(log.contains("Shared directory appears valid.\n"));
        EXPECT_TRUE(bvtest::IsFolder(c.made));
        WrapperSettings settings = DemoForThisUser();
        EXPECT_TRUE(SettleInstallLocation(&settings).ok());
        EXPECT_EQ(settings.masterFolder, c.dir + "/Brimvale-Demo");
    }
}

// A link in the master folder's place would take the installation, its logs and its launch
// files wherever it points: the run ends before anything is written.
TEST(SharedDirPosix, LinkedMasterFolderIsRefused) {
    bvtest::TempDir data, outside;
    ASSERT_TRUE(bvtest::MakeLink(outside.path(), data / "Brimvale-Demo", true));
    EnvOverride env;
    env.set("XDG_DATA_HOME", data.path());
    WrapperSettings settings = DemoForThisUser();
    bvtest::LogCapture log;
    EXPECT_EQ(SettleInstallLocation(&settings), Result::Failed());
    EXPECT_TRUE(log.contains("[Extractor] The master folder " + (data / "Brimvale-Demo") +
                             " is a link; refusing to install through it\n"));
}

TEST(SharedDirPosix, UnusableDirHasNoFallback) {
    bvtest::TempDir root;
    ASSERT_TRUE(bvtest::MakeFolders(root / "with!mark"));
    ASSERT_TRUE(bvtest::MakeFolders(root / "Ana \xF0\x9F\x9A\x80"));
    // A file passes an access query; nothing can be created in it.
    ASSERT_TRUE(bvtest::WriteFile(root / "a-file", "not a folder"));
    struct Case {
        std::string dir;
        std::string why;
    } cases[] = {
        {root / "a-file/deeper",
         "The directory " + (root / "a-file/deeper") + " cannot be written to.\n"},
        {root / "a-file", "The directory " + (root / "a-file") + " cannot be written to.\n"},
        {root / "with!mark", "The directory " + (root / "with!mark") +
                                 " holds a '!', which breaks the jar URLs Java makes of its "
                                 "paths.\n"},
        {root / "Ana \xF0\x9F\x9A\x80",
         "The directory " + (root / "Ana \xF0\x9F\x9A\x80") +
             " holds a character outside Unicode's basic plane (an emoji, say); Java cannot load "
             "classes from such a path.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        EnvOverride env;
        env.set("XDG_DATA_HOME", c.dir);
        bvtest::LogCapture log;
        EXPECT_EQ(ResolveSharedDir(), "");
        EXPECT_TRUE(log.contains(c.why));
        EXPECT_TRUE(log.contains("The directory " + c.dir + " appears invalid.\n"));
        EXPECT_FALSE(log.contains("short path"));

        WrapperSettings settings;
        settings.installType = InstallType::kPermanentUser;
        EXPECT_EQ(SettleInstallLocation(&settings), Result::Failed());
        EXPECT_TRUE(log.contains("ERROR: Unable to get shared dir!"));
        EXPECT_EQ(settings.masterFolder, "");
    }
}

// Paths are bytes here: a folder named in any script (UTF-8, or not even that) is used as it is,
// whatever the locale.
TEST(SharedDirPosix, NonAsciiFoldersAreUsedAsTheyAre) {
    bvtest::TempDir root;
    for (const char* locale : {"C.UTF-8", "C"}) {
        for (const std::string name :
             {"J\xC3\xBCrgen", "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9",
              "\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E", "r\xE9sum\xE9"}) {
            SCOPED_TRACE(name + " " + locale);
            ASSERT_TRUE(bvtest::MakeFolders(root / name));
            EnvOverride env;
            env.set("XDG_DATA_HOME", root / name);
            env.set("LC_ALL", locale);
            bvtest::LogCapture log;
            EXPECT_EQ(ResolveSharedDir(), root / name);
            EXPECT_TRUE(log.contains("Shared directory appears valid.\n"));
        }
    }
}

TEST(SharedDirPosix, AllUsersLiveInVarLib) {
    WrapperSettings settings;
    settings.installType = InstallType::kPermanentAllUsers;
    settings.tail[kAppName] = "Demo";
    bvtest::LogCapture log;
    EXPECT_TRUE(SettleInstallLocation(&settings).ok());
    EXPECT_EQ(settings.sharedDir, "/var/lib");
    EXPECT_EQ(settings.masterFolder, "/var/lib/Brimvale-Demo");
    EXPECT_TRUE(log.contains("Permanent install for all users\n"));
}

TEST(PrepareMasterForExtractionPosix, AllUsersMasterIsReadableByEveryone) {
    bvtest::TempDir root;
    std::string master = root / "Brimvale-Demo";
    mode_t saved = umask(077);
    bvtest::LogCapture log;
    EXPECT_TRUE(PrepareMasterForExtraction(master, InstallType::kPermanentAllUsers).ok());
    umask(saved);
    struct stat info;
    ASSERT_EQ(stat(master.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // Created after the rights were set: the mask the run now has keeps them readable.
    ASSERT_EQ(stat((master + "/logs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(log.contains("[Utils] Converted SID\n"));
}

// A master folder that another user made in the machine-wide folder (or a link put there) is
// refused, not adopted: it would keep whatever that user put in it and the rights they gave it.
TEST(PrepareMasterForExtractionPosix, ForeignOrLinkedAllUsersMasterIsRefused) {
    bvtest::TempDir root;
    ASSERT_TRUE(bvtest::MakeFolders(root / "Brimvale-Mine"));
    bvtest::LogCapture log;
    EXPECT_EQ(CheckFolderOwner((root / "Brimvale-Mine").c_str()), 0);

    ASSERT_TRUE(bvtest::MakeFolders(root / "Brimvale-Theirs"));
    if (geteuid() != 0 || chown((root / "Brimvale-Theirs").c_str(), 4242, 4242) != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    ASSERT_TRUE(bvtest::MakeLink(root / "Brimvale-Mine", root / "Brimvale-Linked", true));
    for (const char* name : {"Brimvale-Theirs", "Brimvale-Linked"}) {
        std::string master = root / name;
        EXPECT_NE(CheckFolderOwner(master.c_str()), 0) << name;
        bvtest::LogCapture refusal;
        EXPECT_EQ(PrepareMasterForExtraction(master, InstallType::kPermanentAllUsers),
                  Result::Failed())
            << name;
        EXPECT_TRUE(refusal.contains("refusing to install into it")) << name;
        EXPECT_FALSE(bvtest::PathExists(master + "/logs")) << name;
    }
    // A per-user install does not ask.
    EXPECT_TRUE(
        PrepareMasterForExtraction(root / "Brimvale-Theirs", InstallType::kPermanentUser).ok());
    EXPECT_TRUE(bvtest::IsFolder(root / "Brimvale-Theirs/logs"));
}

}  // namespace

namespace {

// A link under a version folder's name leads out of the installation: never picked, however
// new its version reads.
TEST(PickFolderPosix, LinksAreNeverPicked) {
    bvtest::TempDir master, elsewhere;
    ASSERT_TRUE(bvtest::MakeFolders(master / "Brimvale-Demo-00000000001-complete"));
    ASSERT_EQ(symlink(elsewhere.path().c_str(),
                      (master / "Brimvale-Demo-00000000009-complete").c_str()),
              0);
    bvtest::LogCapture log;
    EXPECT_EQ(PickFolder(master.path(), "Demo"), "Brimvale-Demo-00000000001-complete");
    EXPECT_TRUE(log.contains("[PickFolder] Brimvale-Demo-00000000009-complete is a link; passing "
                             "over it\n"));
}

}  // namespace
