// The launch with the build's real JDK: the GU stand-in (a Java class) started in process and as
// a child, as the Linux launcher does it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "env_override.h"
#include "fs.h"
#include "launch_bed.h"
#include "linked_runtime.h"
#include "log.h"

using namespace bvtest;

namespace {

// UTF-8 bytes with accented letters and a space: one argument shows both a wrong encoding and a
// split at the space.
const char kNonAscii[] = "na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.txt";

struct RealBed {
    TempDir scratch;
    std::string record;
    LaunchBed bed;
    explicit RealBed(const LaunchFileFields& fields) : bed(fields, "") {
        record = scratch / "gu-record.txt";
        MakeFolders(bed.gu + "/lib");
        WriteFile(bed.gu + "/lib/gu-standin.jar", ReadFile(FixtureDir() + "java/gu-standin.jar"));
        MakeLinkedRuntime(BV_JDK_HOME, bed.jre, true);
    }
};

// ExpectGuSawTheLaunch looks for these values again: 300 as -Xmx300m, the jar as a path under the
// GU folder, --mode=update between the properties file and the passed arguments, and -Dgu.app=1
// among the VM options.
LaunchFileFields GuFields() {
    LaunchFileFields fields;
    fields.jvmMem = "300";
    fields.classPath = {"lib/gu-standin.jar"};
    fields.extraArgs = {"--mode=update"};
    fields.appJvmOptions = {"-Dgu.app=1"};
    return fields;
}

struct GuEnvironment {
    EnvOverride env;
    explicit GuEnvironment(const std::string& record) {
        env.set("BV_GU_RECORD", record);
        // Both values contain "injected", the word ExpectGuSawTheLaunch searches the VM's options
        // for.
        env.set("_JAVA_OPTIONS", "-Dinjected.by.environment=1");
        env.set("JAVA_TOOL_OPTIONS", "-Dinjected.tool=1");
        env.set("LC_ALL", "C.UTF-8");
        env.unset("BV_GU_THROW");
    }
};

// Puts the probe's options first, then the launch mode with its four operands; class 0 starts the
// GU. Everything after "--" is for the GU, even if it looks like a probe option.
std::vector<std::string> Launch(const LaunchBed& bed, const std::vector<std::string>& before,
                                const std::vector<std::string>& passThrough) {
    std::vector<std::string> args = before;
    args.insert(args.end(), {"--log", "launch", bed.master, bed.guName, "jre", "0", "--"});
    args.insert(args.end(), passThrough.begin(), passThrough.end());
    return args;
}

// environmentRemoved: the in-process attempt removed _JAVA_OPTIONS and JAVA_TOOL_OPTIONS; a forced
// spawn makes no such attempt and passes the user's environment on.
void ExpectGuSawTheLaunch(const Record& gu, const LaunchBed& bed, bool environmentRemoved) {
    // The count is asserted before props[0] is read. A failed ASSERT leaves this helper only; the
    // calling test goes on.
    std::vector<std::string> props = bed.propertiesFiles();
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(Values(gu, "arg"),
              (std::vector<std::string>{props[0], "--mode=update", "pass1", kNonAscii}));
    EXPECT_EQ(Value(gu, "classpath"), bed.gu + "/lib/gu-standin.jar");
    std::vector<std::string> options = Values(gu, "jvm_option");
    EXPECT_NE(std::find(options.begin(), options.end(), "-Xmx300m"), options.end());
    EXPECT_NE(std::find(options.begin(), options.end(), "-Dgu.app=1"), options.end());
    bool injected = false;
    for (const std::string& o : options)
        injected = injected || o.find("injected") != std::string::npos;
    EXPECT_EQ(injected, !environmentRemoved);
    // A range instead of exactly 300, since the maximum heap a VM reports can be below -Xmx,
    // depending on its collector.
    int maxHeap = atoi(Value(gu, "max_heap_mb").c_str());
    EXPECT_GT(maxHeap, 200);
    EXPECT_LE(maxHeap, 300);
    // Compares two truths: a removed variable must read "(unset)", and a kept one must read
    // something else.
    EXPECT_EQ(Value(gu, "env__JAVA_OPTIONS") == "(unset)", environmentRemoved);
    EXPECT_EQ(Value(gu, "env_JAVA_TOOL_OPTIONS") == "(unset)", environmentRemoved);
    std::vector<std::string> pairs = Values(gu, "prop");
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), "bvstat_app_dir=" + bed.gu), pairs.end());
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), "a=b"), pairs.end());
}

}  // namespace

