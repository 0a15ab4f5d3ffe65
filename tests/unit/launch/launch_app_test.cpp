// LaunchApp, LaunchPropertiesPath, LoadJvmLibrary and JNILaunch against the stand-in runtime:
// the VM library records what it was given, the launcher programs record how they were started.
#include "launch_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "env_override.h"
#include "fs.h"
#include "jni_launch.h"
#include "launch_app_testing.h"
#include "launch_bed.h"
#include "launch_test_os.h"
#include "log.h"
#include "platform.h"

using namespace bvtest;

namespace {

// A launch of the bed's installation with no properties or arguments, static update URL "D".
LaunchRequest Request(const LaunchBed& bed) {
    LaunchRequest request;
    request.masterFolder = bed.master;
    request.staticUpdateUrl = "D";
    return request;
}

const char kNonAscii[] = "na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.txt";  // "naïve résumé.txt" in UTF-8

std::string Join(const std::string& a, const std::string& b) {
    std::string out = a;
    return AppendPath(out, b.c_str());
}

std::string JvmRecordPath(const LaunchBed& bed) {
    return Join(bed.jre, "jvm-record.txt");
}
// The child runs from a copy of the launcher named after the App Name, and its record takes the
// same name.
std::string ChildRecordPath(const LaunchBed& bed) {
    return Join(bed.jre, "bin/DemoApp.record");
}

// A child started without waiting writes its record a moment later.
Record WaitForRecord(const std::string& path) {
    // The env_JAVA_TOOL_OPTIONS line is taken as the sign that the record is complete, so a
    // half-written file is not parsed. After 500 tries 20 ms apart, about 10 seconds, the empty
    // record returned makes the caller's comparisons fail.
    for (int i = 0; i < 500; ++i) {
        std::string text = ReadFile(path);
        if (text.find("env_JAVA_TOOL_OPTIONS=") != std::string::npos)
            return ReadRecord(path);
        platform::SleepMs(20);
    }
    return Record();
}

// Builds the probe's command line: its own options in front, then the launch command, and behind
// "--" the arguments meant for the GU. A launchClass of 0 starts the GU and 1 runs the
// compatibility class. The runtime is a folder name for the first and the path of a launcher for
// the second.
std::vector<std::string> LaunchArguments(const LaunchBed& bed, int launchClass,
                                         const std::vector<std::string>& before = {},
                                         const std::vector<std::string>& passThrough = {},
                                         const std::string& runtime = "jre") {
    std::vector<std::string> args = before;
    args.push_back("--log");
    args.insert(args.end(),
                {"launch", bed.master, bed.guName, runtime, std::to_string(launchClass), "--"});
    args.insert(args.end(), passThrough.begin(), passThrough.end());
    return args;
}

// The environment every probe run gets: options the VM must never see, and a UTF-8 locale.
struct ProbeEnvironment {
    // Must stay alive until RunProbe returns, because the probe takes over this process's
    // environment.
    EnvOverride env;
    ProbeEnvironment() {
        env.set("_JAVA_OPTIONS", "-Dinjected.by.environment=1");
        env.set("JAVA_TOOL_OPTIONS", "-Dinjected.tool=1");
        env.set("LC_ALL", "C.UTF-8");
        // Values left over from the surrounding shell would force failures or send the records
        // elsewhere. Tests that want a failure set BV_JVM_FAIL after this constructor has run.
        env.unset("BV_JVM_FAIL");
        env.unset("BV_JVM_RECORD");
        env.unset("BV_STANDIN_RECORD");
        env.unset("BV_STANDIN_EXIT");
    }
};

LaunchFileFields FullFields() {
    LaunchFileFields fields;
    fields.jvmMem = "512";
    // One entry has a backslash on purpose: ExpectedClassPath wants both entries joined in the
    // platform's own way.
    fields.classPath = {"lib/gu.jar", "lib\\extra.jar"};
    fields.extraArgs = {"--mode=update"};
    fields.appJvmOptions = {"-Dapp.option=1"};
    return fields;
}

// Entries of the launch file are relative to the GU's folder; the class path handed on has them
// joined to it, in file order.
std::string ExpectedClassPath(const LaunchBed& bed) {
    return Join(bed.gu, "lib/gu.jar") + platform::kClassPathSep + Join(bed.gu, "lib/extra.jar");
}

}  // namespace

TEST(LaunchPropertiesPath, StampsTheWallClockAndCountsTheFolderEntries) {
    TempDir dir;
    MakeFolders(dir / "unrestricted");
    WriteFile(dir / "a.txt", "a");
    int64_t s0 = 0, s1 = 0;
    int ms0 = 0, ms1 = 0;
    // The clock is read before and after the call, so the stamp in the name must lie between the
    // two readings.
    platform::WallClock(&s0, &ms0);
    std::string path;
    // The function fills the string it is given and returns that same string, not a copy.
    EXPECT_EQ(&LaunchPropertiesPath(path, dir.path()), &path);
    platform::WallClock(&s1, &ms1);

    std::string prefix = (dir / "unrestricted") + platform::kPathSep + "BVLaunchProperties-";
    ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
    unsigned long stamp = 0;
    long entries = -1;
    ASSERT_EQ(sscanf(path.c_str() + prefix.size(), "%lu-%ld", &stamp, &entries), 2);
    EXPECT_EQ(entries, 4);  // ".", "..", "a.txt", "unrestricted"
    // The stamp is the time in milliseconds cut to 32 bits, which wraps after about 49.7 days.
    // Comparing differences instead of values survives the wrap: with before at 4294967290 and a
    // stamp of 4, the difference is still 10.
    uint32_t before = static_cast<uint32_t>(static_cast<uint64_t>(s0) * 1000 + ms0);
    uint32_t after = static_cast<uint32_t>(static_cast<uint64_t>(s1) * 1000 + ms1);
    EXPECT_LE(static_cast<uint32_t>(stamp - before), static_cast<uint32_t>(after - before));

    // A folder that cannot be listed counts as 0 entries, so the name must end in "-0".
    LaunchPropertiesPath(path, dir / "missing");
    EXPECT_NE(path.find("-0", path.size() - 2), std::string::npos) << path;
}

