// A master folder for launch tests: a GU version folder with its launch file, a private runtime
// copied from the stand-in runtime fixture, and helpers to run the launch probe and read the
// records the stand-ins write.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace bvtest {

// The fields of a BrimvaleLaunch file; which of them are written depends on `version`.
struct LaunchFileSpec {
    int version = 6;
    std::string mainClass = "standin.gu.GuMain";
    std::string appName = "DemoApp";
    std::string jvmMem = "0";
    std::string jvmStack = "0";
    std::vector<std::string> classPath;
    std::vector<std::string> extraArgs;
    std::string compatibilityClass = "standin.gu.CompatibilityCheck";
    std::vector<std::string> appJvmOptions;
};
// The file's bytes: every field followed by one NUL.
std::string LaunchFileBytes(const LaunchFileSpec& spec);
// An LSO file with `count` as its count text and the entries.
std::string LsoFileBytes(const std::string& count, const std::vector<std::string>& entries);

class LaunchBed {
public:
    // runtimeFixture: a folder of the fixture directory copied as the private runtime, or empty
    // for none.
    explicit LaunchBed(const LaunchFileSpec& spec,
                       const std::string& runtimeFixture = "jre-standin");
    TempDir dir;
    std::string master;
    std::string guName = "Brimvale-Brimvale-5-complete";
    std::string gu;  // full path
    std::string jreName = "Brimvale-jre-17-complete";
    std::string jre;  // full path (may not exist)
    std::string lsoPath() const;
    std::string logText() const;                       // all log files of master/logs, in order
    std::vector<std::string> propertiesFiles() const;  // full paths in gu/unrestricted
};

// Copies a fixture runtime folder (tests/fixtures/<name>) to `destination` (created).
bool CopyFixtureRuntime(const std::string& name, const std::string& destination);

struct ProbeRun {
    int status = -1;
    std::string out;  // standard output, which carries every log line
    std::string err;
};
// Runs tests/fixtures/launch_probe with `arguments` and waits for it.
ProbeRun RunProbe(const std::vector<std::string>& arguments);

// key=value lines of a stand-in record ("\\", "\n" and "\r" unescaped), in order.
using Record = std::vector<std::pair<std::string, std::string>>;
Record ReadRecord(const std::string& path);
std::vector<std::string> Values(const Record& record, const std::string& key);
std::string Value(const Record& record, const std::string& key);  // first, or "" when absent

}  // namespace bvtest