TEST(RealJvm, InProcessStartRunsTheGuWithEverythingItNeeds) {
    RealBed real(GuFields());
    GuEnvironment environment(real.record);
    ProbeRun run = RunProbe(Launch(real.bed, {"--prop", "a=b"}, {"pass1", kNonAscii}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    Record gu = ReadRecord(real.record);
    ASSERT_EQ(Value(gu, "done"), "1") << run.out << run.err;
    ExpectGuSawTheLaunch(gu, real.bed, true);
    // A VM prints "Picked up" with the variable's name when it takes options from the environment,
    // so silence here shows both were gone before the VM was created.
    EXPECT_EQ(run.err.find("Picked up"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("legacy spawn"), std::string::npos);
    // The log file ends where the GU took over; the rest went to standard output only.
    std::string log = real.bed.logText();
    std::string last = "[Utils] Closing logging file.\n";
    // Without this check a log shorter than the line would make the subtraction below wrap, and
    // substr would throw.
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
    EXPECT_NE(run.out.find("[JNILauncher] Run complete.\n"), std::string::npos);
    EXPECT_NE(run.out.find("[JNILauncher] Done!\n"), std::string::npos);
}

TEST(RealJvm, ExceptionFromMainIsDescribedOnStandardErrorAndTheRunFails) {
    RealBed real(GuFields());
    GuEnvironment environment(real.record);
    // Has to follow the constructor of GuEnvironment, which unsets this variable.
    environment.env.set("BV_GU_THROW", "1");
    ProbeRun run = RunProbe(Launch(real.bed, {}, {}));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.out.find("legacy spawn"), std::string::npos);
    EXPECT_NE(run.err.find("Exception in thread \"main\" "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("java.lang.IllegalStateException: stand-in GU failure requested"),
              std::string::npos)
        << run.err;
    // The VM is still taken down after the exception; the run does not just stop with status 1.
    EXPECT_NE(run.out.find("[JNILauncher] Destroying runtime.\n"), std::string::npos);
}

TEST(RealJvm, ChildPathRunsTheRuntimesLauncherCopiedUnderTheAppName) {
    RealBed real(GuFields());
    GuEnvironment environment(real.record);
    ProbeRun run = RunProbe(Launch(real.bed, {"--prop", "a=b", "--prop", "bvdyna_force_spawn=true"},
                                   {"pass1", kNonAscii}));
    ASSERT_EQ(run.status, 0) << run.out;
    Record gu;
    // The probe can end before the child it started, so the record is polled until it says done:
    // at most 1000 waits of 20 ms, about 20 seconds.
    for (int i = 0; i < 1000 && Value(gu, "done") != "1"; ++i) {
        platform::SleepMs(20);
        gu = ReadRecord(real.record);
    }
    ASSERT_EQ(Value(gu, "done"), "1");
    ExpectGuSawTheLaunch(gu, real.bed, false);
    EXPECT_EQ(ReadFile(real.bed.jre + "/bin/DemoApp"),
              ReadFile(std::string(BV_JDK_HOME) + "/bin/java"));
}

// One link leads to a folder and one to a file. A deletion that walked through the folder link
// would empty the target, so the kept files lie both directly in it and one level down.
TEST(DeleteFolder, RemovesLinksButNotWhatTheyPointTo) {
    TempDir dir;
    MakeFolders(dir / "target/inner");
    WriteFile(dir / "target/inner/keep.txt", "keep");
    WriteFile(dir / "target/file.txt", "keep");
    MakeFolders(dir / "doomed");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "doomed/folder-link").c_str()), 0);
    ASSERT_EQ(symlink((dir / "target/file.txt").c_str(), (dir / "doomed/file-link").c_str()), 0);
    {
        LogCapture log;
        EXPECT_EQ(DeleteFolder(dir / "doomed"), 0);
    }
    EXPECT_FALSE(PathExists(dir / "doomed"));
    EXPECT_EQ(ReadFile(dir / "target/inner/keep.txt"), "keep");
    EXPECT_EQ(ReadFile(dir / "target/file.txt"), "keep");
}