TEST(LaunchApp, InProcessStartHandsTheVmItsOptionsClassPathAndArguments) {
    ProbeEnvironment environment;
    LaunchBed bed(FullFields());
    // The probe gets the text as a native command line carries it. The VM's argument is compared
    // with the UTF-8 bytes of kNonAscii, the log line with the native form.
    std::string nonAscii = NativeArgument(kNonAscii);
    ProbeRun run = RunProbe(LaunchArguments(bed, 0, {"--prop", "a=b"}, {"pass1", nonAscii}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    Record vm = ReadRecord(JvmRecordPath(bed));
    EXPECT_NE(Value(vm, "library").find("server"), std::string::npos);
    EXPECT_EQ(Value(vm, "version"), "0x10004");
    EXPECT_EQ(Value(vm, "ignoreUnrecognized"), "1");
    // In process the class path travels as the first VM option; a child gets it as -cp instead.
    // The memory option comes before the application's own options.
    EXPECT_EQ(Values(vm, "option"),
              (std::vector<std::string>{"-Djava.class.path=" + ExpectedClassPath(bed), "-Xmx512m",
                                        "-Dapp.option=1"}));
    // ProbeEnvironment set both variables, so the launcher must have removed them before the VM
    // was loaded.
    EXPECT_EQ(Value(vm, "env__JAVA_OPTIONS"), "(unset)");
    EXPECT_EQ(Value(vm, "env_JAVA_TOOL_OPTIONS"), "(unset)");
    // JNI wants slashes in class names, so the dotted name from the launch file is converted.
    // String is looked up because the array for main needs its element class.
    EXPECT_EQ(Values(vm, "find_class"),
              (std::vector<std::string>{"standin/gu/GuMain", "java/lang/String"}));
    EXPECT_EQ(Value(vm, "method"), "main([Ljava/lang/String;)V");
    // The name holds a time stamp and so cannot be foretold; it is read back from the folder. The
    // properties file is the GU's first argument, followed by the launch file's arguments and then
    // the ones passed through.
    std::vector<std::string> props = bed.propertiesFiles();
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(Values(vm, "arg"),
              (std::vector<std::string>{props[0], "--mode=update", "pass1", kNonAscii}));
    EXPECT_EQ(Value(vm, "main"), "standin/gu/GuMain");
    EXPECT_EQ(Value(vm, "logs_locked"), "0/1");  // the log file was closed before main
    EXPECT_EQ(Values(vm, "destroy").size(), 1u);
    EXPECT_TRUE(Values(vm, "error").empty()) << Value(vm, "error");
    EXPECT_TRUE(Values(vm, "exception_describe").empty());

    std::string log = bed.logText();
    EXPECT_NE(log.find("[Extractor] Force spawn is 0 so attempting to launch via JNI\n"),
              std::string::npos);
    EXPECT_NE(log.find("[JNILauncher] Set argument 3 to " + nonAscii + "\n"), std::string::npos);
    // The closing line must be the last text in the log file, as the GU takes the file over. What
    // the launcher still reports after main is therefore looked for on standard output.
    size_t closing = log.find("[Utils] Closing logging file.\n");
    ASSERT_NE(closing, std::string::npos);
    EXPECT_EQ(closing + strlen("[Utils] Closing logging file.\n"), log.size());
    EXPECT_NE(run.out.find("[JNILauncher] Run complete.\n"), std::string::npos);
    EXPECT_NE(run.out.find("[JNILauncher] Done!\n"), std::string::npos);
    EXPECT_NE(run.out.find("[Extractor] Return code for JNI launch was 0\n"), std::string::npos);
    EXPECT_EQ(run.out.find("legacy spawn"), std::string::npos);
    // No record of a child, so the GU was not started a second time.
    EXPECT_FALSE(PathExists(ChildRecordPath(bed)));
}

// An exception out of main is a failed run, as with the java program, but not a failed start:
// the GU ran once and is not started again in a child.
TEST(LaunchApp, ExceptionOutOfMainIsDescribedAndTheRunFails) {
    ProbeEnvironment environment;
    environment.env.set("BV_JVM_FAIL", "throw");
    LaunchBed bed(FullFields());
    ProbeRun run = RunProbe(LaunchArguments(bed, 0));
    // The JNI launch reports 2 for an exception out of main, and the process turns that into
    // status 1.
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("Exception in thread \"main\""), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("[Extractor] Return code for JNI launch was 2\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[Extractor] The GU's main method ended with an exception\n"),
              std::string::npos);
    EXPECT_EQ(run.out.find("legacy spawn"), std::string::npos);
    Record vm = ReadRecord(JvmRecordPath(bed));
    // The exception is described once, which prints it to standard error, and the VM is still
    // destroyed.
    EXPECT_EQ(Values(vm, "exception_describe").size(), 1u);
    EXPECT_EQ(Values(vm, "destroy").size(), 1u);
    EXPECT_FALSE(PathExists(ChildRecordPath(bed)));
}

// Each way the in-process start can fail falls back to a child, which gets exactly the lists
// the VM would have had and never sees the removed environment variables.
struct FallbackCase {
    // Becomes part of the test's name, where gtest allows only letters, digits and underscores.
    const char* name;
    const char* failMode;  // BV_JVM_FAIL, or null
    const char* library;   // replaces the server library: "noexport", "none", or null
    // The line that tells which step of the start failed.
    const char* expectedLine;
};

class InProcessFailure : public testing::TestWithParam<FallbackCase> {};

TEST_P(InProcessFailure, FallsBackToAChildWithTheSameLists) {
    const FallbackCase& c = GetParam();
    ProbeEnvironment environment;
    if (c.failMode)
        environment.env.set("BV_JVM_FAIL", c.failMode);
    LaunchBed bed(FullFields());
    // The library is damaged after the bed has been built and before the probe runs, since the bed
    // brings a working one.
    std::string library = Join(bed.jre, kServerLibraryPath);
    if (c.library && strcmp(c.library, "none") == 0)
        platform::DeleteFilePath(library.c_str());
    // This library loads but lacks JNI_CreateJavaVM, so the start gets past loading and fails at
    // the lookup of the entry point.
    if (c.library && strcmp(c.library, "noexport") == 0)
        WriteFile(library, ReadFile(FixtureLibrary("jvm_noexport")));

    ProbeRun run = RunProbe(LaunchArguments(bed, 0, {}, {"pass1"}));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(c.expectedLine), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[Extractor] JNI launch failed. Attempting legacy spawn instead\n"),
              std::string::npos);
    // Where no VM was loaded there is nothing recorded, and both lists are empty as well.
    Record vm = ReadRecord(JvmRecordPath(bed));
    EXPECT_TRUE(Values(vm, "error").empty()) << Value(vm, "error");
    EXPECT_TRUE(Values(vm, "main").empty());
    // A failed class or method lookup leaves a Java exception pending, and JNI permits hardly any
    // call until it is cleared.
    if (c.failMode && (strcmp(c.failMode, "class") == 0 || strcmp(c.failMode, "main") == 0)) {
        EXPECT_EQ(Values(vm, "exception_clear").size(), 1u);
    }

    // The launcher does not wait for this child, so its record has to be polled for.
    Record child = WaitForRecord(ChildRecordPath(bed));
    std::vector<std::string> props = bed.propertiesFiles();
    // A single file shows that the child is given the properties written for the failed start, not
    // a second set.
    ASSERT_EQ(props.size(), 1u);
    // The child's command line holds the same lists in the order the java program needs: options,
    // class path, main class in dotted form, then the GU's arguments.
    EXPECT_EQ(Values(child, "arg"),
              (std::vector<std::string>{"-Xmx512m", "-Dapp.option=1", "-cp", ExpectedClassPath(bed),
                                        "standin.gu.GuMain", props[0], "--mode=update", "pass1"}));
    EXPECT_EQ(Value(child, "env__JAVA_OPTIONS"), "(unset)");
    EXPECT_EQ(Value(child, "env_JAVA_TOOL_OPTIONS"), "(unset)");
    // The log file was handed over closed to the child too.
    std::string log = bed.logText();
    EXPECT_NE(log.find("+++ Start: Spawn launch\n"), std::string::npos);
    // The first and the last match are at the same place, so the log is not closed a second time
    // for the child.
    EXPECT_EQ(log.find("Closing logging file"), log.rfind("Closing logging file"));
}

