// brimvale-pack inspect: shows what the launcher would read from a wrapper: whether and by whom
// it is signed, the static fields of the tail, its records, where the params block lies and
// what it holds; or the fields of a GU folder's launch file.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "launch_file.h"
#include "launcher_check.h"
#include "signed_wrapper.h"
#include "text.h"
#include "wrapper_format.h"

namespace {

const char kUsage[] =
    "usage: brimvale-pack inspect SETUP\n"
    "       brimvale-pack inspect LAUNCHFILE\n"
    "\n"
    "Shows a wrapper as the launcher reads it: whether it carries an Authenticode signature and\n"
    "who signed it, the wrapper tail's static fields and records, where the params block lies\n"
    "(inside the signature, appended after the tail, or in the signed part of the file) and its\n"
    "pairs. A file named BrimvaleLaunch, or one that holds no wrapper tail but reads whole as a\n"
    "launch file of format version 2 to 6, is shown as a GU folder's launch file instead: its\n"
    "version, classes, App Name, heap sizes, class path, arguments and JVM options.\n"
    "Exit status: 0; 1 when the file cannot be read, is neither, or holds something the launcher\n"
    "would read differently (each shown as a 'problem:' line); 2 for a usage error.\n";

const CommandText kCommand = {"inspect", kUsage, "Run 'brimvale-pack inspect --help' for more.\n"};

// Long values (keys, Base64 images) are shown by their start and length.
std::string Shown(const std::string& value) {
    // A value of exactly 200 characters is still shown whole. One of 1100 is shown as its first
    // 100 followed by "... (1100 characters)", so the reader can still tell a wrong length.
    if (value.size() <= 200)
        return value;
    return value.substr(0, 100) + "... (" + std::to_string(value.size()) + " characters)";
}

// Only 1 goes without the "s", so 0 gives "0 signers". The noun must be one that forms its plural
// by adding an "s".
std::string Count(int n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Pairs shown of a params block; a block may hold millions, and the launcher reads them all.
constexpr size_t kShownPairs = 1000;

// Launch files are small: a few thousand fields of at most 1 kB.
constexpr size_t kMaxLaunchFileBytes = 16u << 20;

bool IsLaunchFileName(const std::string& path) {
    // The name after the last slash must match exactly, case included. For gu/BrimvaleLaunch the
    // slash is at 2 and the comparison starts at 3; a path without a slash is compared from 0.
    size_t slash = path.find_last_of('/');
    return path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos,
                        kLaunchFileName) == 0;
}

// A file that is not a wrapper counts as a launch file when it reads whole, with nothing cut
// and nothing left over, as one of the versions brimvale-pack writes.
bool ReadsAsLaunchFile(const std::string& bytes) {
    // Only the fallback in RunInspect needs this strict test. A file with the launch file's own
    // name skips it, so that its cuts and leftovers are shown as problems instead of making it
    // unrecognized.
    LaunchFileContents launch;
    size_t used = ParseLaunchFileBytes(bytes, &launch);
    return used == bytes.size() && !launch.endedEarly && launch.cuts.empty() &&
           launch.version >= kLaunchFileOldestVersion && launch.version <= kLaunchFileNewestVersion;
}

void ShowList(const char* what, int32_t count, const std::vector<std::string>& entries) {
    // The count is the number stored in the file, the entries are what could be read. A stored 5
    // with 3 entries prints "(count 5, 3 read)", and a negative count never matches, so it is
    // shown as it stands.
    if (count == static_cast<int32_t>(entries.size()))
        printf("%s (%d):\n", what, static_cast<int>(count));
    else
        printf("%s (count %d, %zu read):\n", what, static_cast<int>(count), entries.size());
    for (const std::string& entry : entries)
        printf("  %s\n", PrintableText(entry.c_str()).c_str());
}

// Zero and negative sizes both mean that no option is given. 512 with -Xmx becomes "512 MB
// (-Xmx512m)".
std::string Heap(int32_t mb, const char* option) {
    if (mb <= 0)
        return "none";
    return std::to_string(mb) + " MB (" + option + std::to_string(mb) + "m)";
}

// Prints the fields first, even of a damaged file, then collects what the launcher would read
// differently and prints it last. One problem is enough for exit status 1.
int ShowLaunchFile(const std::string& path, const std::string& bytes) {
    LaunchFileContents launch;
    const size_t used = ParseLaunchFileBytes(bytes, &launch);
    const int32_t v = launch.version;
    std::vector<std::string> problems;
    printf("launch file: %s\n", path.c_str());
    printf("format version: %d\n", static_cast<int>(v));
    printf("main class: %s\n", PrintableText(launch.mainClass.c_str()).c_str());
    printf("app name: %s\n", PrintableText(launch.appName.c_str()).c_str());
    printf("maximum heap: %s\n", Heap(launch.jvmMem, "-Xmx").c_str());
    printf("initial heap: %s\n", Heap(launch.jvmStack, "-Xms").c_str());
    ShowList("class path", launch.classPathCount, launch.classPath);
    ShowList("arguments", launch.extraArgumentCount, launch.extraArguments);
    // Older formats lack these fields, so the version decides whether a value is shown or the
    // field is said not to exist; an empty value alone would not tell the two apart.
    if (v >= 3)
        printf("compatibility class: %s\n",
               PrintableText(launch.compatibilityClass.c_str()).c_str());
    else
        printf("compatibility class: none (format version %d has none)\n", static_cast<int>(v));
    if (v >= 5)
        ShowList("JVM options", launch.appJvmOptionCount, launch.appJvmOptions);
    else
        printf("JVM options: none (format version %d has none)\n", static_cast<int>(v));

    // One byte of the field's size is not available to the text: a size of 1024 is reported as a
    // cut at 1023 bytes.
    for (const LaunchFieldCut& cut : launch.cuts)
        problems.push_back(std::string(cut.label) + " is cut at " + std::to_string(cut.size - 1) +
                           " bytes, and the rest of it is read as the next field");
    if (launch.endedEarly)
        problems.push_back(
            "the file ends before its last field; the launcher reads what is "
            "missing as empty");
    if (used < bytes.size())
        problems.push_back(std::to_string(bytes.size() - used) +
                           " bytes after the last field, which the launcher does not read");
    if (launch.extraArguments.size() > kMaxLaunchAppArguments - 1)
        problems.push_back(std::to_string(launch.extraArguments.size()) +
                           " arguments; the launcher passes on " +
                           std::to_string(kMaxLaunchAppArguments - 1));
    // Heap sizes are passed as JVM options too and take places under the same limit. With a limit
    // of 1000 and both sizes set, 998 places are left: 999 options of the app make 1001 and are
    // reported.
    const size_t heapOptions = (launch.jvmMem > 0 ? 1 : 0) + (launch.jvmStack > 0 ? 1 : 0);
    if (launch.appJvmOptions.size() + heapOptions > kMaxLaunchJvmOptions)
        problems.push_back(std::to_string(launch.appJvmOptions.size()) +
                           " JVM options; the launcher takes " +
                           std::to_string(kMaxLaunchJvmOptions - heapOptions));
    for (const std::string& problem : problems)
        printf("problem: %s\n", problem.c_str());
    return problems.empty() ? 0 : 1;
}

// Reads the file for ShowLaunchFile; false (with `error`) when it cannot, or is too big to be one.
bool ReadLaunchFileBytes(const std::string& path, std::string* bytes, std::string* error) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // On failure file_size sets ec and returns the largest uintmax_t, so ec must be tested before
    // the size. Otherwise a file that cannot be read would be reported as too big. The limit is
    // checked before reading to keep a huge file out of memory.
    if (!ec && size > kMaxLaunchFileBytes) {
        *error = path + " is too big for a launch file (" + HumanBytes(size) + ")";
        return false;
    }
    if (ec || !ReadWholeFile(path, bytes)) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace

// Tries the file by name as a launch file, then as a wrapper, and last as a launch file under
// another name. For a wrapper the output follows the file's parts, while problems gather in
// contents.problems and are printed at the end, where they decide the exit status.
int RunInspect(int argc, char** argv) {
    std::string path;
    int status;
    if (!ReadOperandAndOptions(kCommand, argc, argv, {}, "SETUP", &path, &status))
        return status;
    if (path.empty())
        return Fail(kCommand, 2, "SETUP is required");

    std::string error = InputProblem(path);
    if (!error.empty())
        return Fail(kCommand, 1, error);
    std::string launchBytes;
    if (IsLaunchFileName(path)) {
        if (!ReadLaunchFileBytes(path, &launchBytes, &error))
            return Fail(kCommand, 1, error);
        return ShowLaunchFile(path, launchBytes);
    }
    FileSignature signature;
    // Read before the wrapper because both later steps need it: the fallback to a launch file is
    // tried only for a file that is not a Windows executable, and the place of the params block is
    // judged by the certificate table.
    if (!ReadFileSignature(path, &signature, &error))
        return Fail(kCommand, 1, error);
    WrapperContents contents;
    // kShownPairs limits the pairs kept in contents.params; contents.paramsPairs can be higher,
    // which is how the output below knows how many were left out.
    if (!ReadWrapper(path, &contents, &error, kShownPairs)) {
        // The fallback's own error is dropped. If the file is no launch file either, the user gets
        // the reason it failed as a wrapper.
        std::string ignored;
        if (signature.pe != PeCheck::kPe && ReadLaunchFileBytes(path, &launchBytes, &ignored) &&
            ReadsAsLaunchFile(launchBytes))
            return ShowLaunchFile(path, launchBytes);
        return Fail(kCommand, 1, error);
    }

    const PeLayout& layout = signature.layout;
    // The layout is consulted only for a Windows executable. Everything below that uses the
    // table's offset or size must test isSigned first.
    const bool isSigned = signature.pe == PeCheck::kPe && layout.signedFile();
    if (signature.pe != PeCheck::kPe) {
        printf("signature: none (not a Windows executable)\n");
    } else if (!isSigned) {
        printf("signature: none\n");
    } else {
        const SignatureInfo& info = signature.info;
        printf("signature: signed by %s (%s, %s; certificate table at offset %u, %u bytes)\n",
               info.subject.empty() ? "a signer whose certificate is not included"
                                    : info.subject.c_str(),
               Count(info.signers, "signer").c_str(),
               Count(info.unauthenticatedAttributes, "unauthenticated attribute").c_str(),
               layout.tableOffset, layout.tableSize);
    }
    printf("tail marker at offset %llu\n",
           static_cast<unsigned long long>(contents.tailMarkerOffset));
    printf("static fields:\n");
    // Labels and values are matched by index alone, so kTailFields and contents.fields must keep
    // the same order.
    for (int f = 0; f < kTailFieldCount; ++f)
        printf("  %s: %s\n", kTailFields[f].label, Shown(contents.fields[f]).c_str());
    printf("records (%d expected):\n", contents.expectedRecords);
    for (const WrapperRecordInfo& record : contents.records) {
        if (record.hasLength)
            printf("  %s  type %s  length %lld\n", record.path.c_str(), record.typeText.c_str(),
                   static_cast<long long>(record.length));
        else
            printf("  %s  type %s\n", record.path.c_str(), record.typeText.c_str());
    }

    if (!contents.haveParams) {
        printf(
            "params block: none (the launcher cannot run this file until 'brimvale-pack "
            "params' adds one)\n");
    } else {
        const uint64_t at = contents.paramsMarkerOffset;
        // The range is half open: a table at offset 5000 with 800 bytes holds markers from 5000 to
        // 5799, and one at 5800 counts as appended.
        const bool inTable =
            isSigned && at >= layout.tableOffset && at < layout.tableOffset + layout.tableSize;
        std::string where;
        if (inTable)
            where = "inside the signature, in an unauthenticated attribute of the first signer (" +
                    std::to_string(signature.info.paramsContent.size()) + " bytes)";
        else if (isSigned && at < layout.tableOffset)
            where = "in the signed part of the file (it cannot change without signing again)";
        else
            where = "appended after the tail";
        printf("params block: %s; marker at offset %llu\n", where.c_str(),
               static_cast<unsigned long long>(at));
        // The signature can hold a params block while the marker the reader settled on lies
        // elsewhere. The block in the signature then has no effect, which would be hard to notice
        // from the pairs alone.
        if (isSigned && signature.info.haveParams && !inTable)
            contents.problems.push_back(
                "the params block inside the signature is not the one the launcher reads");
        printf("params (%s):\n", contents.paramsCount.c_str());
        for (const auto& param : contents.params)
            printf("  %s=%s\n", param.first.c_str(), Shown(param.second).c_str());
        if (contents.paramsPairs > static_cast<int>(contents.params.size()))
            printf("  ... and %d pairs more, not shown\n",
                   contents.paramsPairs - static_cast<int>(contents.params.size()));
    }
    // Refusals join the problems already found while reading, so they are printed in the same form
    // and also lead to exit status 1. This has to come before the printing loop.
    for (const std::string& refusal : LauncherRefusals(contents))
        contents.problems.push_back(refusal);
    for (const std::string& problem : contents.problems)
        printf("problem: %s\n", problem.c_str());
    return contents.problems.empty() ? 0 : 1;
}
