/*
 * Checks how the launcher names, finds and prepares its installation folders, and how it settles
 * the JRE name and the update URL that go with them. The tests build a small folder tree in a
 * temporary directory, call one function on it and compare the returned value, the settings and
 * what is then on disk. A log capture has to exist before the call under test, because the
 * expected log text often shows which branch ran where the result alone would not. The tests share
 * only the path helper below and the process environment, which the last test changes and clears
 * again.
 */
#include "locations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fs.h"
#include "log.h"
#include "platform.h"
#include "test_support.h"

namespace {

// Appends to a copy with the launcher's own AppendPath, so expected paths get the same separator
// as the paths under test.
std::string Join(const std::string& a, const std::string& b) {
    std::string out = a;
    return AppendPath(out, b.c_str());
}

// Two outcomes must stay apart: -1 when there is no third dash to end the version, and 0 when the
// dash is there but the text before it is empty or not a number. Leading zeros are padding, so
// 00000000010 reads as decimal 10, and text after the third dash is ignored, so a-b-7-c-d gives 7.
TEST(FolderVersion, ReadsTheTextBetweenTheSecondAndThirdDash) {
    struct Case {
        const char* name;
        int64_t version;
    } cases[] = {
        {"Brimvale-Brimvale-00000000010-complete", 10},
        {"Brimvale-Brimvale-00087439251-complete", 87439251},
        {"Brimvale-Brimvale-00000000011", -1},
        {"Brimvale-Brimvale", -1},
        {"plain", -1},
        {"Brimvale-X-99999999999-complete", 99999999999LL},  // past 32 bits, not clamped
        {"Brimvale-X--complete", 0},
        {"Brimvale-X-abc-complete", 0},
        {"a-b-7-c-d", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FolderVersion(c.name), c.version);
    }
}

TEST(PickFolder, ChoosesTheHighestCompleteVersionOfTheName) {
    bvtest::TempDir dir;
    // The folders with 11, 99, 50 and 70 all carry a higher number than the expected 10, so
    // dropping any one of the filters would change the pick. The pair 9 and 10 checks the
    // comparison itself, and "ab" is a name with no dashes at all.
    for (const char* name :
         {"Brimvale-Brimvale-00000000009-complete", "Brimvale-Brimvale-00000000010-complete",
          "Brimvale-Brimvale-00000000011",                  // not complete: version -1
          "Brimvale-Brimvale-00000000099-complete.plugin",  // plug-ins are never chosen
          "Brimvale-brimvale-00000000050-complete",         // the name compares case-sensitively
          "Brimvale-Other-00000000070-complete", "ab"})
        ASSERT_TRUE(bvtest::MakeFolders(dir / name));
    bvtest::LogCapture log;
    EXPECT_EQ(PickFolder(dir.path(), "Brimvale"), "Brimvale-Brimvale-00000000010-complete");
    // The unfinished folder does match the name and is logged as a candidate; it loses only
    // because its version of -1 is below that of a complete folder.
    EXPECT_TRUE(log.contains(
        "[PickFolder] Folder Brimvale-Brimvale-00000000011 matches Brimvale with version -1\n"));
    EXPECT_TRUE(
        log.contains("[PickFolder] Set latest to 10 Brimvale-Brimvale-00000000010-complete\n"));
    // The plug-in folder has to be dropped before the line that reports a match, not merely lose
    // the comparison later.
    EXPECT_FALSE(log.contains("plugin matches"));
    EXPECT_EQ(PickFolder(dir.path(), "Other"), "Brimvale-Other-00000000070-complete");
    // No matching folder and a folder that cannot be listed both give an empty string, so a caller
    // cannot tell the two apart from the result.
    EXPECT_EQ(PickFolder(dir.path(), "Missing"), "");
    EXPECT_EQ(PickFolder(dir / "no-such-folder", "Brimvale"), "");
}

TEST(PickFolder, VersionsBeyond32BitsStayApart) {
    bvtest::TempDir dir;
    for (const char* name :
         {"Brimvale-App-02147483647-complete", "Brimvale-App-02148000000-complete",
          "Brimvale-App-99999999998-complete", "Brimvale-App-00000000001-complete"})
        ASSERT_TRUE(bvtest::MakeFolders(dir / name));
    // 2147483647 is the largest signed 32-bit value. If versions were clamped to it, the three
    // larger folders would tie and the listing order would decide; kept in 64 bits, 99999999998
    // wins.
    EXPECT_EQ(PickFolder(dir.path(), "App"), "Brimvale-App-99999999998-complete");
    EXPECT_EQ(FolderVersion("Brimvale-App-02148000000-complete"), 2148000000LL);
    EXPECT_GT(FolderVersion("Brimvale-App-02148000000-complete"),
              FolderVersion("Brimvale-App-02147483647-complete"));
}

TEST(PickFolder, FirstListedWinsATie) {
    bvtest::TempDir dir;
    // All three texts read as version 10 but differ as folder names, so they can exist side by
    // side and still tie.
    const std::vector<std::string> tied = {"Brimvale-J-00000000010-complete",
                                           "Brimvale-J-10-complete", "Brimvale-J-010-complete"};
    for (const std::string& name : tied)
        ASSERT_TRUE(bvtest::MakeFolders(dir / name));
    std::string firstListed;
    // The order of a listing is up to the file system, so the expected winner cannot be written
    // down. It is read through the same listing functions, and the first entry that is one of the
    // tied names is kept.
    auto listing = OpenListing(dir.path());
    ASSERT_TRUE(listing);
    while (const char* entry = NextEntry(*listing)) {
        for (const std::string& name : tied)
            if (firstListed.empty() && name == entry)
                firstListed = name;
    }
    CloseListing(listing);
    EXPECT_EQ(PickFolder(dir.path(), "J"), firstListed);
}

TEST(FolderNames, VersionAndTemporaryFolders) {
    bvtest::TempDir dir;
    std::string out;
    // The same string is passed to call after call, so each result must replace what the string
    // held before, not be appended to it.
    EXPECT_EQ(VersionFolderPath(out, dir.path(), "Brimvale", "00087439251"),
              Join(dir.path(), "Brimvale-Brimvale-00087439251-complete"));
    // An empty version still keeps both of its dashes, which leaves the name in a form that
    // FolderVersion reads as 0 and not as -1.
    EXPECT_EQ(VersionFolderPath(out, dir.path(), "Demo", ""),
              Join(dir.path(), "Brimvale-Demo--complete"));

    for (const char* name : {"a", "b", "c", "d", "e"})
        ASSERT_TRUE(bvtest::WriteFile(dir / name, "x"));
    // The folder name holds the time of the call, which the test cannot know exactly. Clock
    // readings taken on both sides of the call give the range it must fall in, ends included.
    int64_t before = 0, after = 0;
    int ms = 0;
    ASSERT_TRUE(platform::WallClock(&before, &ms));
    TempFolderPath(out, dir.path());
    ASSERT_TRUE(platform::WallClock(&after, &ms));
    // Five files plus "." and "..".
    const std::string prefix = Join(dir.path(), "BrimvaleTemp-");
    // This must stop the test on failure, because the scan below starts reading at the prefix's
    // length.
    ASSERT_EQ(out.compare(0, prefix.size(), prefix), 0) << out;
    long long seconds = -1;
    long entries = -1;
    char tail[16] = "";
    // The rest has the form seconds-entries-app, for example 1700000000-7-app. The width 15 leaves
    // room for the terminator in the 16-byte buffer.
    ASSERT_EQ(sscanf(out.c_str() + prefix.size(), "%lld-%ld-%15s", &seconds, &entries, tail), 3)
        << out;
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(entries, 7);
    EXPECT_STREQ(tail, "app");
    EXPECT_FALSE(bvtest::PathExists(out));  // nothing is created

    // A folder that cannot be listed counts as 0 entries, and a name is still produced.
    TempFolderPath(out, dir / "missing");
    EXPECT_NE(out.find("-0-app"), std::string::npos) << out;
}

// The number in the name is the final hash without its sign: -1602409223 becomes 1602409223. A log
// line holds the byte's index, its value as a signed char and the hash, so the last line for abc
// starts with [2] 99, the code of c. The byte E9 is logged as 233 - 256 = -23 and turns into an
// underscore in the name.
TEST(UserFallbackName, HashesTheUserName) {
    struct Case {
        const char* user;
        const char* name;
        const char* lastLine;
    } cases[] = {
        {"abc", "BVUser-440920331-abc", "[2] 99 440920331\n"},
        {"user1", "BVUser-1602409223-user1", "[4] 49 -1602409223\n"},
        {"r\xE9sum\xE9", "BVUser-736070934-r_sum_", "[5] -23 -736070934\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bvtest::LogCapture log;
        EXPECT_EQ(UserFallbackName(c.user), c.name);
        EXPECT_TRUE(log.contains(c.lastLine)) << log.text();
        // One line is logged per byte, so the count of index brackets must equal the length of the
        // user name.
        EXPECT_EQ(log.count("] "), static_cast<int>(strlen(c.user)));
    }
}

// The text is judged as a single path component. Separators and colons are refused wherever they
// stand, but dots only when the whole text is "..", so "a..b" and "..." pass. Empty text passes
// too, so a caller that needs a name must check for that itself.
TEST(IsSafeNameText, RefusesWhatLeavesTheFolder) {
    for (const char* safe : {"Windows64JRE", "", "a..b", "...", "jre.8"})
        EXPECT_TRUE(IsSafeNameText(safe)) << safe;
    for (const char* unsafe : {"a/b", "a\\b", "..", "C:", "..\\..\\x", "../x", "x:y"})
        EXPECT_FALSE(IsSafeNameText(unsafe)) << unsafe;
}

// A missing file, a dash and an empty name are not errors: the call succeeds and the name already
// in the settings stays. The content ends at its first NUL, so a file with only a NUL counts as
// empty, and Zulu8, NUL, rest gives Zulu8. That case passes its length, 5 + 1 + 4 = 10, since a
// plain literal would already be cut at the NUL.
TEST(ApplyJreNameOverride, TakesASafeNonEmptyName) {
    struct Case {
        const char* what;
        bool haveFile;
        std::string content;
        std::string expected;
        const char* logLine;
    } cases[] = {
        {"no file", false, "", "Default",
         "[JREOverride] No JRE name override, will continue to use Default\n"},
        {"dash", true, "-", "Default", "[JREOverride] Ignoring JRE name -, keeping Default\n"},
        {"NUL only", true, std::string(1, '\0'), "Default",
         "[JREOverride] Ignoring empty JRE name, keeping Default\n"},
        {"empty file", true, "", "Default",
         "[JREOverride] Ignoring empty JRE name, keeping Default\n"},
        {"name", true, std::string("Zulu8\0rest", 10), "Zulu8",
         "[JREOverride] JRE name overriden to Zulu8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new master folder per case keeps one case's override file from being read by the next.
        bvtest::TempDir master;
        ASSERT_TRUE(bvtest::MakeFolders(master / "BVApps"));
        if (c.haveFile) {
            ASSERT_TRUE(bvtest::WriteFile(master / "BVApps/JreNameOverride", c.content));
        }
        WrapperSettings settings;
        settings.jreName = "Default";
        bvtest::LogCapture log;
        EXPECT_TRUE(ApplyJreNameOverride(master.path(), &settings).ok());
        EXPECT_EQ(settings.jreName, c.expected);
        EXPECT_TRUE(log.contains(c.logLine)) << log.text();
    }
}

// The override file names folders and a URL like jre_name does: the same rule, and a refusal
// fails, which ends the run.
TEST(ApplyJreNameOverride, RefusedNameFails) {
    // One character past the limit of 64; the last part of this test takes exactly 64, so the two
    // together fix the boundary.
    const std::string tooLong(65, 'j');
    // A dash is refused because dashes separate the parts of a folder name: in
    // Brimvale-a-b-00000000010-complete, FolderVersion would find b between the second and third
    // dash and return 0.
    const struct {
        std::string name;
        std::string line;
    } cases[] = {
        {"..\\..\\evil", "[JREOverride] Refusing JRE name"},
        {"x/../../y", "[JREOverride] Refusing JRE name"},
        {"a-b", "[JREOverride] Refusing JRE name"},
        {"a b", "[JREOverride] Refusing JRE name"},
        {tooLong, "[JREOverride] Refusing JRE name '" + tooLong +
                      "': it is 65 characters long, at most 64 fit in a folder name\n"},
        {"brimVALE",
         "[JREOverride] Refusing JRE name 'brimVALE': it is the GU's folder name "
         "Brimvale (in any case), so its folders would be taken for the GU's\n"},
        {"DEMO",
         "[JREOverride] Refusing JRE name 'DEMO': the App Name and the JRE name are the "
         "same (in any case), so their folders would be taken for each other\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bvtest::TempDir master;
        ASSERT_TRUE(bvtest::MakeFolders(master / "BVApps"));
        ASSERT_TRUE(bvtest::WriteFile(master / "BVApps/JreNameOverride", c.name));
        bvtest::LogCapture log;
        WrapperSettings settings;
        // The App Name must be set for the DEMO case, which is refused only because it equals this
        // name when case is ignored.
        settings.tail[kAppName] = "Demo";
        settings.jreName = "Default";
        EXPECT_EQ(ApplyJreNameOverride(master.path(), &settings), Result::Failed());
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        // A refused name must leave the settings untouched, although the call fails.
        EXPECT_EQ(settings.jreName, "Default");
    }
    // The longest name that fits is taken.
    bvtest::TempDir master;
    ASSERT_TRUE(bvtest::MakeFolders(master / "BVApps"));
    ASSERT_TRUE(bvtest::WriteFile(master / "BVApps/JreNameOverride", std::string(64, 'j')));
    WrapperSettings settings;
    settings.tail[kAppName] = "Demo";
    bvtest::LogCapture log;
    EXPECT_TRUE(ApplyJreNameOverride(master.path(), &settings).ok());
    EXPECT_EQ(settings.jreName, std::string(64, 'j'));
}

// The file is read as ever, cut at 499 characters; a name that long is then refused.
TEST(ApplyJreNameOverride, LongNameIsCutAt499CharactersAndRefused) {
    bvtest::TempDir master;
    ASSERT_TRUE(bvtest::MakeFolders(master / "BVApps"));
    ASSERT_TRUE(bvtest::WriteFile(master / "BVApps/JreNameOverride", std::string(600, 'j')));
    WrapperSettings settings;
    settings.jreName = "Default";
    bvtest::LogCapture log;
    // The reader's complaint about the length goes to standard output and not to the log, so it
    // needs a capture of its own.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ApplyJreNameOverride(master.path(), &settings), Result::Failed());
    // The capture ends straight after the call, so that failures reported further down are printed
    // and not swallowed.
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(settings.jreName, "Default");
    EXPECT_NE(printed.find("STRING TOO LONG FOR ALLOC 499>500! (READSTRING)"), std::string::npos);
    // The reported length shows that the cut comes first and the length check second: 499 is what
    // remains of the 600 characters written.
    EXPECT_TRUE(log.contains("[JREOverride] Refusing JRE name '" + std::string(499, 'j') +
                             "': it is 499 characters long"));
}

TEST(CreateMasterSubfolders, CreatesTheThreeFolders) {
    bvtest::TempDir master;
    bvtest::LogCapture log;
    CreateMasterSubfolders(master.path());
    for (const char* name : {"logs", "BVApps", "BVAppsSharedConfig"}) {
        EXPECT_TRUE(bvtest::IsFolder(master / name)) << name;
        EXPECT_TRUE(log.contains("[Extractor] Creating " + (master / name) + "\n"));
    }
}

// The master folder's own folders are real folders: a link planted in the place of one (or of a
// GU folder's unrestricted folder) is removed and the folder made, and where it pointed stays as
// it was.
TEST(CreateMasterSubfolders, ALinkedFolderIsReplacedNotFollowed) {
    bvtest::TempDir master, outside;
    const std::vector<std::string> names = {"logs", "BVApps", "BVAppsSharedConfig",
                                            "Brimvale-Brimvale-1-complete/unrestricted"};
    // The GU folder has to exist first, since the last of the links is placed inside it.
    ASSERT_TRUE(bvtest::MakeFolders(master / "Brimvale-Brimvale-1-complete"));
    for (const std::string& name : names)
        if (!bvtest::MakeLink(outside.path(), master / name, true))
            GTEST_SKIP() << "this platform or account cannot make symbolic links";
    bvtest::LogCapture log;
    // The first three links are the business of this call; the fourth lies in a GU folder and is
    // replaced by the next call, which takes that folder's path.
    CreateMasterSubfolders(master.path());
    CreateUnrestrictedFolder(master / "Brimvale-Brimvale-1-complete");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(bvtest::IsFolder(master / name));
        // Being a folder is not proof enough, as a link that leads to one could pass for it.
        EXPECT_FALSE(platform::IsLink((master / name).c_str()));
        EXPECT_TRUE(log.contains("[Extractor] " + (master / name) +
                                 " is a link, not a folder; removing the link and creating the "
                                 "folder\n"));
    }
    // Removing a link must not remove its target, and the loop below checks that nothing was
    // created in there either. Only names that start with a dot are accepted, which lets "." and
    // ".." through.
    EXPECT_TRUE(bvtest::IsFolder(outside.path()));
    std::unique_ptr<FolderListing> listing = OpenListing(outside.path());
    ASSERT_TRUE(listing);
    while (const char* name = NextEntry(*listing))
        EXPECT_EQ(name[0], '.') << name << " was made through a link";
}

TEST(PrepareMasterForExtraction, CreatesMasterAndSubfoldersForEveryType) {
    for (InstallType type : {InstallType::kPermanentUser, InstallType::kTemporary}) {
        bvtest::TempDir root;
        // The master folder is deliberately not created here, so the call has to make it before
        // the subfolders.
        std::string master = root / "Brimvale-Demo";
        bvtest::LogCapture log;
        EXPECT_TRUE(PrepareMasterForExtraction(master, type).ok());
        EXPECT_TRUE(bvtest::IsFolder(master));
        EXPECT_TRUE(bvtest::IsFolder(Join(master, "BVAppsSharedConfig")));
        EXPECT_FALSE(log.contains("SID")) << "only perm_all sets access rights";
    }
}

TEST(CreateUnrestrictedFolder, CreatesTheSubfolder) {
    bvtest::TempDir dir;
    bvtest::LogCapture log;
    CreateUnrestrictedFolder(dir.path());
    EXPECT_TRUE(bvtest::IsFolder(dir / "unrestricted"));
    // The log names the parent folder and not the new subfolder.
    EXPECT_TRUE(
        log.contains("[Extractor] Creating unrestricted directory under " + dir.path() + "\n"));
}

TEST(CheckUtilsDll, AcceptsOnlyALibraryThatLoads) {
    // The shipped library, and the broken variants a GU folder can end up with.
    const std::string shipped = bvtest::ReadFile(BV_UTILS_LIBRARY);
    ASSERT_FALSE(shipped.empty()) << BV_UTILS_LIBRARY << " missing";
    // This fixture is a library with an import that cannot be resolved, so it fails for a reason
    // that its file contents alone do not show.
    const std::string unresolved =
        bvtest::ReadFile(bvtest::FixtureDir() + "unresolved/" + kUtilsLibraryName);
    ASSERT_FALSE(unresolved.empty()) << "fixture unresolved/" << kUtilsLibraryName << " missing";
    struct Case {
        const char* what;
        bool present;
        std::string content;
        int result;
        // Texts that must each appear in the log; some are only the start of a line, because the
        // error that follows differs by platform.
        std::vector<std::string> lines;
    } cases[] = {
        {"missing", false, "", 0, {"[Extractor] [SEVERE] Unable to locate existing BV dll.\n"}},
        {"not a library",
         true,
         "this is no library",
         0,
         {"[Extractor] LoadLibrary failed with error ",
          "[Extractor] [SEVERE] Unable to load existing BV dll.\n"}},
        // Cut inside its headers, and cut just past its first page: inside its code, which
        // dlopen alone would map past the end of the file.
        {"cut in its headers",
         true,
         shipped.substr(0, 40),
         0,
         {"[Extractor] [SEVERE] Unable to load existing BV dll.\n"}},
        {"cut in its code",
         true,
         shipped.substr(0, 0x1040),
         0,
         {"[Extractor] LoadLibrary failed with error ",
          "[Extractor] [SEVERE] Unable to load existing BV dll.\n"}},
        {"import not found",
         true,
         unresolved,
         0,
         {"[Extractor] LoadLibrary failed with error ",
          "[Extractor] [SEVERE] Unable to load existing BV dll.\n"}},
        {"shipped", true, shipped, 1, {"[Extractor] Successfully loaded DLL. BV looks good.\n"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bvtest::TempDir master;
        // Ten zeros and the counter make an 11-digit version, so the first case uses 00000000001.
        // The folder exists in every case, and only the library in it may be absent.
        const std::string gu = "Brimvale-Brimvale-0000000000" + std::to_string(++n) + "-complete";
        ASSERT_TRUE(bvtest::MakeFolders(master / gu));
        const std::string library = Join(master / gu, kUtilsLibraryName);
        if (c.present) {
            ASSERT_TRUE(bvtest::WriteFile(library, c.content));
        }
        bvtest::LogCapture log;
        EXPECT_EQ(CheckUtilsDll(master.path(), gu), c.result) << log.text();
        // The library is reported as located before it is loaded, so this line is expected even in
        // the cases where loading fails.
        if (c.present) {
            EXPECT_TRUE(log.contains("[Extractor] Located existing BV DLL: " + library + "\n"));
        }
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
    }
}

TEST(SettleInstallLocation, NormalisesTheUpdateUrlInEffect) {
    bvtest::TempDir shared;
    // The per-user candidate of either platform.
    platform::SetEnv("APPDATA", shared.path().c_str());
    platform::SetEnv("XDG_DATA_HOME", shared.path().c_str());
    // A missing final slash is added and an existing one is not doubled. An empty URL stays empty,
    // since a slash alone would turn "no update URL" into a value.
    struct Case {
        const char* url;
        bool dynamic;
        const char* expected;
    } cases[] = {
        {"http://u.example/app", false, "http://u.example/app/"},
        {"http://u.example/app/", false, "http://u.example/app/"},
        {"", false, ""},
        {"http://d.example", true, "http://d.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        WrapperSettings settings;
        settings.installType = InstallType::kTemporary;
        settings.tail[kAppName] = "X";
        settings.updateUrlIsDynamic = c.dynamic;
        settings.updateUrl = c.url;
        // A static URL stands in the tail itself. For a dynamic one the tail holds only the marker
        // D and the URL is kept in dynamicUpdateUrl, while updateUrl holds the URL in effect
        // either way.
        settings.tail[kUpdateUrl] = c.dynamic ? "D" : c.url;
        settings.dynamicUpdateUrl = c.dynamic ? c.url : "";
        bvtest::LogCapture log;
        EXPECT_TRUE(SettleInstallLocation(&settings).ok());
        EXPECT_EQ(settings.updateUrl, c.expected);
        // The text the URL came from changes with it; a static "D" stays.
        EXPECT_EQ(c.dynamic ? settings.dynamicUpdateUrl : settings.tail[kUpdateUrl], c.expected);
        if (c.dynamic) {
            EXPECT_EQ(settings.tail[kUpdateUrl], "D");
        }
        EXPECT_TRUE(log.contains("Temporary install\n"));
        EXPECT_TRUE(
            log.contains(std::string("[Extractor] Update URL is now '") + c.expected + "'\n"));
        EXPECT_EQ(settings.sharedDir, shared.path());
        // The master folder is the shared folder plus "Brimvale-" and the App Name, here X.
        EXPECT_EQ(settings.masterFolder, Join(shared.path(), "Brimvale-X"));
        EXPECT_TRUE(log.contains("[Extractor] Master folder is " + settings.masterFolder + "\n"));
    }
    // The environment belongs to the whole process, so later tests would otherwise resolve to this
    // test's temporary folder. The loop above uses only EXPECT checks, which do not return early
    // and so cannot skip this cleanup.
    platform::UnsetEnv("APPDATA");
    platform::UnsetEnv("XDG_DATA_HOME");
}

}  // namespace