// Between them the cases break each step of the start: loading the library, finding its entry
// point, creating the VM, finding the class and finding main. The last two fail with a VM already
// running.
INSTANTIATE_TEST_SUITE_P(
    LaunchApp, InProcessFailure,
    testing::Values(
        FallbackCase{"VmRefusesToStart", "create", nullptr,
                     "[JNILauncher] Create Java VM Failed!\n"},
        FallbackCase{"ClassMissing", "class", nullptr,
                     "[JNILauncher] Searching for clazz failed!\n"},
        FallbackCase{"NoMainMethod", "main", nullptr,
                     "[JNILauncher] Searching for main method failed!\n"},
        FallbackCase{"LibraryWithoutCreateExport", nullptr, "noexport",
                     "[JNILaunch] [ERROR] The JRE library has no JNI_CreateJavaVM entry point\n"},
        FallbackCase{"NoLibrary", nullptr, "none",
                     "[JNILaunch] [ERROR] Unable to load JRE library!\n"}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST(LaunchApp, ForceSpawnStartsACopyOfThePreferredLauncherUnderTheAppName) {
    ProbeEnvironment environment;
    LaunchBed bed(FullFields());
    // Empty where the platform has no preferred launcher; the plain one is then the source of the
    // copy.
    std::string preferred = *kPreferredLauncherPath ? Join(bed.jre, kPreferredLauncherPath) : "";
    if (!preferred.empty())  // make it tell apart from the plain launcher
        WriteFile(preferred, ReadFile(FixtureProgram("java_standin_v8")));
    std::string source = preferred.empty() ? Join(bed.jre, kPlainLauncherPath) : preferred;

    ProbeRun run = RunProbe(
        LaunchArguments(bed, 0, {"--prop", "bvdyna_force_spawn=true"}, {"pass \"quoted\" 1"}));
    EXPECT_EQ(run.status, 0) << run.out;
    // Without a record from the VM library, the in-process start was not even tried.
    EXPECT_FALSE(PathExists(JvmRecordPath(bed)));
    EXPECT_EQ(run.out.find("attempting to launch via JNI"), std::string::npos);
    std::string exe = Join(bed.jre, std::string("bin/DemoApp") + platform::kExeSuffix);
    EXPECT_EQ(ReadFile(exe), ReadFile(source));
    Record child = WaitForRecord(ChildRecordPath(bed));
    // The child must run from the copy, so that the program carries the application's name instead
    // of the launcher's.
    EXPECT_EQ(Value(child, "program"), exe);
    std::vector<std::string> props = bed.propertiesFiles();
    ASSERT_EQ(props.size(), 1u);
    std::vector<std::string> expected = {
        "-Xmx512m",          "-Dapp.option=1", "-cp",           ExpectedClassPath(bed),
        "standin.gu.GuMain", props[0],         "--mode=update", "pass \"quoted\" 1"};
    EXPECT_EQ(Values(child, "arg"), expected);
    if (platform::kIsWindows) {
        // Windows passes one string, so the launcher quotes each argument and follows it with a
        // space. The loop covers the arguments without inner quotes; the last one is written by
        // hand because its quotes are escaped with backslashes.
        std::string line = "\"" + exe + "\" ";
        for (size_t i = 0; i < expected.size() - 1; ++i)
            line += "\"" + expected[i] + "\" ";
        line += "\"pass \\\"quoted\\\" 1\" ";
        EXPECT_EQ(Value(child, "cmdline"), line);
    }
}

TEST(LaunchApp, ForceSpawnWithoutPreferredLauncherCopiesThePlainOneAndNeverRefreshesACopy) {
    ProbeEnvironment environment;
    LaunchBed bed(FullFields());
    if (*kPreferredLauncherPath)
        platform::DeleteFilePath(Join(bed.jre, kPreferredLauncherPath).c_str());
    std::string exe = Join(bed.jre, std::string("bin/DemoApp") + platform::kExeSuffix);
    ProbeRun run = RunProbe(LaunchArguments(bed, 0, {"--prop", "bvdyna_force_spawn=true"}));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadFile(exe), ReadFile(Join(bed.jre, kPlainLauncherPath)));
    // The record itself is not needed here; the wait makes sure that the child has got going
    // before its program is replaced.
    WaitForRecord(ChildRecordPath(bed));

    // An existing copy stays as it is, even when it cannot run: the child start then fails.
    // (Windows refuses to write a program while it still runs: wait for the child to end.)
    bool replaced = false;
    // Up to 250 tries 20 ms apart, about 5 seconds.
    for (int i = 0; i < 250 && !replaced; ++i) {
        replaced = WriteFile(exe, "not a program");
        if (!replaced)
            platform::SleepMs(20);
    }
    ASSERT_TRUE(replaced);
    // DemoApp is already there, so this run starts it as it is. Had the copy been refreshed, the
    // start would succeed and the text written above would be gone.
    run = RunProbe(LaunchArguments(bed, 0, {"--prop", "bvdyna_force_spawn=true"}));
    // The launch returns -1. Linux keeps only the low 8 bits of an exit status, which makes it
    // 255.
    EXPECT_EQ(run.status, platform::kIsWindows ? -1 : 255);
    EXPECT_EQ(ReadFile(exe), "not a program");
    EXPECT_NE(run.out.find("[ERROR] Attempt to launch app failed with return code -1! (app likely "
                           "did not launch at all)\n"),
              std::string::npos);
}

namespace {

// The names in `folder`, "." and ".." left out.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives the same empty list as an empty one, so callers have to
    // make sure that it exists.
    if (std::unique_ptr<FolderListing> listing = OpenListing(folder)) {
        while (const char* name = NextEntry(*listing))
            if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
                names.push_back(name);
        CloseListing(listing);
    }
    // Listing order is not fixed, and the callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The launch file's App Name names the copy of the runtime's launcher in its bin folder: a name
// that would put the copy anywhere else, or that no folder takes, is refused, and the runtime's
// own launcher starts the GU.
TEST(LaunchApp, RefusedLaunchFileAppNameStartsTheRuntimesOwnLauncher) {
    // Both kinds of separator are tried on each platform. The third name holds no separator at all
    // and is refused for its 65 characters.
    for (const std::string& name :
         {std::string("../../../outside/pwned"), std::string("..\\..\\..\\outside\\pwned"),
          std::string(65, 'a')}) {
        SCOPED_TRACE(name);
        ProbeEnvironment environment;
        LaunchFileFields fields = FullFields();
        fields.appName = name;
        LaunchBed bed(fields);
        ASSERT_TRUE(MakeFolders(bed.dir / "outside"));  // where the escape would land
        // Repeats the launcher's own choice, preferred before plain, to know which program must
        // have been started and which path the log line names.
        std::string source = Join(bed.jre, kPlainLauncherPath);
        if (*kPreferredLauncherPath && PathExists(Join(bed.jre, kPreferredLauncherPath)))
            source = Join(bed.jre, kPreferredLauncherPath);
        // Taken before the run, to show afterwards that no copy was put into bin.
        const std::vector<std::string> binBefore = FolderNames(Join(bed.jre, "bin"));

        ProbeRun run = RunProbe(LaunchArguments(bed, 0, {"--prop", "bvdyna_force_spawn=true"}));
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("[Extractor] Refusing App Name '" + name +
                               "' of the launch file: it cannot name a program in the JRE's bin "
                               "folder; starting " +
                               source + " instead\n"),
                  std::string::npos)
            << run.out;
        // The runtime's own launcher runs in place, so its record appears under its own name and
        // not under the App Name.
        std::string stem = source.substr(0, source.size() - strlen(platform::kExeSuffix));
        Record child = WaitForRecord(stem + ".record");
        EXPECT_EQ(Value(child, "program"), source);
        EXPECT_EQ(FolderNames(bed.dir / "outside"), std::vector<std::string>());
        std::vector<std::string> binAfter = FolderNames(Join(bed.jre, "bin"));
        // The launcher's record is the one new file that belongs here, so it is taken out before
        // the two listings are compared.
        binAfter.erase(std::remove(binAfter.begin(), binAfter.end(),
                                   stem.substr(stem.find_last_of("\\/") + 1) + ".record"),
                       binAfter.end());
        EXPECT_EQ(binAfter, binBefore);
    }
}

TEST(LaunchApp, LaunchPropertiesFileHoldsTheListAndTheAppendedEntriesWithoutClosingNul) {
    ProbeEnvironment environment;
    struct Case {
        const char* url;
        // A static URL of "D" is followed by the dynamic one; another static URL stands alone,
        // even though --dyn is given in both cases. The lengths are explicit because of the NULs:
        // 18 + 2 + 18 + 12 = 50 and 18 + 15 = 33.
        std::string expectedUrlEntries;
    } cases[] = {
        {"D", std::string("bvstat_update_url\0D\0bvdyna_update_url\0http://dyn/\0", 50)},
        {"http://static/", std::string("bvstat_update_url\0http://static/\0", 33)},
    };
    for (const Case& c : cases) {
        LaunchBed bed(FullFields());
        ProbeRun run =
            RunProbe(LaunchArguments(bed, 0,
                                     {"--prop", "a=b", "--prop", "e=", "--url", c.url, "--dyn",
                                      "http://dyn/", "--wrapper", "C:\\w\\setup.exe"}));
        ASSERT_EQ(run.status, 0) << run.out;
        std::vector<std::string> props = bed.propertiesFiles();
        ASSERT_EQ(props.size(), 1u);
        // The property e has an empty value, which is stored as the single byte 4. Entries
        // alternate between name and value, each closed by a NUL except the very last value.
        std::string expected = std::string("a\0b\0e\0\x04\0", 8) + c.expectedUrlEntries +
                               "bvstat_app_dir" + '\0' + bed.gu + '\0' + "bvstat_jre_name" + '\0' +
                               "jre" + '\0' + "bvstat_launched_from_dynprops" + '\0' +
                               "C:\\w\\setup.exe";
        EXPECT_EQ(ReadFile(props[0]), expected) << c.url;
        char line[200];
        // The logged length is the file's size and so leaves out the closing NUL that is not
        // written.
        snprintf(line, sizeof line, " (length: %d)\n", static_cast<int>(expected.size()));
        EXPECT_NE(run.out.find(line), std::string::npos);
    }
}

// The LSO file: its options follow -Xmx/-Xms, become properties, and shut out the application's
// own options; retries cover a file that cannot be opened for a moment.
struct LsoCase {
    const char* name;
    // Whether the file is on disk at all; a file that is there but cannot be opened is set up
    // through probeOptions.
    bool present;
    std::string count;
    std::vector<std::string> entries;
    // With --lso-fail n the first n attempts to open the file fail; --no-sleep takes out the
    // pauses between retries.
    std::vector<std::string> probeOptions;
    std::vector<std::string> expectedOptions;
    int retries;  // "Retrying (n)..." lines expected
    // True also when the retries run out, because the file is then treated as absent.
    bool expectMissingLine;
};

class LsoFile : public testing::TestWithParam<LsoCase> {};

TEST_P(LsoFile, DecidesTheJvmOptions) {
    const LsoCase& c = GetParam();
    ProbeEnvironment environment;
    LaunchFileFields fields;
    fields.jvmMem = "256";
    // Despite its name this value ends up as -Xms64m, the initial heap size. A thread stack size
    // such as -Xss2m can only come from an option list.
    fields.jvmStack = "64";
    fields.appJvmOptions = {"-Dapp=1"};
    LaunchBed bed(fields);
    if (c.present)
        WriteFile(bed.lsoPath(), LsoFileBytes(c.count, c.entries));
    std::vector<std::string> before = c.probeOptions;
    ProbeRun run = RunProbe(LaunchArguments(bed, 0, before));
    ASSERT_EQ(run.status, 0) << run.out;

    // No class path: the option table holds the JVM options alone.
    EXPECT_EQ(Values(ReadRecord(JvmRecordPath(bed)), "option"), c.expectedOptions);
    // One number more than the highest retry expected, so the case with five retries also proves
    // that a sixth, "(5)", does not happen.
    for (int i = 0; i < 6; ++i) {
        std::string line =
            "[Extractor] LSO file does exist. Retrying (" + std::to_string(i) + ")...";
        EXPECT_EQ(run.out.find(line) != std::string::npos, i < c.retries) << line;
    }
    EXPECT_EQ(run.out.find("JRE LSO file does not exist\n") != std::string::npos,
              c.expectMissingLine);
    std::string props = ReadFile(bed.propertiesFiles().at(0));
    // The application's option is admitted only if the LSO file brought no entries, and it then
    // comes last. That makes the last expected option enough to tell which of the two log lines is
    // due.
    bool admitted = c.expectedOptions.back() == "-Dapp=1";
    EXPECT_NE(run.out.find(admitted ? "[Extractor] Added option -Dapp=1\n"
                                    : "[Extractor] Skipping option -Dapp=1\n"),
              std::string::npos);
    // An absent file leaves no count property, whereas a file with the count 0 still records "0".
    if (c.expectMissingLine) {
        EXPECT_EQ(props.find("bvstat_jvm_options_count"), std::string::npos);
    } else {
        // The count is the last text of the file when no entries follow it.
        std::string count = std::string("bvstat_jvm_options_count") + '\0' + c.count;
        size_t at = props.find(count);
        ASSERT_NE(at, std::string::npos);
        EXPECT_TRUE(at + count.size() == props.size() || props[at + count.size()] == '\0');
        for (size_t i = 0; i < c.entries.size(); ++i) {
            // Entries are numbered from 0, so "3" goes with jvm_options_0 to jvm_options_2.
            std::string entry = "bvstat_jvm_options_" + std::to_string(i) + '\0' + c.entries[i];
            EXPECT_NE(props.find(entry), std::string::npos) << i;
        }
    }
}

const std::vector<std::string> kThree = {"-Dlso.a=1", "-Dlso.b=2", "-Xss2m"};

// Two failed attempts use up the first try and retry 0, and retry 1 succeeds, which gives two
// lines. Nine failures outlast all five retries, and the launch goes on with the application's own
// options.
INSTANTIATE_TEST_SUITE_P(
    LaunchApp, LsoFile,
    testing::Values(
        LsoCase{"ThreeEntries",
                true,
                "3",
                kThree,
                {},
                {"-Xmx256m", "-Xms64m", "-Dlso.a=1", "-Dlso.b=2", "-Xss2m"},
                0,
                false},
        LsoCase{"CountZero", true, "0", {}, {}, {"-Xmx256m", "-Xms64m", "-Dapp=1"}, 0, false},
        LsoCase{"Absent", false, "", {}, {}, {"-Xmx256m", "-Xms64m", "-Dapp=1"}, 0, true},
        LsoCase{"ReadableOnTheSecondRetry",
                true,
                "3",
                kThree,
                {"--lso-fail", "2", "--no-sleep"},
                {"-Xmx256m", "-Xms64m", "-Dlso.a=1", "-Dlso.b=2", "-Xss2m"},
                2,
                false},
        LsoCase{"NeverReadable",
                true,
                "3",
                kThree,
                {"--lso-fail", "9", "--no-sleep"},
                {"-Xmx256m", "-Xms64m", "-Dapp=1"},
                5,
                true}),
    [](const testing::TestParamInfo<LsoCase>& info) { return std::string(info.param.name); });

TEST(LaunchApp, LongLsoValuesAreLoggedCut) {
    ProbeEnvironment environment;
    LaunchBed bed(LaunchFileFields{});
    // 7 + 120 = 127 characters, of which the log shows the first 99 and then three dots.
    std::string longOption = "-Dlong=" + std::string(120, 'x');
    WriteFile(bed.lsoPath(), LsoFileBytes("1", {longOption}));
    ProbeRun run = RunProbe(LaunchArguments(bed, 0));
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("[Extractor] Launch Prop: jvm_options_0 = " + longOption.substr(0, 99) +
                           "...\n"),
              std::string::npos);
}

