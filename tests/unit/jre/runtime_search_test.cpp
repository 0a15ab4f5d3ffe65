// Runtime discovery against stand-in runtimes: paths inside a runtime, JavaCheck, the search
// with its compatibility runs, and the certificate-store override.
#include "runtime_search.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fs.h"
#include "launch_bed.h"
#include "launch_test_os.h"
#include "log.h"
#include "platform.h"
#include "runtime_test_os.h"

using namespace bvtest;

namespace {

// AppendPath extends the string it is given, hence the copy.
std::string Join(const std::string& a, const std::string& b) {
    std::string out = a;
    return AppendPath(out, b.c_str());
}

std::string RecordOf(const std::string& program) {
    return program.substr(0, program.size() - strlen(platform::kExeSuffix)) + ".record";
}

}  // namespace

TEST(RuntimePaths, LauncherAndUnpack200) {
    TempDir dir;
    std::string rt = dir / "rt";
    ASSERT_TRUE(CopyFixtureRuntime("jre-standin", rt));
    LogCapture log;
    // An empty kPreferredLauncherPath means that the platform has only the plain launcher.
    std::string preferred = *kPreferredLauncherPath ? Join(rt, kPreferredLauncherPath) : "";
    EXPECT_EQ(FindJavaLauncher(rt), preferred.empty() ? Join(rt, kPlainLauncherPath) : preferred);
    // With the preferred launcher deleted from the same runtime, the lookup must fall back to the
    // plain one.
    if (!preferred.empty()) {
        platform::DeleteFilePath(preferred.c_str());
        EXPECT_EQ(FindJavaLauncher(rt), Join(rt, kPlainLauncherPath));
    }
    // The plain launcher is not checked.
    EXPECT_EQ(FindJavaLauncher(dir / "missing"), Join(dir / "missing", kPlainLauncherPath));

    std::string up200 = Join(rt, std::string("bin/unpack200") + platform::kExeSuffix);
    EXPECT_EQ(Unpack200Path(rt), up200);
    EXPECT_TRUE(log.contains("[Locating UP200] " + up200 + "\n"));
    EXPECT_TRUE(log.contains("[Locating UP200] Result is " + up200 + "\n"));
}

// The answer is 1 when the found major version is at least the required one. Required text without
// a number acts as 0, so "" and "abc" accept anything; a null requirement gives 0. A runtime
// without version information counts as version 0, which passes "" and fails "1".
TEST(JavaCheck, ComparesTheProductMajorVersionWithTheRequiredOne) {
    TempDir dir;
    std::string v17 = MakeRuntimeOfVersion(dir / "v17", 17);
    std::string v8 = MakeRuntimeOfVersion(dir / "v8", 8);
    std::string none = MakeRuntimeOfVersion(dir / "none", 0);
    struct Case {
        // A reference on purpose: the loop tells the runtimes apart by comparing this address with
        // those of v17 and v8.
        const std::string& java;
        const char* required;
        int expected;
    } cases[] = {
        {v17, "8", 1},     {v17, "17", 1}, {v17, "18", 0}, {v17, "", 1},  {v17, "abc", 1},
        {v17, nullptr, 0}, {v8, "8", 1},   {v8, "9", 0},   {none, "", 1}, {none, "1", 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(JavaCheck(c.java.c_str(), c.required), c.expected)
            << c.java << " " << (c.required ? c.required : "(none)");
        if (!c.required) {
            EXPECT_TRUE(
                log.contains("[Extractor] Versions for JREs could not be detected (0,1)\n"));
        } else {
            std::string found = &c.java == &v17 ? "17" : &c.java == &v8 ? "8" : "0";
            EXPECT_TRUE(log.contains("[Extractor] Checking JRE version requirements: " + found +
                                     " vs required " + c.required + "\n"))
                << log.text();
        }
    }
}

// Candidates, highest first: no launcher; no unpack200 (rejected before any compatibility run
// where the platform needs it, and by its compatibility answer elsewhere); too old; a
// compatibility class that exits 0; an acceptable one; another acceptable one never tried.
TEST(JRESearch, AdoptsTheHighestAcceptableCandidate) {
    LaunchFileFields fields;
    fields.classPath = {"lib/gu.jar"};
    // The empty second argument leaves the bed without a private runtime.
    LaunchBed bed(fields, "");
    std::string root = bed.dir / "programs";
    // Candidates built as 17 get n as their version, so jre19, jre17, jre16 and jre15 keep their
    // order where the search sorts by the release file. The one built as 8 keeps that version and
    // so fails the required 11.
    auto make = [&](int n, int major, const char* exitCode) {
        std::string folder = CandidateFolder(root, false, n);
        MakeRuntimeOfVersion(folder, major);
        if (major == 17)
            SetCandidateVersion(folder, n);
        WriteFile(Join(folder, "bin/standin-exit-code"), exitCode);
        return folder;
    };
    // Only the folder exists here, which makes this the candidate without a launcher.
    MakeFolders(CandidateFolder(root, false, 20));
    std::string noUnpack = make(19, 17, "0");
    platform::DeleteFilePath(Unpack200Path(noUnpack).c_str());
    std::string old = make(18, 8, "72");
    std::string refuses = make(17, 17, "0");
    std::string good = make(16, 17, "72");
    std::string spare = make(15, 17, "72");
    SearchRoot searchRoot(root);
    LogCapture log;

    std::string version, temp;
    EXPECT_TRUE(JRESearch(SearchRequest(false, "11", bed.master, nullptr, "C:\\w\\setup.exe"),
                          version, temp)
                    .ok());
    EXPECT_EQ(version, "00000000000");
    std::string tempPrefix = Join(bed.master, "BrimvaleTemp-");
    // Only the prefix is fixed, so the rest of the folder's name is left unchecked.
    EXPECT_EQ(temp.compare(0, tempPrefix.size(), tempPrefix), 0) << temp;
    EXPECT_EQ(ReadFile(Join(temp, "bin/standin-exit-code")), "72");  // the copy is of jre16
    EXPECT_TRUE(PathExists(Join(temp, std::string("bin/java") + platform::kExeSuffix)));

    // A record beside a launcher proves that it was started. The old runtime must have none
    // because its version rules it out first, and the spare must have none because jre16 was
    // adopted before its turn.
    EXPECT_EQ(PathExists(RecordOf(FindJavaLauncher(noUnpack))), !platform::kIsWindows);
    EXPECT_FALSE(PathExists(RecordOf(FindJavaLauncher(old))));
    EXPECT_TRUE(PathExists(RecordOf(FindJavaLauncher(refuses))));
    EXPECT_FALSE(PathExists(RecordOf(FindJavaLauncher(spare))));
    Record child = ReadRecord(RecordOf(FindJavaLauncher(good)));
    std::vector<std::string> args = Values(child, "arg");
    // An ASSERT, since the lines below index into the list.
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args[0], "-cp");
    EXPECT_EQ(args[2], "standin.gu.CompatibilityCheck");

    // On Windows only jre17 gets as far as a failing run. Elsewhere jre19 is run too and exits 0,
    // which makes two.
    EXPECT_EQ(log.count("[JRESearch] JRE failed compatibility test\n"),
              platform::kIsWindows ? 1 : 2);
    EXPECT_TRUE(log.contains("[JRESearch] JRE is valid, copying...\n"));
    EXPECT_TRUE(log.contains("[JRESearch] JRE copied to " + temp + " OK\n"));
    EXPECT_TRUE(log.contains("[JRESearch] Copied JRE version is 00000000000\n"));
    if (platform::kIsWindows) {  // on Linux the two unusable ones sort last (versions 8 and 0)
        EXPECT_TRUE(log.contains("[JRESearch] JRE version is NOT OK\n"));
        EXPECT_TRUE(log.contains("[JRESearch] JRE binary does NOT exist\n"));
        EXPECT_TRUE(log.contains("[JRESearch] Checking for JRE 20\n"));
        EXPECT_FALSE(log.contains("[JRESearch] Checking for JRE 15\n"));
    }
}

