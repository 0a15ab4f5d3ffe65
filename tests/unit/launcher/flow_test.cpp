// The pieces of the run that stand on their own: version-file text, the millisecond stamp, the
// placeholder URL, exclusive temporary folders, the installation lock, stepping over a tail
// record, the extraction decision and moving broken folders aside.
#include "flow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "fs.h"
#include "locations.h"
#include "platform.h"
#include "property_list.h"
#include "provision.h"
#include "ring_buffer.h"
#include "launch_bed.h"
#include "test_support.h"

namespace {

using bvtest::LogCapture;
using bvtest::TempDir;

// Writes a file, creating its folders first.
bool Put(const std::string& path, const std::string& content) {
    // The path must contain a separator. Without one, find_last_of gives npos and the whole path
    // would be created as a folder.
    const size_t cut = path.find_last_of("/\\");
    return bvtest::MakeFolders(path.substr(0, cut)) && bvtest::WriteFile(path, content);
}

// Worked example: 4294968 seconds are 4294968000 ms; less 2^32 (4294967296) that leaves 704.
// Stamps therefore start again after about 49.7 days, and a later one can be the smaller number.
TEST(MillisecondStamp, SecondsTimesThousandPlusMillisecondsModulo32Bits) {
    struct Case {
        int64_t seconds;
        int milliseconds;
        const char* stamp;
    } cases[] = {
        {0, 0, "0"},
        {1, 234, "1234"},
        {4294967, 295, "4294967295"},  // the largest value before the wrap
        {4294967, 296, "0"},           // 2^32 wraps to 0
        {4294968, 0, "704"},
        {1797364005, 123, "2067675395"},  // 1797364005123 mod 2^32
    };
    for (const Case& c : cases)
        EXPECT_EQ(MillisecondStampFor(c.seconds, c.milliseconds), c.stamp) << c.seconds;
    // The clock's value cannot be foreseen, so only the form is checked: at least one character,
    // and digits throughout.
    const std::string now = MillisecondStamp();
    EXPECT_FALSE(now.empty());
    EXPECT_EQ(now.find_first_not_of("0123456789"), std::string::npos) << now;
}

// The version file is read through a real stdio stream, as the flow reads it.
struct VersionFileCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::string content;
    VersionRead result;
    // Compared for kOk results only; kTooLong promises nothing about the output.
    std::string version;
    bool stopLine;  // "Spaces in version file" logged
};

class VersionTextTest : public testing::TestWithParam<VersionFileCase> {};