// Each format version reads its own fields and no more.
class LaunchFileVersion : public testing::TestWithParam<int> {};

// The same fields are written for each version and only the version number differs. The
// compatibility class must turn up from version 3 on, the application's JVM options from version 5
// on.
TEST_P(LaunchFileVersion, ReadsTheFieldsOfItsVersion) {
    int version = GetParam();
    ProbeEnvironment environment;
    LaunchFileFields fields = FullFields();
    fields.version = version;
    LaunchBed bed(fields);
    ProbeRun run = RunProbe(LaunchArguments(bed, 0));
    ASSERT_EQ(run.status, 0) << run.out;
    Record vm = ReadRecord(JvmRecordPath(bed));
    std::vector<std::string> options = {"-Djava.class.path=" + ExpectedClassPath(bed), "-Xmx512m"};
    if (version >= 5)
        options.push_back("-Dapp.option=1");
    EXPECT_EQ(Values(vm, "option"), options);
    EXPECT_EQ(Value(vm, "main"), "standin/gu/GuMain");
    // Position 0 holds the launch properties file.
    EXPECT_EQ(Values(vm, "arg").at(1), "--mode=update");
    EXPECT_EQ(
        run.out.find("[Extractor] Read JRE compatibility class standin.gu.CompatibilityCheck\n") !=
            std::string::npos,
        version >= 3);
    EXPECT_EQ(run.out.find("[Extractor] Additional JRE option count is 1\n") != std::string::npos,
              version >= 5);
    EXPECT_EQ(run.out.find("WARNING"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(LaunchApp, LaunchFileVersion, testing::Values(2, 3, 4, 5, 6),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Version" + std::to_string(info.param);
                         });

TEST(LaunchApp, CompatibilityRunReturnsTheChildStatusAndKeepsLogging) {
    ProbeEnvironment environment;
    // No private runtime is installed here: a compatibility run is started with a runtime from
    // elsewhere, named by the path of its launcher.
    LaunchBed bed(FullFields(), "");
    std::string system = bed.dir / "system-jre";
    ASSERT_TRUE(CopyFixtureRuntime("jre-standin", system));
    WriteFile(Join(system, "bin/standin-exit-code"), "72");
    std::string launcher = Join(system, kPlainLauncherPath);

    ProbeRun run = RunProbe(LaunchArguments(bed, 1, {}, {"pass1"}, launcher));
    // The child's own status comes back unchanged, which is how a caller learns the compatibility
    // class's answer.
    EXPECT_EQ(run.status, 72) << run.out;
    std::string base = launcher.substr(0, launcher.size() - strlen(platform::kExeSuffix));
    // Read without polling, because this kind of launch waits for its child to end.
    Record child = ReadRecord(base + ".record");
    std::vector<std::string> props = bed.propertiesFiles();
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(Values(child, "arg"),
              (std::vector<std::string>{"-Xmx512m", "-Dapp.option=1", "-cp", ExpectedClassPath(bed),
                                        "standin.gu.CompatibilityCheck", props[0], "--mode=update",
                                        "pass1"}));
    std::string written = ReadFile(props[0]);
    // For a runtime outside the installation the property holds the launcher's whole path, not a
    // folder name.
    EXPECT_NE(written.find(std::string("bvstat_jre_name") + '\0' + launcher + '\0'),
              std::string::npos);
    EXPECT_NE(run.out.find("Not a private JRE (no need to check for LSO file)\n"),
              std::string::npos);
    EXPECT_EQ(run.out.find("Attempting spawn launch"), std::string::npos);
    // The log file was closed for the child and taken up again afterwards.
    std::string log = bed.logText();
    size_t closed = log.find("[Utils] Closing logging file.\n");
    size_t reopened = log.find("[Utils] Reopened logging file");
    ASSERT_NE(closed, std::string::npos);
    ASSERT_NE(reopened, std::string::npos);
    EXPECT_LT(closed, reopened);
    // Even 72, the status that the runtime search accepts, is logged as a failure here, so this
    // line does not mean that the runtime was refused.
    EXPECT_NE(log.find("failed with return code 72!", reopened), std::string::npos);
    EXPECT_NE(run.out.find("[probe] result=72"), std::string::npos);
}

TEST(LaunchApp, CompatibilityRunWithoutACompatibilityClassStartsNothing) {
    ProbeEnvironment environment;
    LaunchFileFields fields = FullFields();
    // Version 2 is older than the compatibility class field, so there is nothing to run.
    fields.version = 2;
    LaunchBed bed(fields, "");
    std::string system = bed.dir / "system-jre";
    ASSERT_TRUE(CopyFixtureRuntime("jre-standin", system));
    std::string launcher = Join(system, kPlainLauncherPath);
    ProbeRun run = RunProbe(LaunchArguments(bed, 1, {}, {}, launcher));
    EXPECT_EQ(run.status, platform::kIsWindows ? -1 : 255);
    EXPECT_NE(run.out.find("[Extractor] Launch file version 2 names no JRE compatibility class"),
              std::string::npos);
    // The missing class is noticed before the properties are written, so no file is left behind.
    EXPECT_TRUE(bed.propertiesFiles().empty());
    EXPECT_FALSE(
        PathExists(launcher.substr(0, launcher.size() - strlen(platform::kExeSuffix)) + ".record"));
}

TEST(LaunchApp, FailuresThatEndTheRun) {
    ProbeEnvironment environment;
    {
        LaunchBed bed(FullFields());  // no place to write the launch properties
        RemoveTree(Join(bed.gu, "unrestricted"));
        ProbeRun run = RunProbe(LaunchArguments(bed, 0, {"--no-sleep"}));
        // Status 99 is particular to unwritable launch properties; the two other failures below
        // end with 1.
        EXPECT_EQ(run.status, 99);
        size_t retries = 0;
        // Each search starts one character after the last match, so each retry line is counted
        // once.
        for (size_t at = run.out.find("[Retry] Writing launch properties to ");
             at != std::string::npos; at = run.out.find("[Retry] Writing", at + 1))
            ++retries;
        EXPECT_EQ(retries, 5u);
        EXPECT_NE(run.out.find("Unable to write Launch Properties file! Cannot run!\n"),
                  std::string::npos);
        // The GU cannot do without its properties file, so the VM must not be started at all.
        EXPECT_FALSE(PathExists(JvmRecordPath(bed)));
    }
    {
        LaunchBed bed(FullFields());
        platform::DeleteFilePath(Join(bed.gu, "BrimvaleLaunch").c_str());
        ProbeRun run = RunProbe(LaunchArguments(bed, 0));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("Unable to open launch file " + Join(bed.gu, "BrimvaleLaunch")),
                  std::string::npos);
    }
    {
        // An empty runtime name gives a bed without a private JRE, which a normal launch cannot
        // replace.
        LaunchBed bed(FullFields(), "");
        ProbeRun run = RunProbe(LaunchArguments(bed, 0));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("No private JRE available!\n"), std::string::npos);
    }
}

