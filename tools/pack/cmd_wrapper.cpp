// brimvale-pack wrapper: assembles a wrapper from a launcher, the GU's files, an optional JRE
// archive, optional App records and the dynamic parameters.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "platform.h"
#include "wrapper_format.h"

namespace {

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
    "         [--param-file NAME=FILE ...]\n"
    "       brimvale-pack wrapper --bare --launcher LAUNCHER --out SETUP --app-name NAME [...]\n"
    "\n"
    "Writes LAUNCHER, then the wrapper tail (static fields; records nativesplash.png, cacerts,\n"
    "Brimvale-Brimvale-V-archive.p2.l2, Brimvale-Brimvale-version.txt; then the JRE archive as\n"
    "Brimvale-<jre_name>-V-archive.p2.l2; then the two App records under their file names), then\n"
    "the params block with the --param and --param-file pairs in the order given (a --param-file\n"
    "value is the file's whole content). The install type defaults to\n"
    "perm_user; other fields default to empty. With --bare the tail carries no GU version and no\n"
    "records: a launcher that can only start an installation that is already there.\n";

int Fail(const std::string& message) {
    fprintf(stderr, "brimvale-pack: wrapper: %s\n", message.c_str());
    return 1;
}

bool IsDecimal(const std::string& text) {
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (!isdigit(c))
            return false;
    return true;
}

// Names and versions become parts of folder names ("Brimvale-<name>-<version>-complete"), which
// the launcher splits at "-", and of URLs.
bool IsPlainName(const std::string& text) {
    return text.find_first_of("-\\/:") == std::string::npos && text != "." && text != "..";
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadTextFile(const std::string& path, std::string* text) {
    FILE* file = platform::OpenFile(path.c_str(), "rb");
    if (!file)
        return false;
    char chunk[4096];
    size_t n;
    text->clear();
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        text->append(chunk, n);
    fclose(file);
    return true;
}

bool Readable(const std::string& path) {
    FILE* file = platform::OpenFile(path.c_str(), "rb");
    if (!file)
        return false;
    fclose(file);
    return true;
}

}  // namespace

int RunWrapper(int argc, char** argv) {
    WrapperPlan plan;
    std::string guArchive, guVersionFile, splash, cacerts, jreArchive, publicKeyFile;
    std::vector<std::string> appRecords;
    bool bare = false;
    plan.fields[kInstallType] = "perm_user";

    struct TextOption {
        const char* name;
        std::string* target;
    };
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
        if (option == "--help" || option == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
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
        if (i + 1 >= argc)
            return Fail("option " + option + " needs a value (or is unknown)");
        std::string value = argv[++i];
        if (option == "--param") {
            size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0)
                return Fail("--param takes NAME=VALUE, got '" + value + "'");
            plan.params.emplace_back(value.substr(0, equals), value.substr(equals + 1));
            continue;
        }
        if (option == "--param-file") {
            // For values too long for a command line (a Base64 splash image, say).
            size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0)
                return Fail("--param-file takes NAME=FILE, got '" + value + "'");
            std::string content;
            std::string file = value.substr(equals + 1);
            if (!ReadTextFile(file, &content))
                return Fail("cannot read " + file);
            if (content.find('\0') != std::string::npos)
                return Fail("--param-file " + file +
                            " holds a NUL byte, which would end the value");
            plan.params.emplace_back(value.substr(0, equals), content);
            continue;
        }
        if (option == "--app-record") {
            appRecords.push_back(value);
            continue;
        }
        bool known = false;
        for (const TextOption& text : kText) {
            if (option == text.name) {
                *text.target = value;
                known = true;
            }
        }
        if (!known)
            return Fail("unknown option " + option);
    }

    struct Required {
        const char* name;
        const std::string& value;
    };
    const Required kRequired[] = {
        {"--launcher", plan.launcherFile},     {"--out", plan.outFile},
        {"--app-name", plan.fields[kAppName]}, {"--gu-version", plan.fields[kGuVersion]},
        {"--gu-archive", guArchive},           {"--gu-version-file", guVersionFile}};
    for (const Required& r : kRequired) {
        const bool guPart = &r.value == &plan.fields[kGuVersion] || &r.value == &guArchive ||
                            &r.value == &guVersionFile;
        if (bare && guPart) {
            if (!r.value.empty())
                return Fail(std::string("--bare takes no ") + r.name);
            continue;
        }
        if (r.value.empty())
            return Fail(std::string(r.name) + " is required");
    }
    if (bare && (!jreArchive.empty() || !appRecords.empty() || !splash.empty() || !cacerts.empty()))
        return Fail("--bare carries no records (no JRE, App, splash or cacerts)");

    const std::string& installType = plan.fields[kInstallType];
    if (installType != "perm_user" && installType != "perm_all" && installType != "temp_user")
        return Fail("--install-type must be perm_user, perm_all or temp_user, not '" + installType +
                    "'");
    if (!IsPlainName(plan.fields[kAppName]))
        return Fail("--app-name '" + plan.fields[kAppName] +
                    "' must not hold -, \\, / or : (it names folders the launcher splits at -)");
    const struct {
        const char* name;
        TailField field;
    } kVersions[] = {{"--gu-version", kGuVersion},
                     {"--jre-version", kJreVersion},
                     {"--app-version", kAppVersion}};
    for (const auto& v : kVersions) {
        const std::string& text = plan.fields[v.field];
        if (!text.empty() && !IsDecimal(text))
            return Fail(std::string(v.name) + " '" + text +
                        "' must be a decimal number, e.g. 00087439251");
    }
    if (plan.fields[kJreVersion].empty() != jreArchive.empty())
        return Fail("--jre-version and --jre-archive go together");
    if (plan.fields[kAppVersion].empty() != appRecords.empty())
        return Fail("--app-version and --app-record go together");
    if (!appRecords.empty() && appRecords.size() != kAppGroupRecords)
        return Fail("the App group takes exactly two --app-record files, got " +
                    std::to_string(appRecords.size()));

    std::string jreName;
    bool haveJreName = false;
    for (const auto& param : plan.params) {
        if (param.first == "jre_name") {
            jreName = param.second;
            haveJreName = true;
        }
    }
    if (haveJreName && !IsPlainName(jreName))
        return Fail("jre_name '" + jreName +
                    "' must not hold -, \\, / or : (it names the JRE's folders)");

    if (!publicKeyFile.empty()) {
        std::string key;
        if (!ReadTextFile(publicKeyFile, &key))
            return Fail("cannot read --public-key " + publicKeyFile);
        while (!key.empty() && isspace(static_cast<unsigned char>(key.back())))
            key.pop_back();
        while (!key.empty() && isspace(static_cast<unsigned char>(key.front())))
            key.erase(0, 1);
        for (unsigned char c : key)
            if (!isxdigit(c))
                return Fail("--public-key " + publicKeyFile + " must hold hexadecimal text only");
        plan.fields[kSignaturePublicKey] = key;
    }

    // Every input must be there before anything is written.
    std::vector<std::string> inputs = {plan.launcherFile};
    if (!bare) {
        inputs.push_back(guArchive);
        inputs.push_back(guVersionFile);
    }
    for (const std::string* optional : {&splash, &cacerts, &jreArchive})
        if (!optional->empty())
            inputs.push_back(*optional);
    for (const std::string& record : appRecords)
        inputs.push_back(record);
    for (const std::string& input : inputs)
        if (!Readable(input))
            return Fail("cannot read " + input);

    if (!bare) {
        plan.records.push_back({kSplashRecordPath, splash});
        plan.records.push_back({kCacertsRecordPath, cacerts});
        plan.records.push_back({GuArchiveRecordPath(plan.fields[kGuVersion]), guArchive});
        plan.records.push_back({kGuVersionRecordPath, guVersionFile});
    }
    if (!jreArchive.empty()) {
        if (!haveJreName)
            fprintf(stderr,
                    "brimvale-pack: wrapper: warning: no --param jre_name=NAME; the launcher will "
                    "name the JRE's folder with an empty name\n");
        plan.records.push_back(
            {JreArchiveRecordPath(jreName, plan.fields[kJreVersion]), jreArchive});
    }
    for (const std::string& record : appRecords)
        plan.records.push_back({BaseName(record), record});

    if (plan.fields[kUpdateUrl] == "D") {
        bool haveDynamic = false;
        for (const auto& param : plan.params)
            haveDynamic |= param.first == "update_url";
        if (!haveDynamic)
            fprintf(
                stderr,
                "brimvale-pack: wrapper: warning: --update-url D without --param update_url=URL "
                "leaves the launcher without an update URL\n");
    }

    std::string error;
    if (!WriteWrapper(plan, &error))
        return Fail(error);
    return 0;
}