// A line feed, carriage return or space ends the version and logs the stop line; the end of the
// file ends it silently. Fifty characters before a break still pass, while a fifty-first gives
// kTooLong.
TEST_P(VersionTextTest, ReadsUpToTheFirstBreakAndAtMostFiftyCharacters) {
    const VersionFileCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "v.txt";
    ASSERT_TRUE(bvtest::WriteFile(path, c.content));
    // Text mode: Windows turns "\r\n" into "\n" before the reader sees it, while elsewhere the
    // "\r" itself ends the version. Both must give 17.0.2.
    FILE* file = platform::OpenFile(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    LogCapture log;
    // Not empty at first, so that the Empty case fails if the reader leaves its output untouched.
    std::string version = "stale";
    EXPECT_EQ(ReadVersionText(file, &version), c.result);
    fclose(file);
    if (c.result == VersionRead::kOk) {
        EXPECT_EQ(version, c.version);
    }
    // The stop is the one line logged: the characters are not logged one message each.
    const std::string text = log.text();
    const std::string stop = "[JREDownload] Spaces in version file, assuming EOF\n";
    if (c.stopLine) {
        // The first '[' must open the stop line at the very end, and the first line break must be
        // the last character. Together they rule out a second message while allowing a prefix
        // without brackets.
        EXPECT_EQ(text.find('['), text.size() - stop.size()) << text;
        EXPECT_EQ(text.substr(text.size() - stop.size()), stop) << text;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    } else {
        EXPECT_EQ(text, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionTextTest,
    testing::Values(
        VersionFileCase{"LineBreak", "8u321\n", VersionRead::kOk, "8u321", true},
        VersionFileCase{"CarriageReturn", "17.0.2\r\nignored", VersionRead::kOk, "17.0.2", true},
        VersionFileCase{"Space", "11 later", VersionRead::kOk, "11", true},
        VersionFileCase{"NoBreak", "00000000017", VersionRead::kOk, "00000000017", false},
        VersionFileCase{"Empty", "", VersionRead::kOk, "", false},
        VersionFileCase{"Fifty", std::string(50, '7') + "\n", VersionRead::kOk,
                        std::string(50, '7'), true},
        VersionFileCase{"FiftyOne", std::string(51, '7'), VersionRead::kTooLong, "", false}),
    [](const testing::TestParamInfo<VersionFileCase>& info) { return info.param.name; });

// Separators, drive colons, wildcards, quotes, control characters and bytes outside ASCII are
// refused. Dots inside a longer text are fine, as in "a..b", but "." and ".." as the whole text
// are not. Empty text passes.
TEST(VersionText, RefusesWhatCouldLeadAPathOrUrlElsewhere) {
    for (const char* good : {"", "8u321", "17.0.2+8", "00000000017", "1.2.3_b4", "a..b"})
        EXPECT_TRUE(IsUsableVersionText(good)) << good;
    for (const char* bad : {"..", ".", "..\\..\\x", "../x", "a/b", "C:x", "a\\b", "a<b", "a|b",
                            "a?b", "a*b", "a\"b", "tab\there", "\x7f", "caf\xc3\xa9"})
        EXPECT_FALSE(IsUsableVersionText(bad)) << bad;
}

// The placeholder is recognised by its beginning, so more path behind it changes nothing.
TEST(UpdateUrl, EmptyOrPlaceholderMeansNeverSet) {
    EXPECT_TRUE(IsPlaceholderUpdateUrl(""));
    EXPECT_TRUE(IsPlaceholderUpdateUrl(kPlaceholderUpdateUrl));
    EXPECT_TRUE(IsPlaceholderUpdateUrl(std::string(kPlaceholderUpdateUrl) + "more/"));
    EXPECT_FALSE(IsPlaceholderUpdateUrl("http://127.0.0.1:8080/"));
    // Shorter than the placeholder: not the placeholder.
    EXPECT_FALSE(IsPlaceholderUpdateUrl("http://192.0.2.1/"));
}

// Needs no network: the log line and the absent version file show that the call gave up before
// fetching.
TEST(FetchVersionFile, PlaceholderUrlDownloadsNothing) {
    TempDir dir;
    LogCapture log;
    WorkingProxy working;
    FetchVersionFile(dir.path(), kPlaceholderUpdateUrl, "rt", &working);
    EXPECT_TRUE(log.contains("[Extractor] Invalid Update URL. Skipping...\n"));
    EXPECT_FALSE(bvtest::PathExists(dir / "Brimvale-rt-version.txt"));
}

// Calls within the same second plan similar names, so a folder must be claimed by creating it, not
// by computing a free name. The second and third calls each meet a name that may already be taken.
TEST(TempFolder, EveryCallCreatesAFolderOfItsOwn) {
    TempDir dir;
    LogCapture log;
    std::string first, second, third;
    ASSERT_EQ(CreateTempFolder(first, dir.path()), 0);
    // The same second and, with the entry count forced equal below, the same base name.
    ASSERT_EQ(CreateTempFolder(second, dir.path()), 0);
    EXPECT_NE(first, second);
    EXPECT_TRUE(bvtest::IsFolder(first));
    EXPECT_TRUE(bvtest::IsFolder(second));
    // A name taken by someone else's folder is not reused.
    std::string planned;
    // TempFolderPath only works out a name. Creating that folder here, with a file inside, plays
    // another process that got there first.
    TempFolderPath(planned, dir.path());
    ASSERT_TRUE(bvtest::MakeFolders(planned));
    ASSERT_TRUE(bvtest::WriteFile(planned + platform::kPathSep + "theirs", "x"));
    ASSERT_EQ(CreateTempFolder(third, dir.path()), 0);
    EXPECT_NE(third, planned);
    // "-app" is four characters long, so its last occurrence at size - 4 means the name ends with
    // it.
    EXPECT_EQ(third.rfind("-app"), third.size() - 4);
    EXPECT_NE(third.find("BrimvaleTemp-"), std::string::npos);
    // Only "BrimvaleTemp-" folders, which no version pick ever takes.
    EXPECT_EQ(PickFolder(dir.path(), "Brimvale"), "");
}

// The parent is not created on the way; the call reports -1 instead.
TEST(TempFolder, FailsWhenTheParentIsMissing) {
    TempDir dir;
    std::string path;
    EXPECT_EQ(CreateTempFolder(path, dir / "missing"), -1);
}

// The lock file lies beside the master folder, as its name plus ".lock", so the lock can be taken
// although this test never creates the master folder.
TEST(InstallationLock, ASecondHolderWaitsUntilTheFirstReleases) {
    TempDir dir;
    LogCapture log;
    const std::string master = dir / "Brimvale-App";
    platform::FileLock* first = nullptr;
    ASSERT_TRUE(LockInstallation(master, &first).ok());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(bvtest::PathExists(master + ".lock"));
    bool busy = false;
    // The false asks for an answer at once. This same thread holds the first lock, so a call that
    // waited would never return. Null with busy set means that someone else has it.
    platform::FileLock* second =
        platform::FileLockAcquire((master + ".lock").c_str(), false, &busy);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(busy);
    // Takes the pointer by reference and clears it, so the caller is not left with a released
    // lock.
    UnlockInstallation(first);
    EXPECT_EQ(first, nullptr);
    second = platform::FileLockAcquire((master + ".lock").c_str(), false, &busy);
    EXPECT_NE(second, nullptr);
    // Released before the temporary folder goes, since Windows does not normally delete a file
    // that is still open.
    platform::FileLockRelease(second);
}

// A link where the lock file goes (to a file not there yet, or to one that is) ends the run; the
// platform's lock never follows one either, so nothing is created or locked where it points.
TEST(InstallationLock, ALinkedLockFileIsRefused) {
    TempDir dir;
    const std::string master = dir / "Brimvale-App";
    ASSERT_TRUE(bvtest::WriteFile(dir / "existing", "theirs"));
    // The first target does not exist and the second does: opening through the first link would
    // create a file, and through the second would lock someone else's.
    for (const char* target : {"absent", "existing"}) {
        SCOPED_TRACE(target);
        const std::string lockFile = master + ".lock";
        // Removes the link left by the previous round. In the first round there is nothing to
        // delete, so the result is ignored.
        platform::DeleteFilePath(lockFile.c_str());
        if (!bvtest::MakeLink(dir / target, lockFile, false))
            GTEST_SKIP() << "this platform or account cannot make symbolic links";
        LogCapture log;
        platform::FileLock* lock = nullptr;
        EXPECT_EQ(LockInstallation(master, &lock), Result::Failed());
        EXPECT_EQ(lock, nullptr);
        EXPECT_TRUE(log.contains("[Extractor] The lock file " + lockFile +
                                 " is a link; refusing to use it\n"));
        // Starts as true so that the false below must come from the call. Null without busy means
        // refused, as opposed to held by another.
        bool busy = true;
        EXPECT_EQ(platform::FileLockAcquire(lockFile.c_str(), false, &busy), nullptr);
        EXPECT_FALSE(busy);
        // Checked in both rounds: an open that follows the dangling link would have created this
        // file.
        EXPECT_FALSE(bvtest::PathExists(dir / "absent"));
    }
    EXPECT_EQ(bvtest::ReadFile(dir / "existing"), "theirs");
}

// An archive stream in the tail's plain (uncompressed) record form.
std::string Record(const std::string& type, const std::string& path, const std::string& body) {
    // Layout: type, NUL, path, NUL, then the body's length in decimal, NUL and the body. Type "1"
    // ends after the path. The NULs are added as characters, because the literal "\0" would append
    // nothing.
    std::string r = type + '\0' + path + '\0';
    if (type != "1")
        r += std::to_string(body.size()) + '\0' + body;
    return r;
}

TEST(SkipTailRecord, StepsOverOneRecordWhateverItsKind) {
    // One megabyte holds the whole stream of a little over 200,000 bytes, so a single thread can
    // write it all before reading.
    std::unique_ptr<RingBuffer> buffer = RingBuffer_create(1, 1 << 20);
    const std::string big(200000, 'j');  // larger than one read chunk
    const std::string stream = Record("0", "Brimvale-rt-17-archive.p2.l2", big) +
                               Record("1", "folder", "") + Record("0", "empty", "") +
                               Record("0", "app.jar", "APP");
    ASSERT_EQ(RingBuffer_write(buffer.get(), stream.data(), static_cast<int>(stream.size())),
              static_cast<int>(stream.size()));
    // Closed before the first read, so a reader that gets to the end finds the end of the stream
    // and does not wait for more.
    RingBuffer_close(buffer.get());
    LogCapture log;
    // Steps over the large file, the folder, which has no length or body, and the file of zero
    // bytes. Each call must stop exactly at the next record's type, or the path read below would
    // be wrong.
    EXPECT_EQ(SkipTailRecord(buffer.get()), 0);
    EXPECT_EQ(SkipTailRecord(buffer.get()), 0);
    EXPECT_EQ(SkipTailRecord(buffer.get()), 0);
    // Reading these two fields by hand uses up the start of the fourth record. What remains is
    // "3", NUL and "APP", which is no complete record, so the last call returns -1.
    Field type = RingBuffer_readUntil(buffer.get(), 1024, "type");
    Field path = RingBuffer_readUntil(buffer.get(), 1024, "path");
    ASSERT_TRUE(type && path);
    EXPECT_STREQ(path.get(), "app.jar");
    EXPECT_TRUE(
        log.contains("[Extractor] Stepping over the tail record Brimvale-rt-17-archive.p2.l2"));
    // The rest, then the end of the stream.
    EXPECT_EQ(SkipTailRecord(buffer.get()), -1);
}

TEST(SkipTailRecord, AStreamCutShortEndsIt) {
    std::unique_ptr<RingBuffer> buffer = RingBuffer_create(1, 4096);
    // The header takes 7 bytes ("0", NUL, "x", NUL, "10", NUL), so 12 bytes keep five of the ten
    // that the length announces. A body cut short must count as a failure.
    const std::string cut = Record("0", "x", "0123456789").substr(0, 12);
    RingBuffer_write(buffer.get(), cut.data(), static_cast<int>(cut.size()));
    RingBuffer_close(buffer.get());
    LogCapture log;
    EXPECT_EQ(SkipTailRecord(buffer.get()), -1);
}

// Both forms of temporary name go, the short one and the one with further numbers, along with
// their contents. The complete runtime and the logs have to survive in the same folder.
TEST(RemoveUnfinishedFolders, DeletesTemporaryFoldersAndNothingElse) {
    TempDir dir;
    LogCapture log;
    ASSERT_TRUE(Put(dir / "BrimvaleTemp-17-3-app/lib/modules", "half"));
    ASSERT_TRUE(Put(dir / "BrimvaleTemp-17-3-42-1-app/replaced/bin/java", "old"));
    ASSERT_TRUE(Put(dir / "Brimvale-rt-7-complete/bin/java", "x"));
    ASSERT_TRUE(Put(dir / "logs/Wrapper-1.log", "log"));
    RemoveUnfinishedFolders(dir.path());
    EXPECT_FALSE(bvtest::PathExists(dir / "BrimvaleTemp-17-3-app"));
    EXPECT_FALSE(bvtest::PathExists(dir / "BrimvaleTemp-17-3-42-1-app"));
    EXPECT_EQ(bvtest::ReadFile(dir / "Brimvale-rt-7-complete/bin/java"), "x");
    EXPECT_EQ(bvtest::ReadFile(dir / "logs/Wrapper-1.log"), "log");
    EXPECT_TRUE(log.contains("[Extractor] Deleting the unfinished folder "));
}

// No Damaged folder exists beforehand; the move has to create it.
TEST(MoveToDamaged, MovesTheFolderWithItsContents) {
    TempDir dir;
    LogCapture log;
    ASSERT_TRUE(Put(dir / "Brimvale-rt-7-complete/bin/java", "x"));
    MoveToDamaged(dir.path(), "Brimvale-rt-7-complete");
    EXPECT_FALSE(bvtest::PathExists(dir / "Brimvale-rt-7-complete"));
    EXPECT_EQ(bvtest::ReadFile(dir / "Damaged/Brimvale-rt-7-complete/bin/java"), "x");
}

// A link named Damaged gives way to a real folder: the broken folder never moves to where the
// link points.
TEST(MoveToDamaged, ALinkedDamagedFolderIsReplacedNotFollowed) {
    // The second folder is where the link points. It has to stay without the runtime, which shows
    // that the move did not go through the link.
    TempDir dir, outside;
    LogCapture log;
    ASSERT_TRUE(Put(dir / "Brimvale-rt-7-complete/bin/java", "x"));
    if (!bvtest::MakeLink(outside.path(), dir / "Damaged", true))
        GTEST_SKIP() << "this platform or account cannot make symbolic links";
    MoveToDamaged(dir.path(), "Brimvale-rt-7-complete");
    EXPECT_FALSE(platform::IsLink((dir / "Damaged").c_str()));
    EXPECT_EQ(bvtest::ReadFile(dir / "Damaged/Brimvale-rt-7-complete/bin/java"), "x");
    EXPECT_FALSE(bvtest::PathExists(outside / "Brimvale-rt-7-complete"));
    EXPECT_TRUE(log.contains("[Extractor] " + (dir / "Damaged") +
                             " is a link, not a folder; removing the link and creating the "
                             "folder\n"));
}

// The files hold just "x", and each case lacks at least one required part. The first lists no
// files, so its folder is never created and a missing runtime counts as broken too.
TEST(CheckJreHealth, AFolderWithoutProgramsOrClassLibraryIsBroken) {
    TempDir dir;
    LogCapture log;
    // The program's name carries the platform's suffix, so the cases listing it lack something
    // else on every platform.
    const std::string java = std::string("bin/java") + platform::kExeSuffix;
    struct Case {
        const char* name;
        std::vector<std::string> files;
    } cases[] = {
        {"Brimvale-rt-1-complete", {}},
        {"Brimvale-rt-2-complete", {java, "bin/javaw.exe"}},                 // no class library
        {"Brimvale-rt-3-complete", {"bin/javaw.exe", "lib/modules"}},        // no java
        {"Brimvale-rt-4-complete", {java, "bin/javaw.exe", "lib/modules"}},  // no JVM library
    };
    for (const Case& c : cases) {
        for (const std::string& f : c.files)
            ASSERT_TRUE(Put(dir / (std::string(c.name) + "/" + f), "x"));
        EXPECT_EQ(CheckJreHealth(dir.path(), c.name), 0) << c.name;
    }
}

// A whole runtime passes; one that lost a file a deletion cut short would take is broken.
TEST(CheckJreHealth, ARuntimeWithoutItsReleaseFileOrSecurityPropertiesIsBroken) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* removed;  // relative path, or null
        // Set in the two cases where the properties file is elsewhere but the runtime is still
        // healthy.
        const char* movedTo;  // where the security properties go instead, or null
        int healthy;
        const char* line;
    } cases[] = {
        {"Brimvale-rt-1-complete", nullptr, nullptr, 1, nullptr},
        {"Brimvale-rt-2-complete", "release", nullptr, 0,
         "[Extractor] [SEVERE] The existing JRE has no release file.\n"},
        {"Brimvale-rt-3-complete", "conf/security/java.security", nullptr, 0,
         "[Extractor] [SEVERE] The existing JRE has no java.security.\n"},
        {"Brimvale-rt-4-complete", "conf/security/java.security", "lib/security/java.security", 1,
         nullptr},  // Java 8
        {"Brimvale-rt-5-complete", "conf/security/java.security",
         "jre/lib/security/java.security", 1, nullptr},  // a Java 8 JDK
    };
    for (const Case& c : cases) {
        const std::string root = dir / c.name;
        // Each case starts from its own full copy of the fixture runtime, so the one file taken
        // away is the only cause of a failure.
        ASSERT_TRUE(bvtest::CopyFixtureRuntime("jre-standin", root));
        if (c.removed) {
            ASSERT_EQ(platform::DeleteFilePath((root + "/" + c.removed).c_str()), 0) << c.name;
        }
        if (c.movedTo) {
            // The new place gets a file with just "x" in it, and the runtime still passes: the
            // file has to be present, but its content is not judged.
            ASSERT_TRUE(Put(root + "/" + c.movedTo, "x"));
        }
    }
    // Opened after the set-up and shared by all the cases, so a count of 1 also shows that no
    // earlier case logged the same line.
    LogCapture log;
    for (const Case& c : cases) {
        EXPECT_EQ(CheckJreHealth(dir.path(), c.name), c.healthy) << c.name;
        if (c.line) {
            EXPECT_EQ(log.count(c.line), 1) << c.name;
        }
    }
}

TEST(CheckGuHealth, AGuWithoutItsLaunchFileIsBroken) {
    TempDir dir;
    LogCapture log;
    for (const char* name : {"Brimvale-Brimvale-1-complete", "Brimvale-Brimvale-2-complete"}) {
        // Both folders get the built library, which leaves the launch file as their only
        // difference. A count of 1 for the log line then belongs to the second folder.
        ASSERT_TRUE(Put(dir / (std::string(name) + "/" + kUtilsLibraryName),
                        bvtest::ReadFile(BV_UTILS_LIBRARY)));
    }
    ASSERT_TRUE(Put(dir / "Brimvale-Brimvale-1-complete/BrimvaleLaunch", "6"));
    EXPECT_TRUE(CheckGuHealth(dir.path(), "Brimvale-Brimvale-1-complete"));
    EXPECT_FALSE(CheckGuHealth(dir.path(), "Brimvale-Brimvale-2-complete"));
    EXPECT_EQ(log.count("[Extractor] [SEVERE] The existing GU has no launch file.\n"), 1);
}

// Sets the versions carried in the wrapper's tail against what is installed. `line` is a piece of
// the log text that tells which reason decided, so a right answer for the wrong reason fails.
struct DecisionCase {
    const char* name;
    const char* guVersion;   // tail
    const char* appVersion;  // tail
    // This and the next field are passed as names only and never created on disk; an empty one
    // means nothing is installed. The app's folder is different: it is looked up in the master
    // folder.
    const char* guFolder;
    const char* jreFolder;
    const char* installedApp;  // folder in the master folder, or ""
    bool run;
    const char* line;
};

class DecisionTest : public testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionTest, RunsWithoutExtractionOnlyWhenEverythingInstalledIsNewEnough) {
    const DecisionCase& c = GetParam();
    TempDir dir;
    WrapperSettings settings;
    settings.masterFolder = dir.path();
    settings.tail[kAppName] = "Demo";
    settings.tail[kGuVersion] = c.guVersion;
    settings.tail[kAppVersion] = c.appVersion;
    // An empty name leaves the master folder without an app, which is the state that the
    // OfflineWithoutApp case needs.
    if (*c.installedApp) {
        ASSERT_TRUE(bvtest::MakeFolders(dir / c.installedApp));
    }
    LogCapture log;
    // The second argument is true when the tail carries a GU version; it is false for the
    // BareLauncher case, where an installed GU of version 1 is enough.
    EXPECT_EQ(InstalledVersionsSuffice(settings, *c.guVersion != '\0', c.guFolder, c.jreFolder),
              c.run);
    EXPECT_TRUE(log.contains(c.line)) << log.text();
}