// The failures above come back to the caller as results: nothing below the run's top ends the
// process.
TEST(LaunchApp, FailuresComeBackAsResults) {
    // A value that no call below should leave in place: RunCompatibilityClass must set the status
    // to -1 even when it fails before starting anything, as the last line of the test checks.
    int status = 5;
    {
        LaunchBed bed(FullFields());
        RemoveTree(Join(bed.gu, "unrestricted"));
        LaunchHooksForTesting hooks;
        // Takes out the pauses between the write retries.
        hooks.sleep = [](uint32_t) {};
        SetLaunchHooksForTesting(hooks);
        LogCapture log;
        EXPECT_EQ(LaunchApp(Request(bed), bed.guName, "jre"), Result::LaunchPropertiesUnwritable());
        // The hooks outlive this block and would reach later tests. The check above is an EXPECT,
        // which does not leave the test, so this reset is reached even when it fails.
        SetLaunchHooksForTesting(LaunchHooksForTesting{});
        EXPECT_TRUE(log.contains("Unable to write Launch Properties file! Cannot run!\n"));
        EXPECT_FALSE(PathExists(JvmRecordPath(bed)));
        EXPECT_EQ(ExitStatusOf(Result::LaunchPropertiesUnwritable()), 99);
    }
    {
        // A link in the unrestricted folder's place takes no launch properties.
        LaunchBed bed(FullFields());
        TempDir outside;
        const std::string unrestricted = Join(bed.gu, "unrestricted");
        RemoveTree(unrestricted);
        // Where the system does not let the test create a link, this part is passed over.
        if (MakeLink(outside.path(), unrestricted, true)) {
            LogCapture log;
            EXPECT_EQ(LaunchApp(Request(bed), bed.guName, "jre"),
                      Result::LaunchPropertiesUnwritable());
            EXPECT_TRUE(log.contains("[Extractor] The folder " + unrestricted +
                                     " is a link; no launch properties are written into it\n"));
            EXPECT_TRUE(log.contains("Unable to write Launch Properties file! Cannot run!\n"));
            EXPECT_EQ(log.count("[Retry]"), 0) << "a link is no failure that a retry mends";
            EXPECT_FALSE(PathExists(JvmRecordPath(bed)));
            std::unique_ptr<FolderListing> listing = OpenListing(outside.path());
            ASSERT_TRUE(listing);
            // Only "." and ".." may be listed; another name would mean that the launcher followed
            // the link.
            while (const char* name = NextEntry(*listing))
                EXPECT_EQ(name[0], '.') << name << " was written through the link";
        }
    }
    {
        // A missing launch file gives the general Failed, and the status is set as well.
        LaunchBed bed(FullFields());
        platform::DeleteFilePath(Join(bed.gu, "BrimvaleLaunch").c_str());
        LogCapture log;
        EXPECT_EQ(RunCompatibilityClass(Request(bed), bed.guName, "jre", &status),
                  Result::Failed());
        EXPECT_TRUE(log.contains("Unable to open launch file "));
    }
    {
        LaunchBed bed(FullFields(), "");
        LogCapture log;
        EXPECT_EQ(LaunchApp(Request(bed), bed.guName, "jre"), Result::Failed());
        EXPECT_TRUE(log.contains("No private JRE available!\n"));
    }
    EXPECT_EQ(status, -1);
}

