// brimvale-pack launch-file: writes a GU folder's launch file (BrimvaleLaunch) with the format's
// one writer, so the launcher reads back exactly what was asked for.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "launch_file.h"
#include "name_rules.h"
#include "platform.h"
#include "scoped.h"

namespace {

const char kUsage[] =
    "usage: brimvale-pack launch-file --main-class CLASS [OPTIONS] OUTPUT\n"
    "\n"
    "Writes OUTPUT, the launch file of a GU folder (name it BrimvaleLaunch and put it at the top\n"
    "of the folder): what the launcher starts, with which class path, memory, JVM options and\n"
    "arguments. Options take their value as the next argument or as --option=VALUE (for values\n"
    "that start with '-', either form works: --jvm-option -Xss2m, --jvm-option=-Xss2m).\n"
    "  --main-class CLASS     the class the launcher starts (required)\n"
    "  --class-path ENTRY     a class path entry relative to the GU folder, e.g. lib/gu.jar;\n"
    "                         repeat it, in order\n"
    "  --app-name NAME        the App Name: the runtime's launcher program is copied to\n"
    "                         bin/NAME(.exe) for a child start (default: empty); a file\n"
    "                         name of at most 64 characters (UTF-16 code units)\n"
    "  --max-heap MB          -Xmx<MB>m (default 0: none)\n"
    "  --initial-heap MB      -Xms<MB>m (default 0: none)\n"
    "  --arg TEXT             an argument for the main class after the launch-properties file;\n"
    "                         repeatable, in order (at most 999)\n"
    "  --compatibility-class CLASS  the class that accepts a system runtime by exiting with 72\n"
    "                         (format version 3 and later)\n"
    "  --jvm-option OPTION    a JVM option of the app, used when the runtime's last successful\n"
    "                         options give none; repeatable, in order (format version 5 and\n"
    "                         later; at most 1000 with the heap options)\n"
    "  --format-version N     2 to 6 (default 6)\n"
    "Every text is taken as 8-bit bytes and must be shorter than 1023 bytes.\n"
    "Exit status: 0 when OUTPUT was written, 1 when it could not be written (nothing is left\n"
    "behind), 2 for a usage error or a value the launcher would not read back as given.\n";

const CommandText kCommand = {"launch-file", kUsage, nullptr};

// A decimal number of MB or a format version: digits only, within int32.
bool ParseCount(const std::string& text, int32_t* number) {
    // Ten digits are enough for the largest int32, 2147483647, and keep the value within long
    // long, so stoll cannot throw. 9999999999 passes here and is refused by the comparison below.
    // Signs, spaces and units such as "512m" fail the digit test, and leading zeros count towards
    // the ten.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long long value = std::stoll(text);
    if (value > INT32_MAX)
        return false;
    *number = static_cast<int32_t>(value);
    return true;
}

}  // namespace

int RunLaunchFile(int argc, char** argv) {
    LaunchFileContents contents;
    std::string out, maxHeap, initialHeap, version;
    // Each option names where its value goes: the third member is a single string, the fourth a
    // list that a repeated option adds to in order. Most point straight into contents; the three
    // numbers are kept as text first, because they still have to be parsed.
    const std::vector<ValueOption> options = {
        {"--main-class", "--main-class needs a class name", &contents.mainClass},
        {"--class-path", "--class-path needs an entry", nullptr, &contents.classPath},
        {"--app-name", "--app-name needs a name", &contents.appName},
        {"--max-heap", "--max-heap needs a number of MB", &maxHeap},
        {"--initial-heap", "--initial-heap needs a number of MB", &initialHeap},
        {"--arg", "--arg needs a value", nullptr, &contents.extraArguments},
        {"--compatibility-class", "--compatibility-class needs a class name",
         &contents.compatibilityClass},
        {"--jvm-option", "--jvm-option needs an option", nullptr, &contents.appJvmOptions},
        {"--format-version", "--format-version needs a number", &version},
    };
    int status;
    // Parsing fills contents and the local strings through the pointers in the table, so these
    // must outlive the call.
    if (!ReadOperandAndOptions(kCommand, argc, argv, options, "OUTPUT", &out, &status))
        return status;
    if (out.empty())
        return Fail(kCommand, 2, "OUTPUT is required");
    if (contents.mainClass.empty())
        return Fail(kCommand, 2, "--main-class is required");

    // The default has to be set before the loop over kNumbers, which overwrites it only when
    // --format-version was given.
    contents.version = kLaunchFileNewestVersion;
    // Ties each option's text to the field it fills. The text is a reference and the number a
    // pointer, so the table must not outlive the strings and contents above.
    const struct {
        const char* name;
        const std::string& text;
        int32_t* number;
    } kNumbers[] = {{"--max-heap", maxHeap, &contents.jvmMem},
                    {"--initial-heap", initialHeap, &contents.jvmStack},
                    {"--format-version", version, &contents.version}};
    // An empty text leaves the number in contents as it is. "--max-heap 512" sets jvmMem to 512,
    // while "--max-heap 512m" ends with status 2. Only the form of the number is checked here, not
    // whether a version or heap size makes sense.
    for (const auto& n : kNumbers)
        if (!n.text.empty() && !ParseCount(n.text, n.number))
            return Fail(
                kCommand, 2,
                std::string(n.name) + " takes a whole decimal number, not '" + n.text + "'");

    std::string bytes, error;
    // The whole file is built in memory before anything is opened. Values the format cannot hold
    // therefore end with status 2 and leave the disk untouched; status 1 is kept for failures in
    // writing.
    if (!WriteLaunchFile(contents, &bytes, &error))
        return Fail(kCommand, 2, error);
    // The launcher copies its runtime's launcher to bin/<App Name> only for a name it accepts.
    if (!IsSafeAppName(contents.appName.c_str()))
        return Fail(kCommand, 2,
                    "--app-name '" + contents.appName +
                        "' must not hold \\, /, :, * ? \" < > |, control characters or a device "
                        "name, nor begin or end with a space or dot (it names a program in the "
                        "runtime's bin folder)");
    // An empty result means the length is fine. The string is used again below for write errors,
    // so it must be empty when this check is passed.
    error = NameLengthProblem("--app-name", contents.appName);
    if (!error.empty())
        return Fail(kCommand, 2, error);

    // Written beside its final name and moved into place only when complete.
    const std::string partial = out + ".part";
    // Binary mode keeps the bytes as built; text mode on Windows would turn each line feed byte
    // into two and shift the fields after it.
    platform::FileOwner file(platform::OpenFile(partial.c_str(), "wb"));
    if (!file)
        return Fail(kCommand, 1, "cannot create " + partial + ": " + strerror(errno));
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Both calls stand to the left of &&, so they run even after an earlier failure: the file is
    // always closed before it is moved or deleted. Buffered bytes may fail to reach the disk only
    // in fflush or on closing, so a full fwrite alone proves nothing.
    ok = fflush(file.get()) == 0 && ok;
    ok = platform::CloseFile(file) == 0 && ok;
    if (!ok) {
        error = "cannot write " + partial + ": " + strerror(errno);
    } else if (platform::MoveReplace(partial.c_str(), out.c_str()) != 0) {
        error = "cannot move " + partial + " to " + out + ": " + strerror(errno);
        ok = false;
    }
    if (!ok) {
        // The message was built beforehand because deleting may change errno, which would then
        // name the wrong cause.
        platform::DeleteFilePath(partial.c_str());
        return Fail(kCommand, 1, error);
    }
    return 0;
}
