// Wrappers for the launcher tests: made in-process with brimvale-pack's writer, with signed
// compressed archives in their records.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "result.h"
#include "settings.h"
#include "test_support.h"
#include "wrapper_format.h"

namespace wrappertest {

// Bytes that stand in for a launcher image (they hold no marker).
std::string LauncherBytes();

// The hexadecimal public key of a signing key made once per test process.
const std::string& PublicKeyHex();
// Writes a signed .xz archive holding `files` (record path -> content; a path ending in "/" is a
// folder) to `path`.
void WriteSignedArchive(const std::string& path, const std::map<std::string, std::string>& files);

// A complete offline wrapper: every static field set, the GU group, a JRE record and the App
// group, all archives signed with PublicKeyHex. Files are made in `dir`.
WrapperPlan FullPlan(const bvtest::TempDir& dir, const std::string& launcherFile,
                     const std::string& outFile);
// The smallest wrapper the launcher reads: App Name "Demo", GU Version "00000000001", the GU
// group with small plain records (not meant to be extracted), and `params`.
WrapperPlan SmallPlan(const bvtest::TempDir& dir,
                      const std::vector<std::pair<std::string, std::string>>& params);

std::string Build(const WrapperPlan& plan);

// The bytes a marker adds to a hand-made file.
std::string TailMarker();
std::string ParamsMarker();
// NUL-terminated fields, concatenated.
std::string Fields(const std::vector<std::string>& fields);

// Reads both areas of `path` as the launcher does; the arguments are those after the program.
// The first failure ends the reading, as it ends the launcher's run.
Result ReadBothResult(const std::string& path, WrapperSettings* settings,
                      std::vector<std::string> arguments = {});
// The same for a wrapper that must read without a failure (a failure fails the test).
void ReadBoth(const std::string& path, WrapperSettings* settings,
              std::vector<std::string> arguments = {});

}  // namespace wrappertest