// Equal versions run and a newer tail extracts: 00087439252 against the installed 00087439251
// extracts. When the tail has an app version, the app counts as well: 4 against an installed 3
// extracts, 3 against 3 runs, and no installed app extracts.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecisionTest,
    testing::Values(
        DecisionCase{"SameGuOnline", "00087439251", "", "Brimvale-Brimvale-00087439251-complete",
                     "Brimvale-rt-8-complete", "", true,
                     "Latest GUversion is newer or same as our version so will just run"},
        DecisionCase{"NewerGuInTail", "00087439252", "", "Brimvale-Brimvale-00087439251-complete",
                     "Brimvale-rt-8-complete", "", false,
                     "Our GU version is newer than existing latest version so will extract"},
        DecisionCase{"NoJre", "00087439251", "", "Brimvale-Brimvale-00087439251-complete", "", "",
                     false, "No latest GU or JRE version exists"},
        DecisionCase{"NoGu", "1", "", "", "Brimvale-rt-8-complete", "", false,
                     "No latest GU or JRE version exists"},
        DecisionCase{"OfflineWithoutApp", "5", "3", "Brimvale-Brimvale-5-complete",
                     "Brimvale-rt-8-complete", "", false,
                     "No app version found and we are offline so will extract"},
        DecisionCase{"OfflineNewerApp", "5", "4", "Brimvale-Brimvale-5-complete",
                     "Brimvale-rt-8-complete", "Brimvale-Demo-3-complete", false,
                     "Our App version is newer than existing latest version"},
        DecisionCase{"OfflineSameApp", "5", "3", "Brimvale-Brimvale-5-complete",
                     "Brimvale-rt-8-complete", "Brimvale-Demo-3-complete", true,
                     "Latest App version is newer or same as our version so will just run"},
        // A bare launcher runs whatever is installed, even an older GU.
        DecisionCase{"BareLauncher", "", "", "Brimvale-Brimvale-1-complete",
                     "Brimvale-rt-8-complete", "", true,
                     "Latest GUversion is newer or same as our version so will just run"}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

// Drive and network paths come back unchanged on every platform, while a leading slash is tried
// outside Windows only. A leading "./" is dropped before joining.
TEST(AbsoluteProgramPath, KeepsAbsolutePathsAndJoinsRelativeOnes) {
    LogCapture log;
    EXPECT_EQ(AbsoluteProgramPath("C:\\x\\Setup.exe"), "C:\\x\\Setup.exe");
    EXPECT_EQ(AbsoluteProgramPath("\\\\server\\share\\Setup.exe"), "\\\\server\\share\\Setup.exe");
    std::string expected = platform::CurrentDirectory();
    ASSERT_FALSE(expected.empty());
    // Joined with the program's own helper so that the expected text has the platform's separator.
    AppendPath(expected, "Setup.exe");
    EXPECT_EQ(AbsoluteProgramPath("Setup.exe"), expected);
    EXPECT_EQ(AbsoluteProgramPath("./Setup.exe"), expected);
    if (!platform::kIsWindows) {
        EXPECT_EQ(AbsoluteProgramPath("/opt/Setup"), "/opt/Setup");
    }
}

// Started as "./Setup" from a folder deeper than any fixed buffer (and than the longest path the
// system call for the current folder gives): the whole path, not the relative one.
TEST(AbsoluteProgramPath, ReadsAWholeDeepCurrentFolder) {
    if (platform::kIsWindows)
        GTEST_SKIP() << "a current folder on Windows is at most MAX_PATH long";
    TempDir dir;
    LogCapture log;
    // The current folder belongs to the whole process, so it must be put back for the tests that
    // follow.
    const std::string before = platform::CurrentDirectory();
    ASSERT_EQ(platform::SetCurrentDirectoryPath(dir.path().c_str()), 0);
    // One level at a time, each relative to the last: no call is given the whole path.
    const std::string name(200, 'd');
    std::string expected = dir.path();
    int levels = 0;
    // Each level adds 201 characters, so about 21 levels pass 4200, which lies beyond Linux's
    // PATH_MAX of 4096.
    while (expected.size() <= 4200) {
        // A failure ends the loop without an assertion, because the folders made so far must still
        // be removed. The size check near the end reports it.
        if (platform::CreateFolder(name.c_str()) != 0 ||
            platform::SetCurrentDirectoryPath(name.c_str()) != 0)
            break;
        ++levels;
        expected += "/" + name;
    }
    // Both values are taken while still in the deepest folder and compared only after the
    // clean-up, so a mismatch cannot leave the deep tree behind.
    const std::string result = AbsoluteProgramPath("./Setup");
    const std::string current = platform::CurrentDirectory();
    // Removed the same way, bottom up: the whole path is too long for a removal by path.
    platform::RemoveFolder(name.c_str());  // one made but not entered, if any
    // Goes up one level and removes the folder just left, once per level entered. `levels` must
    // count exactly those, or the loop would climb above the temporary folder.
    for (int level = 0; level < levels; ++level) {
        platform::SetCurrentDirectoryPath("..");
        platform::RemoveFolder(name.c_str());
    }
    ASSERT_EQ(platform::SetCurrentDirectoryPath(before.c_str()), 0);
    // Proves that the depth was really reached; otherwise the two comparisons below could pass on
    // an ordinary short path.
    ASSERT_GT(expected.size(), 4200u);
    EXPECT_EQ(current, expected);
    EXPECT_EQ(result, expected + "/Setup");
}

}  // namespace