// Finding nothing is no error: the result is ok, and the version left empty tells the caller that
// no runtime was adopted. The single candidate passes the version check, as "" requires nothing,
// and is then refused for its exit status 1.
TEST(JRESearch, NothingAcceptableLeavesTheBuffersUntouched) {
    LaunchBed bed(LaunchFileFields{}, "");
    std::string root = bed.dir / "programs";
    std::string only = CandidateFolder(root, false, 9);
    MakeRuntimeOfVersion(only, 17);
    SetCandidateVersion(only, 9);
    WriteFile(Join(only, "bin/standin-exit-code"), "1");
    SearchRoot searchRoot(root);
    LogCapture log;
    // A preset value, so that a search clearing or filling temp without adopting anything is
    // noticed.
    std::string version, temp = "untouched";
    EXPECT_TRUE(JRESearch(SearchRequest(false, "", bed.master), version, temp).ok());
    EXPECT_EQ(version, "");
    EXPECT_EQ(temp, "untouched");
    EXPECT_TRUE(log.contains("[JRESearch] JRE failed compatibility test\n"));
    EXPECT_FALSE(log.contains("copying"));
}

// The compatibility class comes from the GU, and this master folder is empty. The search therefore
// ends with Failed, unlike the ok result for a candidate that was asked and refused.
TEST(JRESearch, AcceptableCandidateWithoutAGuFolderFails) {
    TempDir dir;
    std::string root = dir / "programs";
    std::string only = CandidateFolder(root, false, 17);
    MakeRuntimeOfVersion(only, 17);
    MakeFolders(dir / "master");
    SearchRoot searchRoot(root);
    LogCapture log;
    std::string version, temp = "untouched";
    EXPECT_EQ(JRESearch(SearchRequest(false, "", dir / "master"), version, temp), Result::Failed());
    EXPECT_TRUE(log.contains("No latest App version even after download!"));
    EXPECT_EQ(version, "");
    EXPECT_EQ(temp, "untouched");
}

TEST(OverrideCACerts, ReplacesTheStoreOnlyWhenAnOverrideExists) {
    TempDir dir;
    std::string rt = dir / "rt";
    ASSERT_TRUE(CopyFixtureRuntime("jre-standin", rt));
    std::string store = Join(rt, "lib/security/cacerts");
    std::string original = ReadFile(store);
    LogCapture log;
    // A missing override must leave the runtime's own store byte for byte as it was.
    OverrideCACerts(dir / "missing-cacerts", rt);
    EXPECT_EQ(ReadFile(store), original);
    EXPECT_TRUE(log.contains("[Extractor] Override CACerts does not exist.\n"));

    // The explicit length keeps the NUL and what follows it (5 + 1 + 5 bytes), so a copy that
    // stops at a NUL would fail the comparison below.
    WriteFile(dir / "cacerts", std::string("store\0bytes", 11));
    OverrideCACerts(dir / "cacerts", rt);
    EXPECT_EQ(ReadFile(store), std::string("store\0bytes", 11));
    EXPECT_TRUE(log.contains("[Extractor] TargetCACerts path is " + store + "\n"));
    EXPECT_TRUE(log.contains("[Extractor] Removing old cacerts file\n[") ||
                log.contains("[Extractor] Removing old cacerts file\n"));
    EXPECT_TRUE(log.contains("[Extractor] Result = 0\n"));
    EXPECT_TRUE(log.contains("[Extractor] Copying FILE " + store + "\n"));
}