// The readers on files cut short or with damaged counts: a list stops at the end of the file
// (a count of 2147483647 must not keep them reading nothing; the read that meets the end gives
// one empty field, as every field read there does), a count of 0 or less gives no entries, and
// fields after the last one the version calls for stay unread.
TEST(LaunchFileReaders, StopAtTheEndOfTheFileAndAtTheVersionsLastField) {
    TempDir dir;
    const std::string path = Join(dir.path(), "fields");
    // An ASSERT inside this lambda leaves only the lambda, so the checks after a failed call still
    // run. The bytes counted into left are those that the reader did not consume.
    auto read = [&](const std::string& bytes, LaunchFileContents* content, long* left) {
        ASSERT_TRUE(WriteFile(path, bytes));
        FILE* file = platform::OpenFile(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ReadLaunchFile(file, content);
        *left = 0;
        while (fgetc(file) != EOF)
            ++*left;
        fclose(file);
    };
    LaunchFileContents v6;
    long left = -1;
    read(LaunchFileBytes(FullFields()) + std::string("after", 5), &v6, &left);
    LaunchFileFields full = FullFields();
    EXPECT_EQ(v6.version, 6);
    EXPECT_EQ(v6.mainClass, full.mainClass);
    EXPECT_EQ(v6.appName, full.appName);
    EXPECT_EQ(v6.classPath, full.classPath);
    EXPECT_EQ(v6.extraArguments, full.extraArgs);
    EXPECT_EQ(v6.compatibilityClass, full.compatibilityClass);
    EXPECT_EQ(v6.appJvmOptions, full.appJvmOptions);
    EXPECT_EQ(left, 5);  // nothing read beyond Must Fork

    LaunchFileFields old = FullFields();
    old.version = 2;
    LaunchFileContents v2;
    // The seven extra bytes look just like a compatibility class field, yet a version 2 reader
    // must leave them alone.
    read(LaunchFileBytes(old) + std::string("Compat\0", 7), &v2, &left);
    EXPECT_EQ(v2.compatibilityClass, "");
    EXPECT_EQ(left, 7);

    // Fields 1 to 8, a class path count of 2147483647 and one entry, then the end of the file.
    std::string cut;
    for (const char* field : {"6", "Main", "", "App", "", "0", "64", "0", "2147483647", "one.jar"})
        cut.append(field).push_back('\0');
    LaunchFileContents damaged;
    read(cut, &damaged, &left);
    // Reading stops at the first field that meets the end, which still adds one empty entry. The
    // fields after the list come out empty.
    EXPECT_EQ(damaged.classPath, (std::vector<std::string>{"one.jar", ""}));
    EXPECT_EQ(damaged.jvmMem, 64);
    EXPECT_TRUE(damaged.extraArguments.empty());
    EXPECT_EQ(damaged.compatibilityClass, "");

    struct LsoCase {
        std::string bytes;
        // The count is returned as the file states it, even if it is negative or larger than the
        // number of entries read. An empty file gives 0.
        int32_t count;
        std::vector<std::string> entries;
    } lsoCases[] = {
        {LsoFileBytes("2", {"-Xmx1g", "-Dx=1"}), 2, {"-Xmx1g", "-Dx=1"}},
        {LsoFileBytes("3", {"-Xmx1g"}), 3, {"-Xmx1g", ""}},
        {LsoFileBytes("-1", {"-Xmx1g"}), -1, {}},
        {LsoFileBytes("0", {"-Xmx1g"}), 0, {}},
        {"", 0, {}},
    };
    for (const LsoCase& c : lsoCases) {
        ASSERT_TRUE(WriteFile(path, c.bytes));
        FILE* file = platform::OpenFile(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<std::string> entries;
        EXPECT_EQ(ReadLsoEntries(file, &entries), c.count) << c.bytes;
        EXPECT_EQ(entries, c.entries) << c.bytes;
        fclose(file);
    }
}

// A field cut at its maximum prints the field reader's warning on standard output, one line per
// cut field in the order met, with the size - 1 bytes kept.
TEST(LaunchFileReaders, WarnOnceForEachCutField) {
    TempDir dir;
    const std::string path = Join(dir.path(), "BrimvaleLaunch");
    // With its NUL this fills a field of 1024 bytes exactly. The reader stops after size - 1
    // bytes, before it has seen the NUL, so a text of just this length already counts as cut.
    const std::string entry(1023, 'e');
    std::string bytes;
    // Version 2 with jvmMem of 39 digits: cut, its NUL is read as jvmStack, and every later
    // field moves one on: "0" is the class path count, "1" the argument count, and the entry of
    // 1023 bytes the argument, cut too.
    for (const std::string& field :
         {std::string("2"), std::string("M"), std::string(), std::string("A"), std::string(),
          std::string("0"), std::string(39, '9'), std::string("0"), std::string("1"), entry,
          std::string("0")})
        bytes.append(field).push_back('\0');
    ASSERT_TRUE(WriteFile(path, bytes));
    FILE* file = platform::OpenFile(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    LaunchFileContents content;
    // Capturing covers the read alone, so nothing else can get into the compared text.
    testing::internal::CaptureStdout();
    ReadLaunchFile(file, &content);
    const std::string printed = testing::internal::GetCapturedStdout();
    fclose(file);
    // In each warning the first number is the length kept and the second the field's size.
    EXPECT_EQ(printed, "***WARNING - STRING TOO LONG FOR ALLOC 39>40! (READSTRING) [" +
                           std::string(39, '9') +
                           "]\n***WARNING - STRING TOO LONG FOR ALLOC 1023>1024! (READSTRING) [" +
                           entry + "]\n");
    // Thirty-nine nines do not fit into 32 bits, and the value stops at the largest one.
    EXPECT_EQ(content.jvmMem, INT32_MAX);
    EXPECT_TRUE(content.classPath.empty());
    EXPECT_EQ(content.extraArguments, std::vector<std::string>{entry});
}

TEST(LoadJvmLibrary, TriesServerThenClientAndRestoresTheCurrentDirectory) {
    TempDir dir;
    // One runtime has only the server library, the other only the client one, so the order of the
    // attempts can be read from the failures in the log.
    ASSERT_TRUE(CopyFixtureRuntime("jre-standin", dir / "server"));
    ASSERT_TRUE(CopyFixtureRuntime("jre-standin-client", dir / "client"));
    MakeFolders(dir / "empty");
    LogCapture log;
    const std::string before = platform::CurrentDirectory();
    ASSERT_FALSE(before.empty());

    platform::Library* server = LoadJvmLibrary(dir / "server");
    EXPECT_NE(server, nullptr);
    EXPECT_EQ(log.count("LoadLibrary failed"), 0);
    platform::LibraryFree(server);

    platform::Library* client = LoadJvmLibrary(dir / "client");
    EXPECT_NE(client, nullptr);
    // The server library is tried first and fails once before the client one loads.
    EXPECT_EQ(log.count("[Utils] LoadLibrary failed with error"), 1);
    std::string clientLibrary = kServerLibraryPath;
    // 6 is the length of "server".
    clientLibrary.replace(clientLibrary.find("server"), 6, "client");
    EXPECT_TRUE(log.contains("[Extractor] Successfully loaded DLL (" +
                             Join(dir / "client", clientLibrary) + "). JVM looks good.\n"));
    platform::LibraryFree(client);

    EXPECT_EQ(LoadJvmLibrary(dir / "empty"), nullptr);
    // The log is shared by all three calls: one failure from the client runtime and two from the
    // empty folder, where both attempts fail.
    EXPECT_EQ(log.count("[Utils] LoadLibrary failed with error"), 3);
    EXPECT_TRUE(log.contains("[Extractor] [SEVERE] Unable to load existing JVM dll.\n"));
    // Checked after a failed load as well, so that path has to restore the directory too.
    EXPECT_EQ(platform::CurrentDirectory(), before);
}

TEST(JNILaunch, RefusesJvmOptionsBeyondTheTable) {
    EnvOverride env;
    TempDir dir;
    // JNILaunch runs inside the test process here, so the record is sent to a path of the test's
    // own.
    env.set("BV_JVM_RECORD", dir / "record.txt");
    env.unset("BV_JVM_FAIL");
    ASSERT_TRUE(CopyFixtureRuntime("jre-standin", dir / "jre"));
    std::vector<std::string> options;
    // The class path takes one of the 100 entries and leaves 99 for these 120 options: opt0 to
    // opt98 fit, and opt99 to opt119 are refused, 21 in all.
    for (int i = 0; i < 120; ++i)
        options.push_back("-Dopt" + std::to_string(i) + "=1");
    LogCapture log;
    // Refused options do not stop the launch, which still returns 0.
    EXPECT_EQ(JNILaunch("a.b.Main", dir / "jre", options, {"x.jar"}, {"arg"}), 0);
    std::vector<std::string> recorded = Values(ReadRecord(dir / "record.txt"), "option");
    // An ASSERT, because the next lines index up to the last entry.
    ASSERT_EQ(recorded.size(), 100u);
    EXPECT_EQ(recorded[0], "-Djava.class.path=x.jar");
    EXPECT_EQ(recorded[99], "-Dopt98=1");
    EXPECT_EQ(log.count("[JNILaunch] The JVM option table is full (100 entries), refusing"), 21);
    EXPECT_TRUE(log.contains("refusing -Dopt119=1\n"));
    EXPECT_EQ(Value(ReadRecord(dir / "record.txt"), "main"), "a/b/Main");
}
