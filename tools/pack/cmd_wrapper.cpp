// brimvale-pack wrapper: assembles a wrapper from a launcher, the GU's files, an optional JRE
// archive, optional App records and the dynamic parameters.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "name_rules.h"
#include "platform.h"
#include "wrapper_format.h"

namespace {

// Fills a WrapperPlan from the command line, checks it and hands it to WriteWrapper. Option values
// go through a table of pointers straight into the plan's fields and a few local strings, which
// the later checks read again. Checks on options, names, versions, key and input files all come
// before the records are listed and the output is written. The order in which records are added to
// the plan is the order of the groups in the tail, so it must be kept.
const char kUsage[] =
    "usage: brimvale-pack wrapper --launcher LAUNCHER --out SETUP --app-name NAME\n"
    "         --gu-version V --gu-archive FILE.p2.l2 --gu-version-file FILE\n"
    "         [--splash PNG] [--cacerts FILE]\n"
    "         [--jre-version V --jre-archive FILE.p2.l2]\n"
    "         [--app-version V --app-record FILE --app-record FILE]\n"
    "         [--public-key HEXFILE] [--install-type perm_user|perm_all|temp_user]\n"
    "         [--silent-param /S] [--repair-param /REPAIR] [--reinstall-param /REINSTALL]\n"
    "         [--required-java 8] [--update-url URL|D] [--skip-system-jre]\n"
    "         [--min-splash-ms 700] [--can-override-splash] [--param NAME=VALUE ...]\n"
    "         [--param-file NAME=FILE ...] [--no-params] [--quiet]\n"
    "       brimvale-pack wrapper --bare --launcher LAUNCHER --out SETUP --app-name NAME [...]\n"
    "\n"
    "Writes LAUNCHER, then the wrapper tail (static fields; records nativesplash.png, cacerts,\n"
    "Brimvale-Brimvale-V-archive.p2.l2, Brimvale-Brimvale-version.txt; then the JRE archive as\n"
    "Brimvale-<jre_name>-V-archive.p2.l2; then the two App records under their file names), then\n"
    "the params block with the --param and --param-file pairs in the order given (a --param-file\n"
    "value is the file's whole content). The install type defaults to\n"
    "perm_user; other fields default to empty. With --bare the tail carries no GU version and no\n"
    "records: a launcher that can only start an installation that is already there.\n"
    "The App Name and jre_name name folders: at most 64 characters (UTF-16 code units) each,\n"
    "and neither may be Brimvale (the GU's) or the other one, in any case.\n"
    "  --no-params   write no params block: the form to sign with 'osslsigncode sign', after\n"
    "                which 'brimvale-pack params' puts the block into the signature (a block\n"
    "                in the signed part would be read instead, and could not change)\n"
    "  --quiet       no progress line and no summary\n"
    "Exit status: 0 when SETUP was written, 1 on an error (SETUP not written), 2 for a usage\n"
    "error.\n";

const CommandText kCommand = {"wrapper", kUsage, nullptr};

// The text stays text, so leading zeros survive. Bytes go in as unsigned char because isdigit is
// undefined for negative values.
bool IsDecimal(const std::string& text) {
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (!isdigit(c))
            return false;
    return true;
}

// Accepts both kinds of slash on every platform: "out/app\a.txt" gives "a.txt". A path without a
// slash comes back whole.
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int RunWrapper(int argc, char** argv) {
    WrapperPlan plan;
    std::string guArchive, guVersionFile, splash, cacerts, jreArchive, publicKeyFile;
    std::vector<std::string> appRecords;
    bool bare = false;
    bool quiet = false;
    // Set before the options are read so that --install-type can replace it.
    plan.fields[kInstallType] = "perm_user";

    struct TextOption {
        const char* name;
        std::string* target;
    };
    // The entries point into `plan` and at the locals above, so these must stay where they are
    // until parsing is over. A new option with a single text value needs only a line here and in
    // the usage.
    const TextOption kText[] = {
        {"--launcher", &plan.launcherFile},
        {"--out", &plan.outFile},
        {"--app-name", &plan.fields[kAppName]},
        {"--gu-version", &plan.fields[kGuVersion]},
        {"--gu-archive", &guArchive},
        {"--gu-version-file", &guVersionFile},
        {"--splash", &splash},
        {"--cacerts", &cacerts},
        {"--jre-version", &plan.fields[kJreVersion]},
        {"--jre-archive", &jreArchive},
        {"--app-version", &plan.fields[kAppVersion]},
        {"--public-key", &publicKeyFile},
        {"--install-type", &plan.fields[kInstallType]},
        {"--silent-param", &plan.fields[kSilentParameter]},
        {"--repair-param", &plan.fields[kRepairParameter]},
        {"--reinstall-param", &plan.fields[kReinstallParameter]},
        {"--required-java", &plan.fields[kRequiredJavaVersion]},
        {"--update-url", &plan.fields[kUpdateUrl]},
        {"--min-splash-ms", &plan.fields[kMinSplashMs]},
    };

    for (int i = 0; i < argc; ++i) {
        std::string option = argv[i];
        if (ShowHelp(kCommand, option))
            return 0;
        // The options without a value are dealt with first, because everything after them takes
        // the next argument.
        if (option == "--skip-system-jre") {
            plan.fields[kSkipSystemJre] = "1";
            continue;
        }
        if (option == "--bare") {
            bare = true;
            continue;
        }
        if (option == "--can-override-splash") {
            plan.fields[kCanOverrideSplash] = "1";
            continue;
        }
        if (option == "--no-params") {
            // Only noted here; the conflict with --param is checked after the loop, so the order
            // of the options does not matter.
            plan.writeParams = false;
            continue;
        }
        if (option == "--quiet" || option == "-q") {
            quiet = true;
            continue;
        }
        // Whether the option exists is settled before its value is looked for, so a misspelt last
        // option is called unknown and not said to lack a value. Stray operands end up in the same
        // message, as this command takes none.
        bool known = option == "--param" || option == "--param-file" || option == "--app-record";
        for (const TextOption& text : kText)
            known |= option == text.name;
        if (!known)
            return Fail(kCommand, 2, "unknown option '" + option + "'");
        if (i + 1 >= argc)
            return Fail(kCommand, 2, option + " needs a value");
        // Taken as it is, even with a leading dash, so a parameter value such as -s can be passed
        // on.
        std::string value = argv[++i];
        if (option == "--param" || option == "--param-file") {
            std::string error;
            // A nonzero result is the exit status itself.
            if (int status = AddParamOption(option, value, &plan.params, &error))
                return Fail(kCommand, status, error);
            continue;
        }
        if (option == "--app-record") {
            // Collected in order; the number of files is checked once all options are read.
            appRecords.push_back(value);
            continue;
        }
        // An option given twice keeps its last value.
        for (const TextOption& text : kText)
            if (option == text.name)
                *text.target = value;
    }

    // `value` is a reference on purpose: the loop below recognises the GU entries by address.
    struct Required {
        const char* name;
        const std::string& value;
    };
    const Required kRequired[] = {
        {"--launcher", plan.launcherFile},     {"--out", plan.outFile},
        {"--app-name", plan.fields[kAppName]}, {"--gu-version", plan.fields[kGuVersion]},
        {"--gu-archive", guArchive},           {"--gu-version-file", guVersionFile}};
    for (const Required& r : kRequired) {
        // Addresses are compared and not contents, since options left out are all equal empty
        // strings.
        const bool guPart = &r.value == &plan.fields[kGuVersion] || &r.value == &guArchive ||
                            &r.value == &guVersionFile;
        if (bare && guPart) {
            // With --bare a GU option is an error rather than ignored, so nobody takes the files
            // for included.
            if (!r.value.empty())
                return Fail(kCommand, 2, std::string("--bare takes no ") + r.name);
            continue;
        }
        if (r.value.empty())
            return Fail(kCommand, 2, std::string(r.name) + " is required");
    }
    if (bare && (!jreArchive.empty() || !appRecords.empty() || !splash.empty() || !cacerts.empty()))
        return Fail(kCommand, 2, "--bare carries no records (no JRE, App, splash or cacerts)");

    const std::string& installType = plan.fields[kInstallType];
    // Catches an explicitly empty value too, which would have replaced the default.
    if (installType != "perm_user" && installType != "perm_all" && installType != "temp_user")
        return Fail(
            kCommand, 2,
            "--install-type must be perm_user, perm_all or temp_user, not '" + installType + "'");
    // Tested before the general name check because that message quotes the name, and the character
    // at fault would not show in it.
    if (FormatCharacterIn(plan.fields[kAppName].c_str()))
        return Fail(kCommand, 1,
                    "--app-name holds an invisible formatting character (a right-to-left "
                    "override, a zero-width space or the like) that would make it read as "
                    "another name");
    if (!IsPlainName(plan.fields[kAppName]) || !IsSafeAppName(plan.fields[kAppName].c_str()))
        return Fail(
            kCommand, 1,
            "--app-name '" + plan.fields[kAppName] +
                "' must not hold -, \\, /, :, * ? \" < > |, control characters or a device name, "
                "nor begin or end with a space or dot, nor hold a character outside Unicode's "
                "basic plane such as an emoji (it names folders the launcher splits at -, and "
                "Java loads classes from below them)");
    std::string nameProblem = NameLengthProblem("--app-name", plan.fields[kAppName]);
    if (!nameProblem.empty())
        return Fail(kCommand, 1, nameProblem);
    const struct {
        const char* name;
        TailField field;
    } kVersions[] = {{"--gu-version", kGuVersion},
                     {"--jre-version", kJreVersion},
                     {"--app-version", kAppVersion}};
    // An empty version means that the option was not given. A missing --gu-version was already
    // refused above, unless --bare was given.
    for (const auto& v : kVersions) {
        const std::string& text = plan.fields[v.field];
        if (!text.empty() && !IsDecimal(text))
            return Fail(
                kCommand, 1,
                std::string(v.name) + " '" + text + "' must be a decimal number, e.g. 00087439251");
    }
    // True when exactly one of the two is given: a version without an archive, or an archive
    // without a version.
    if (plan.fields[kJreVersion].empty() != jreArchive.empty())
        return Fail(kCommand, 2, "--jre-version and --jre-archive go together");
    if (plan.fields[kAppVersion].empty() != appRecords.empty())
        return Fail(kCommand, 2, "--app-version and --app-record go together");
    // No App record at all is fine; one or three are not.
    if (!appRecords.empty() && appRecords.size() != kAppGroupRecords)
        return Fail(kCommand, 2,
                    "the App group takes exactly two --app-record files, got " +
                        std::to_string(appRecords.size()));
    if (!plan.writeParams && !plan.params.empty())
        return Fail(kCommand, 2,
                    "--no-params and --param/--param-file exclude each other (give the "
                    "params to 'brimvale-pack params' after signing)");

    // The last jre_name wins, as it does in the launcher. It goes into the JRE's record path
    // below, which has to agree with the name the launcher reads from the block.
    std::string jreName;
    // Tells a jre_name that was given as empty from one that was not given.
    bool haveJreName = false;
    for (const auto& param : plan.params) {
        if (param.first == "jre_name") {
            jreName = param.second;
            haveJreName = true;
        }
    }
    if (haveJreName && !IsSafeJreName(jreName.c_str()))
        return Fail(
            kCommand, 1,
            "jre_name '" + jreName +
                "' must hold only letters, digits, ., _ and + (it names the JRE's folders and "
                "its download)");
    // nameProblem is empty at this point, as a problem with the App Name has already returned.
    if (haveJreName)
        nameProblem = NameLengthProblem("jre_name", jreName);
    // Runs without a jre_name as well, because the App Name must also differ from the GU's own
    // name.
    if (nameProblem.empty())
        nameProblem = NameClashProblem("--app-name", plan.fields[kAppName], jreName);
    if (!nameProblem.empty())
        return Fail(kCommand, 1, nameProblem);

    if (!publicKeyFile.empty()) {
        std::string key;
        if (!ReadWholeFile(publicKeyFile, &key))
            return Fail(kCommand, 1, "cannot read --public-key " + publicKeyFile);
        // Whitespace is removed at both ends, such as the line break that ends a text file.
        // Whitespace within the key still fails the digit check below.
        while (!key.empty() && isspace(static_cast<unsigned char>(key.back())))
            key.pop_back();
        while (!key.empty() && isspace(static_cast<unsigned char>(key.front())))
            key.erase(0, 1);
        for (unsigned char c : key)
            if (!isxdigit(c))
                return Fail(kCommand, 1,
                            "--public-key " + publicKeyFile + " must hold hexadecimal text only");
        // Kept as hexadecimal text in the field, not decoded.
        plan.fields[kSignaturePublicKey] = key;
    }

    // Every input must be there before anything is written.
    std::vector<std::string> inputs = {plan.launcherFile};
    if (!bare) {
        inputs.push_back(guArchive);
        inputs.push_back(guVersionFile);
    }
    // An empty path stands for an option that was not used, and looking for that file would fail.
    for (const std::string* optional : {&splash, &cacerts, &jreArchive})
        if (!optional->empty())
            inputs.push_back(*optional);
    for (const std::string& record : appRecords)
        inputs.push_back(record);
    // `inputs` serves twice: here for the check, and further down for the byte total of the
    // progress line.
    for (const std::string& input : inputs) {
        std::string problem = InputProblem(input);
        if (!problem.empty())
            return Fail(kCommand, 1, problem);
    }

    // Splash and cacerts get their records even when no file was given, with an empty source path,
    // so the GU archive and the version file stay third and fourth.
    if (!bare) {
        plan.records.push_back({kSplashRecordPath, splash});
        plan.records.push_back({kCacertsRecordPath, cacerts});
        plan.records.push_back({GuArchiveRecordPath(plan.fields[kGuVersion]), guArchive});
        plan.records.push_back({kGuVersionRecordPath, guVersionFile});
    }
    if (!jreArchive.empty()) {
        // Silent with --no-params, where the name can still come with the block that is added
        // after signing.
        if (!haveJreName && plan.writeParams)
            fprintf(stderr,
                    "brimvale-pack: wrapper: warning: no --param jre_name=NAME; the launcher will "
                    "name the JRE's folder with an empty name\n");
        plan.records.push_back(
            {JreArchiveRecordPath(jreName, plan.fields[kJreVersion]), jreArchive});
    }
    // The record path is the bare file name; the folders of the path on the command line are left
    // out.
    for (const std::string& record : appRecords)
        plan.records.push_back({BaseName(record), record});

    // "D" makes the launcher look for the URL in the params block. With --no-params the pair can
    // follow later, so there is nothing to warn about yet.
    if (plan.fields[kUpdateUrl] == "D" && plan.writeParams) {
        bool haveDynamic = false;
        for (const auto& param : plan.params)
            haveDynamic |= param.first == "update_url";
        if (!haveDynamic)
            fprintf(
                stderr,
                "brimvale-pack: wrapper: warning: --update-url D without --param update_url=URL "
                "leaves the launcher without an update URL\n");
    }

    // Used only for the progress line and the summary, so a size that cannot be read counts as 0
    // and does not stop the work.
    uint64_t bytesIn = 0;
    int files = 0;
    for (const std::string& input : inputs) {
        std::error_code ec;
        uintmax_t size = std::filesystem::file_size(input, ec);
        bytesIn += ec ? 0 : static_cast<uint64_t>(size);
        ++files;
    }
    Progress progress;
    Progress_start(&progress, "brimvale-pack wrapper", bytesIn, quiet);
    // Holds a reference to `progress`, which must therefore outlive the WriteWrapper call.
    plan.onWritten = [&progress](size_t n) { Progress_add(&progress, n); };
    std::string error;
    bool written = WriteWrapper(plan, &error);
    // Ended before the result is examined, so that an error message does not run into the progress
    // line.
    Progress_end(&progress);
    if (!written)
        return Fail(kCommand, 1, error);
    if (!quiet) {
        std::error_code ec;
        // Asks the finished file for its size; if that fails the summary shows 0, but the command
        // still succeeds.
        uintmax_t bytesOut = std::filesystem::file_size(plan.outFile, ec);
        std::string params =
            plan.writeParams
                ? "params block with " + std::to_string(plan.params.size()) + " pairs appended"
                : "no params block (sign it, then add them with 'brimvale-pack params')";
        printf("wrote %s: %zu records, %s; %s\n", plan.outFile.c_str(), plan.records.size(),
               params.c_str(),
               SummaryFigures(files, bytesIn, ec ? 0 : static_cast<uint64_t>(bytesOut),
                              Progress_elapsedMs(progress))
                   .c_str());
    }
    return 0;
}
