#include "build_project.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>

#include "archive_file.h"
#include "cli.h"
#include "cmd_params.h"
#include "commands.h"
#include "launch_file.h"
#include "launcher_check.h"
#include "platform.h"
#include "run_program.h"
#include "tree_walker.h"
#include "wrapper_format.h"

namespace fs = std::filesystem;

namespace {

// The launcher's command-line words for a silent install, a repair and a reinstall.
constexpr const char* kSilentWord = "/S";
constexpr const char* kRepairWord = "/REPAIR";
constexpr const char* kReinstallWord = "/REINSTALL";
constexpr const char* kLaunchFileName = "BrimvaleLaunch";

struct Platform {
    int index;                // 0 Windows, 1 Linux
    const char* name;         // "windows", "linux"
    const char* title;        // for messages
    const char* setupSuffix;  // ".exe" or ""
    const std::string* launcher;
    const std::string* utils;
    const ProjectRuntime* runtime;
};

// Digests in the report are lower-case hexadecimal, as sha256sum prints them.
std::string LowerHex(const unsigned char* bytes, unsigned int length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

std::string Sha256Hex(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!in || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        *error = "cannot read " + path;
        return "";
    }
    std::vector<char> chunk(1 << 16);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
        EVP_DigestUpdate(context.get(), chunk.data(), static_cast<size_t>(in.gcount()));
    if (in.bad()) {
        *error = "cannot read " + path;
        return "";
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return LowerHex(digest, length);
}

bool WriteBytes(const fs::path& path, const std::string& bytes, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
        !out.flush()) {
        *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

bool CopyFile(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec)
        *error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return !ec;
}

uint64_t FileSize(const fs::path& path) {
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

uint64_t EntryBytes(const std::vector<ArchiveEntry>& entries) {
    uint64_t total = 0;
    for (const ArchiveEntry& e : entries)
        total += e.sourcePath.empty() ? 0 : FileSize(e.sourcePath);
    return total;
}

// The runtime's list of classes for its class-data archive, which the launcher makes with
// "-Xshare:dump" after installing the runtime. The JDK's own list leaves out these classes, which
// the kit's default GU loads on its way to the App; parsed from the runtime's modules they cost
// every start about a millisecond, taken from the archive almost nothing. Other JDK versions
// name a class differently or already list it: the dump passes over a name it cannot find.
constexpr const char* kRuntimeClassListPath = "lib/classlist";
constexpr const char* kGuStartClasses[] = {
    "java/io/FileNotFoundException",
    "java/io/FileOutputStream$1",
    "java/io/IOException",
    "java/lang/InterruptedException",
    "java/lang/SecurityException",
    "java/lang/UnsatisfiedLinkError",
    "java/lang/reflect/InvocationTargetException",
    "java/net/MalformedURLException",
    "java/net/URLClassLoader",
    "java/net/URLClassLoader$1",
    "java/nio/charset/CharacterCodingException",
    "java/nio/file/AtomicMoveNotSupportedException",
    "java/nio/file/FileAlreadyExistsException",
    "java/nio/file/FileSystemException",
    "java/nio/file/NoSuchFileException",
    "java/util/AbstractList$Itr",
    "java/util/AbstractList$ListItr",
    "java/util/AbstractList$RandomAccessSubList",
    "java/util/AbstractList$SubList",
    "java/util/AbstractList$SubList$1",
    "java/util/ArrayList$ListItr",
};

// `list` (a runtime's class list) with the names of kGuStartClasses it lacks, before its first
// "@" line (the JDK's lambda entries close the list).
std::string WithGuStartClasses(const std::string& list) {
    std::set<std::string> listed;  // a line's first word: the class name
    size_t insert = std::string::npos;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos)
            end = list.size();
        if (list[at] == '@' && insert == std::string::npos)
            insert = at;
        listed.insert(list.substr(at, list.find_first_of(" \r\n", at) - at));
        at = end + 1;
    }
    std::string result = list.substr(0, insert);
    if (!result.empty() && result.back() != '\n')
        result += '\n';
    for (const char* name : kGuStartClasses)
        if (!listed.count(name))
            result += std::string(name) + "\n";
    return insert == std::string::npos ? result : result + list.substr(insert);
}

// Adds a file record and keeps the list in the writer's order (byte-wise by path, a folder before
// what it holds). Used for the few files of a flat folder.
void AddFileEntry(std::vector<ArchiveEntry>* entries, const std::string& recordPath,
                  const std::string& sourcePath) {
    entries->push_back({kRecordFile, recordPath, sourcePath});
    std::sort(entries->begin(), entries->end(), [](const ArchiveEntry& a, const ArchiveEntry& b) {
        return a.recordPath < b.recordPath;
    });
}

bool HasRecord(const std::vector<ArchiveEntry>& entries, const std::string& recordPath) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const ArchiveEntry& e) { return e.recordPath == recordPath; });
}

// What a JDK tool that failed said, for one line: its "Error:" lines when it wrote any (jlink
// follows them with a stack trace), else its last lines that are not part of a stack trace.
std::string ToolError(const std::string& said) {
    std::istringstream in(said);
    std::string errors, others;
    for (std::string line; std::getline(in, line);) {
        const size_t text = line.find_first_not_of(" \t");
        if (line.rfind("Error:", 0) == 0 || line.rfind("error:", 0) == 0)
            errors += line + "\n";
        else if (text != std::string::npos && line.compare(text, 3, "at ") != 0)
            others += line + "\n";
    }
    return LastLines(errors.empty() ? others : errors, 3);
}

// Whether the file holds a private key: PEM text anywhere in its first 64 KiB, or a small DER
// file that OpenSSL reads as one.
bool HoldsPrivateKey(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(64 << 10, '\0');
    in.read(&head[0], static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    for (size_t begin = head.find("-----BEGIN "); begin != std::string::npos;
         begin = head.find("-----BEGIN ", begin + 11)) {
        const size_t end = head.find("-----", begin + 11);
        if (end != std::string::npos &&
            head.substr(begin + 11, end - begin - 11).find("PRIVATE KEY") != std::string::npos)
            return true;  // "PRIVATE KEY", "RSA PRIVATE KEY", "ENCRYPTED PRIVATE KEY", ...
    }
    if (head.size() < 2 || head.size() >= (16u << 10) || static_cast<uint8_t>(head[0]) != 0x30)
        return false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(head.data());
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &bytes, static_cast<long>(head.size()));
    EVP_PKEY_free(key);
    ERR_clear_error();
    return key != nullptr;
}

// The jdeps to ask which modules the App's jars need: the JDK that jlinks a runtime, else
// JAVA_HOME's, else the first on PATH, else the system's default JDK; "" when there is none.
std::string FindJdeps(const Project& project) {
    std::vector<fs::path> candidates;
    for (const ProjectRuntime* r : {&project.linuxRuntime, &project.windowsRuntime})
        if (!r->jlinkJdk.empty())
            candidates.push_back(fs::path(r->jlinkJdk) / "bin" / "jdeps");
    if (const char* home = getenv("JAVA_HOME"))
        candidates.push_back(fs::path(home) / "bin" / "jdeps");
    if (const char* path = getenv("PATH")) {
        std::istringstream folders(path);
        for (std::string folder; std::getline(folders, folder, ':');)
            if (!folder.empty())
                candidates.push_back(fs::path(folder) / "jdeps");
    }
    candidates.push_back("/usr/lib/jvm/default-java/bin/jdeps");
    std::error_code ec;
    for (const fs::path& c : candidates)
        if (fs::is_regular_file(c, ec))
            return c.string();
    return std::string();
}

// A digest of a runtime's file tree as the user's machine gets it: every record's path, and each
// file's size and SHA-256, in the archive's order. Two builds of the same runtime agree on it
// whatever the compression did.
bool TreeDigest(const std::vector<ArchiveEntry>& entries, std::string* digest, std::string* error) {
    std::string listing;
    for (const ArchiveEntry& e : entries) {
        listing += e.recordPath;
        listing += '\0';
        if (!e.sourcePath.empty()) {
            const std::string sha = Sha256Hex(e.sourcePath, error);
            if (sha.empty())
                return false;
            listing += std::to_string(FileSize(e.sourcePath)) + " " + sha;
        }
        listing += '\n';
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(listing.data(), listing.size(), bytes, &length, EVP_sha256(), nullptr);
    *digest = LowerHex(bytes, length);
    return true;
}

// The text of `key` in a report's object; "" when it is missing or not a text (a report may have
// been written by hand, and nothing in it may end the build).
std::string JsonText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The runtimes a previous build recorded in `reportPath`; none when it has no report.
std::vector<BuiltRuntime> PreviousRuntimes(const fs::path& reportPath) {
    std::vector<BuiltRuntime> runtimes;
    std::ifstream in(reportPath, std::ios::binary);
    if (!in)
        return runtimes;
    const nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
    if (report.is_discarded() || !report.is_object() || !report.contains("runtimes") ||
        !report["runtimes"].is_array())
        return runtimes;
    for (const nlohmann::json& r : report["runtimes"]) {
        if (!r.is_object())
            continue;
        BuiltRuntime runtime;
        runtime.platform = JsonText(r, "platform");
        runtime.name = JsonText(r, "name");
        runtime.version = JsonText(r, "version");
        runtime.treeSha256 = JsonText(r, "tree_sha256");
        runtimes.push_back(runtime);
    }
    return runtimes;
}

class Builder {
public:
    Builder(const Project& project, const SetupParts& parts, const BuildOptions& options,
            BuildResult* result)
        : project_(project), parts_(parts), options_(options), result_(result) {}

    bool Run(std::string* error);

private:
    bool Fail(const std::string& message) {
        error_ = message;
        return false;
    }
    void Progress(const std::string& step, uint64_t done, uint64_t total) {
        if (options_.onProgress)
            options_.onProgress(step, done, total);
    }
    // False, with the error, once a stop was asked for: every step starts by asking.
    bool GoOn() {
        return !(options_.stopRequested && options_.stopRequested()) ||
               Fail("stopped before it was done; the output is as it was");
    }
    // Writes an archive of `entries` to `out` (under the staging folder), signed.
    bool Archive(const std::string& step, const std::vector<ArchiveEntry>& entries,
                 const fs::path& out);
    bool LaunchFile(const LaunchFileContents& contents, const fs::path& out);
    bool MakeGu(const Platform& platform);
    bool MakeApp();
    bool MakeRuntime(const Platform& platform, fs::path* folder);
    bool ExtendClassList(const Platform& platform, std::vector<ArchiveEntry>* entries);
    bool MakeSetup(const Platform& platform, bool withRuntime, const std::string& name,
                   const std::string& note);
    bool Publish(const Platform& platform);
    bool SignSetup(const fs::path& unsignedSetup, const ParamPairs& params, const fs::path& out);
    bool CheckAsLauncher(const fs::path& setup);
    bool CheckInputsOutside(const fs::path& out);
    std::vector<std::string> PreviousOutput() const;
    bool PutInPlace();
    bool CheckShippable(const std::string& key, const fs::path& root,
                        const std::vector<ArchiveEntry>& entries);
    bool CheckModules(const Platform& platform, const fs::path& runtimeFolder);
    bool CheckRuntimeTree(const Platform& platform, const std::vector<ArchiveEntry>& entries);
    bool Record(const fs::path& path, const std::string& kind, const std::string& platform,
                std::vector<std::string> carries = {}, const std::string& note = "");
    std::string UpdateUrl(const Platform& platform) const;

    const Project& project_;
    const SetupParts& parts_;
    const BuildOptions& options_;
    BuildResult* result_;
    std::string error_;
    PrivateKeyPtr key_;
    std::string publicKeyHex_;
    fs::path out_, stage_, work_;
    // Per platform (0 Windows, 1 Linux): the GU's archive; the runtime's archive, when made.
    fs::path guArchive_[2], runtimeArchive_[2];
    fs::path guVersionFile_, appArchive_, appVersionFile_;
    // What jdeps says the App's jars need, asked once for both platforms.
    bool modulesAsked_ = false;
    std::vector<std::string> appModules_;
    std::vector<BuiltRuntime> previousRuntimes_;
};

std::string AppArchiveName(const Project& project) {
    return "Brimvale-" + project.appName + "-" + project.version.text + "-archive.p2.l2";
}
std::string AppVersionName(const Project& project) {
    return "Brimvale-" + project.appName + "-version.txt";
}

bool Builder::Archive(const std::string& step, const std::vector<ArchiveEntry>& entries,
                      const fs::path& out) {
    if (!GoOn())
        return false;
    const uint64_t total = EntryBytes(entries);
    uint64_t done = 0;
    Progress(step, 0, total);
    ArchiveCounts counts;
    std::string why;
    // The record stream counts names and headers too; progress counts content up to the total.
    bool written = WriteArchiveFile(
        entries, out.string(), key_.get(), options_.format, options_.threads,
        [&](size_t n) {
            done = std::min(total, done + n);
            Progress(step, done, total);
        },
        &counts, &why);
    if (!written)
        return Fail(step + ": " + why);
    Progress(step, total, total);
    return true;
}

bool Builder::LaunchFile(const LaunchFileContents& contents, const fs::path& out) {
    std::string bytes, why;
    if (!WriteLaunchFile(contents, &bytes, &why))
        return Fail("the launch file " + out.filename().string() + " cannot hold it: " + why);
    return WriteBytes(out, bytes, &error_);
}

bool Builder::MakeGu(const Platform& platform) {
    if (!GoOn())
        return false;
    const int index = platform.index;
    const fs::path folder = work_ / (std::string("gu-") + platform.name);
    std::error_code ec;
    fs::create_directories(folder, ec);
    LaunchFileContents launch;
    launch.version = 6;
    launch.appName = project_.appName;
    launch.jvmMem = project_.gu.maxHeapMb;
    std::vector<ArchiveEntry> entries;
    if (project_.gu.kit) {
        launch.mainClass = kKitGuMainClass;
        launch.compatibilityClass = kKitCompatibilityClass;
        // The kit's check takes the lowest Java version the App runs on as its argument.
        launch.extraArguments.push_back(std::to_string(project_.requiredJava));
        launch.classPath.push_back("brimvale-kit.jar");
        AddFileEntry(&entries, "brimvale-kit.jar", parts_.kitJar);
        // Its classes, for the class-data archive the launcher makes for the GU's start.
        AddFileEntry(&entries, kGuClassListName, parts_.kitClassList);
    } else {
        launch.mainClass = project_.gu.mainClass;
        launch.compatibilityClass = project_.gu.compatibilityClass;
        for (const std::string& jar : project_.gu.jars) {
            const std::string name = fs::path(jar).filename().string();
            if (HasRecord(entries, name))
                return Fail("gu.jars: two jars are named " + name + " (the GU's folder is flat)");
            launch.classPath.push_back(name);
            AddFileEntry(&entries, name, jar);
        }
    }
    const std::string utilsName = fs::path(*platform.utils).filename().string();
    if (HasRecord(entries, utilsName) || HasRecord(entries, kLaunchFileName))
        return Fail(std::string("gu.jars: a jar may not be named ") + utilsName + " or " +
                    kLaunchFileName);
    AddFileEntry(&entries, utilsName, *platform.utils);
    const fs::path launchFile = folder / kLaunchFileName;
    if (!LaunchFile(launch, launchFile))
        return false;
    AddFileEntry(&entries, kLaunchFileName, launchFile.string());
    guArchive_[index] = work_ / (std::string("gu-") + platform.name + ".p2.l2");
    return Archive(std::string("archive the GU (") + platform.title + ")", entries,
                   guArchive_[index]);
}

bool Builder::MakeApp() {
    if (!GoOn())
        return false;
    LaunchFileContents launch;
    launch.version = 6;
    launch.appName = project_.appName;
    launch.mainClass = project_.mainClass;
    launch.extraArguments = project_.arguments;
    launch.appJvmOptions = project_.jvmOptions;
    std::vector<ArchiveEntry> entries;
    std::string why;
    if (!project_.appFolder.empty()) {
        // The whole folder goes along (resources, native libraries); its jars are the class path.
        if (!CollectTree(project_.appFolder, &entries, &why))
            return Fail("app.folder: " + why);
        if (!CheckShippable("app.folder", project_.appFolder, entries))
            return false;
        if (HasRecord(entries, kLaunchFileName))
            return Fail("app.folder: " + project_.appFolder + " holds a file named " +
                        kLaunchFileName + ", which build writes");
        for (const std::string& jar : project_.appJars)
            launch.classPath.push_back(fs::path(jar).filename().string());
    } else {
        for (const std::string& jar : project_.appJars) {
            const std::string name = fs::path(jar).filename().string();
            if (HasRecord(entries, name) || name == kLaunchFileName)
                return Fail("app.jars: two jars are named " + name + " (the App's folder is flat)");
            launch.classPath.push_back(name);
            AddFileEntry(&entries, name, jar);
        }
    }
    const fs::path launchFile = work_ / "app-BrimvaleLaunch";
    if (!LaunchFile(launch, launchFile))
        return false;
    AddFileEntry(&entries, kLaunchFileName, launchFile.string());
    appArchive_ = work_ / AppArchiveName(project_);
    appVersionFile_ = work_ / AppVersionName(project_);
    return Archive("archive the App", entries, appArchive_) &&
           WriteBytes(appVersionFile_, project_.version.text, &error_);
}

bool Builder::MakeRuntime(const Platform& platform, fs::path* folder) {
    if (!GoOn())
        return false;
    const ProjectRuntime& runtime = *platform.runtime;
    if (runtime.jlinkJdk.empty()) {
        *folder = runtime.folder;
        return true;
    }
    *folder = work_ / (std::string("runtime-") + platform.name);
    std::string modules;
    for (const std::string& m : runtime.modules)
        modules += (modules.empty() ? "" : ",") + m;
    const std::string jlink = (fs::path(runtime.jlinkJdk) / "bin" / "jlink").string();
    const std::string output = folder->string();
    Progress(std::string("jlink the ") + platform.title + " runtime", 0, 0);
    std::string said;
    const int status = RunProgram({jlink, "--add-modules", modules, "--output", folder->string(),
                                   "--strip-debug", "--no-header-files", "--no-man-pages"},
                                  &said);
    if (status != 0)
        return Fail("runtime." + std::string(platform.name) + ".jlink: " + jlink + " failed" +
                    (status > 0 ? " (status " + std::to_string(status) + ")" : "") + ": " +
                    ToolError(said));
    return true;
}

// Replaces the runtime's class list, when it has one, with a copy that also names the classes
// of the default GU's start (the runtime's own folder is left as it is).
bool Builder::ExtendClassList(const Platform& platform, std::vector<ArchiveEntry>* entries) {
    for (ArchiveEntry& entry : *entries) {
        if (entry.recordPath != kRuntimeClassListPath || entry.sourcePath.empty())
            continue;
        std::string list;
        if (!ReadWholeFile(entry.sourcePath, &list))
            return Fail("runtime." + std::string(platform.name) + ": cannot read " +
                        entry.sourcePath);
        const fs::path copy = work_ / (std::string("classlist-") + platform.name);
        if (!WriteBytes(copy, WithGuStartClasses(list), &error_))
            return false;
        entry.sourcePath = copy.string();
    }
    return true;
}

// OpenSSL's folder of engines, where the PKCS#11 engine lives.
std::string EnginesFolder() {
    std::string text = OpenSSL_version(OPENSSL_ENGINES_DIR);  // ENGINESDIR: "/usr/lib/..."
    const size_t open = text.find('"'), close = text.rfind('"');
    return open != std::string::npos && close > open ? text.substr(open + 1, close - open - 1)
                                                     : std::string();
}

// Signs with osslsigncode, then puts `params` into the signature as `brimvale-pack params` does.
// The token's PIN (or the key file's passphrase) comes from BRIMVALE_AUTHENTICODE_PASSWORD and
// reaches osslsigncode through a pipe, never its command line or a file.
bool Builder::SignSetup(const fs::path& unsignedSetup, const ParamPairs& params,
                        const fs::path& out) {
    const ProjectAuthenticode& a = project_.authenticode;
    const fs::path signed_ = work_ / (out.filename().string() + ".signed");
    std::vector<std::string> argv = {"osslsigncode", "sign", "-certs", a.certificate};
    if (a.pkcs11Uri.empty()) {
        argv.insert(argv.end(), {"-key", a.key});
    } else {
        argv.insert(argv.end(),
                    {"-pkcs11engine", (fs::path(EnginesFolder()) / "pkcs11.so").string()});
        if (!a.pkcs11Module.empty())
            argv.insert(argv.end(), {"-pkcs11module", a.pkcs11Module});
        argv.insert(argv.end(), {"-key", a.pkcs11Uri});
    }
    const char* password = getenv("BRIMVALE_AUTHENTICODE_PASSWORD");
    if (password)
        argv.insert(argv.end(), {"-readpass", "/dev/fd/3"});
    argv.insert(argv.end(), {"-n", project_.appName, "-h", "sha256", "-in", unsignedSetup.string(),
                             "-out", signed_.string()});
    Progress("sign " + out.filename().string(), 0, 0);
    std::string said;
    const int status =
        password ? RunProgramWithSecret(argv, password, &said) : RunProgram(argv, &said);
    if (status != 0 && !password)
        // What osslsigncode and OpenSSL's engine print then does not say what is missing.
        return Fail("signing.authenticode: osslsigncode could not sign " + out.filename().string() +
                    " and BRIMVALE_AUTHENTICODE_PASSWORD is not set: " +
                    (a.pkcs11Uri.empty() ? "an encrypted key file needs its passphrase"
                                         : "a PKCS#11 token needs its PIN") +
                    " in it (osslsigncode said: " + LastLines(said, 1) + ")");
    if (status != 0)
        return Fail("signing.authenticode: osslsigncode could not sign " + out.filename().string() +
                    ": " + LastLines(said, 3));
    // The block goes in even with no pairs: the launcher cannot run a file without one.
    ParamsRequest request;
    request.inPath = signed_.string();
    request.outPath = out.string();
    request.changes = params;
    request.clear = true;
    request.quiet = true;
    std::string why;
    if (!SetWrapperParams(request, &why))
        return Fail("cannot put the params into the signed " + out.filename().string() + ": " +
                    why);
    return true;
}

// Refuses a runtime that lacks a module the App's jars need (jdeps --print-module-deps over
// them): the App would fail only on the user's machine, with the first class it cannot find.
bool Builder::CheckModules(const Platform& platform, const fs::path& runtimeFolder) {
    RuntimeRelease release;
    if (!ReadRuntimeRelease(runtimeFolder.string(), &release) || !release.haveModules) {
        result_->warnings.push_back("runtime." + std::string(platform.name) +
                                    ": its release file lists no modules, so the modules the "
                                    "App needs were not checked");
        return true;
    }
    if (!modulesAsked_) {
        modulesAsked_ = true;
        const std::string jdeps = FindJdeps(project_);
        if (jdeps.empty()) {
            result_->warnings.push_back(
                "no jdeps found (set JAVA_HOME to a JDK): the modules the App needs were not "
                "checked");
            return true;
        }
        // The kit's GU classes run in the GU, never in the App, even when an App carries the
        // kit's jar for its readers: their dialog's module is not the App's to need.
        std::vector<std::string> argv = {jdeps,
                                         "--print-module-deps",
                                         "--ignore-missing-deps",
                                         "-include",
                                         "^(?!brimvale\\.kit\\.gu\\.).*",
                                         "--multi-release",
                                         std::to_string(std::max(9, release.feature))};
        argv.insert(argv.end(), project_.appJars.begin(), project_.appJars.end());
        Progress("jdeps the App's jars", 0, 0);
        std::string said;
        if (RunProgram(argv, &said) != 0) {
            result_->warnings.push_back("jdeps could not read the App's jars (" +
                                        LastLines(said, 1) +
                                        "): the modules the App needs were not checked");
            return true;
        }
        // The last line is the list: "java.base,java.logging".
        std::string line;
        std::istringstream lines(said);
        for (std::string next; std::getline(lines, next);)
            if (!next.empty())
                line = next;
        std::istringstream list(line);
        for (std::string module; std::getline(list, module, ',');)
            if (!module.empty())
                appModules_.push_back(module);
    }
    std::string missing;
    for (const std::string& module : appModules_)
        if (std::find(release.modules.begin(), release.modules.end(), module) ==
            release.modules.end())
            missing += (missing.empty() ? "" : ", ") + module;
    if (missing.empty())
        return true;
    const ProjectRuntime& runtime = *platform.runtime;
    const std::string key = "runtime." + std::string(platform.name) +
                            (runtime.jlinkJdk.empty() ? ".folder" : ".jlink.modules");
    return Fail(
        key + ": the runtime lacks " + missing +
        ", which the App's jars need (jdeps --print-module-deps); " +
        (runtime.jlinkJdk.empty() ? "give a runtime that has them" : "add them to the list"));
}

// Refuses a runtime whose file tree changed under a version that a previous build in the
// output folder already published: installed users would keep the old one.
bool Builder::CheckRuntimeTree(const Platform& platform, const std::vector<ArchiveEntry>& entries) {
    const ProjectRuntime& runtime = *platform.runtime;
    BuiltRuntime built;
    built.platform = platform.name;
    built.name = runtime.name;
    built.version = runtime.version.text;
    if (!TreeDigest(entries, &built.treeSha256, &error_))
        return false;
    for (const BuiltRuntime& before : previousRuntimes_)
        if (before.platform == built.platform && before.name == built.name &&
            before.version == built.version && before.treeSha256 != built.treeSha256)
            return Fail("runtime." + std::string(platform.name) +
                        ".version: the runtime's files changed, but its version " +
                        runtime.version.given + " did not; users who have " + runtime.name + " " +
                        runtime.version.given + " would never get the new one: raise runtime." +
                        platform.name + ".version");
    result_->runtimes.push_back(built);
    return true;
}

// Refuses a folder of the project's that holds what must never reach users: a key, the project
// file, the build's own output. Every installation trusts the archive key's public half, so its
// private half in an archive would let anyone sign an update.
bool Builder::CheckShippable(const std::string& key, const fs::path& root,
                             const std::vector<ArchiveEntry>& entries) {
    struct Secret {
        std::string path;  // canonical
        std::string what;
    };
    std::vector<Secret> secrets;
    std::error_code ec;
    auto add = [&](const std::string& path, const std::string& what) {
        if (path.empty())
            return;
        const fs::path canonical = fs::weakly_canonical(path, ec);
        secrets.push_back({canonical.string(), what});
    };
    add(project_.archiveKey, "the archive key (signing.archive_key)");
    add(project_.authenticode.key, "the Authenticode key (signing.authenticode.key)");
    add(project_.authenticode.certificate,
        "the Authenticode certificate (signing.authenticode.certificate)");
    add(project_.file, "the project file");
    const fs::path out = fs::weakly_canonical(out_, ec), stage = fs::weakly_canonical(stage_, ec);
    // A runtime jlink made is in the stage's work folder, and is the build's own.
    const bool made = PathIsInside(fs::weakly_canonical(root, ec), fs::weakly_canonical(work_, ec));
    for (const ArchiveEntry& e : entries) {
        if (e.sourcePath.empty())
            continue;  // folders: their files are checked
        const fs::path source = fs::weakly_canonical(e.sourcePath, ec);
        for (const Secret& secret : secrets)
            if (source == secret.path)
                return Fail(key + ": " + e.sourcePath + " is " + secret.what +
                            ", which never goes to users; keep it outside the folder");
        for (const fs::path& built : {out, stage})
            if (!made && PathIsInside(source, built))
                return Fail(key + ": " + e.sourcePath + " is in the build's output folder " +
                            built.string() + "; keep that outside the folder (--out)");
        if (HoldsPrivateKey(e.sourcePath))
            return Fail(key + ": " + e.sourcePath +
                        " holds a private key, which never goes to users; keep it outside the "
                        "folder");
    }
    return true;
}

// Refuses an output folder that holds one of the build's inputs: replacing the output would
// read them and then delete them.
bool Builder::CheckInputsOutside(const fs::path& out) {
    std::vector<std::pair<std::string, std::string>> inputs = {
        {project_.file, "the project file"},
        {project_.archiveKey, "signing.archive_key"},
        {project_.authenticode.key, "signing.authenticode.key"},
        {project_.authenticode.certificate, "signing.authenticode.certificate"},
        {project_.splash, "app.splash"},
        {project_.cacerts, "app.cacerts"},
        {project_.appFolder, "app.folder"},
    };
    for (const std::string& jar : project_.appJars)
        inputs.push_back({jar, "app.jars"});
    for (const std::string& jar : project_.gu.jars)
        inputs.push_back({jar, "gu.jars"});
    for (const ProjectRuntime* r : {&project_.windowsRuntime, &project_.linuxRuntime}) {
        inputs.push_back({r->folder, "a runtime folder"});
        inputs.push_back({r->jlinkJdk, "a jlink JDK"});
    }
    std::error_code ec;
    const fs::path canonicalOut = fs::weakly_canonical(out, ec);
    for (const auto& input : inputs) {
        if (input.first.empty())
            continue;
        const fs::path path = fs::weakly_canonical(input.first, ec);
        if (PathIsInside(path, canonicalOut) || PathIsInside(canonicalOut, path))
            return Fail("the output folder " + out.string() + " and " + input.first + " (" +
                        input.second +
                        ") overlap: build would replace what it reads; choose "
                        "another --out or move the input");
    }
    return true;
}

// The files of the previous build still in the output folder, as its report lists them: a file
// counts only where build writes (a setup of this App at the top, update/, symbols/, the report)
// and only while its size and SHA-256 are still those of the report. A planted or stale report
// can therefore never name a file of the maker's.
std::vector<std::string> Builder::PreviousOutput() const {
    std::vector<std::string> files;
    std::ifstream in(out_ / "build-report.json", std::ios::binary);
    const nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
    if (report.is_discarded() || !report.is_object() || !report.contains("files") ||
        !report["files"].is_array())
        return files;
    for (const nlohmann::json& f : report["files"]) {
        if (!f.is_object() || !f.contains("path") || !f["path"].is_string())
            continue;
        const std::string path = f["path"];
        const fs::path relative(path);
        const bool ours =
            relative.is_relative() && path.find('\\') == std::string::npos &&
            std::none_of(relative.begin(), relative.end(),
                         [](const fs::path& part) { return part == ".."; }) &&
            (path.rfind("update/", 0) == 0 || path.rfind("symbols/", 0) == 0 ||
             (path.find('/') == std::string::npos && path.rfind(project_.appName + "-", 0) == 0));
        std::string error;
        const nlohmann::json* size = f.contains("size") ? &f["size"] : nullptr;
        if (ours && size && size->is_number_unsigned() &&
            size->get<uint64_t>() == FileSize(out_ / relative) &&
            JsonText(f, "sha256") == Sha256Hex((out_ / relative).string(), &error))
            files.push_back(path);
    }
    for (const char* report : {"build-report.json", "build-report.txt"})
        files.push_back(report);
    return files;
}

// Moves the staged build into the output folder. A new folder is the stage renamed. Into an
// earlier output only what the earlier build made is replaced: set aside first, brought back
// when a step fails, deleted at the end. Every other file stays, named in result->kept.
bool Builder::PutInPlace() {
    if (!GoOn())
        return false;
    std::error_code ec;
    if (!fs::exists(out_, ec)) {
        fs::rename(stage_, out_, ec);
        return !ec || Fail("cannot move the build into " + out_.string() + ": " + ec.message());
    }
    std::vector<std::string> made;
    for (const BuiltFile& f : result_->files)
        made.push_back(f.path);
    made.push_back("build-report.json");
    made.push_back("build-report.txt");
    const std::vector<std::string> previous = PreviousOutput();
    auto listed = [](const std::vector<std::string>& list, const std::string& path) {
        return std::find(list.begin(), list.end(), path) != list.end();
    };
    for (const std::string& path : made)
        if (fs::exists(fs::symlink_status(out_ / path, ec)) && !listed(previous, path))
            return Fail("the output folder holds " + path +
                        ", which this build writes but no earlier build made (or it changed "
                        "since): move it away first");

    const fs::path aside = out_.parent_path() / ("." + out_.filename().string() + ".old");
    fs::remove_all(aside, ec);
    std::vector<std::string> movedAside, movedIn;
    auto undo = [&](const std::string& message) {
        std::error_code ignored;
        for (const std::string& path : movedIn)
            fs::rename(out_ / path, stage_ / path, ignored);
        for (const std::string& path : movedAside)
            fs::rename(aside / path, out_ / path, ignored);
        return Fail(message);
    };
    for (const std::string& path : previous) {
        if (!fs::exists(fs::symlink_status(out_ / path, ec)))
            continue;
        fs::create_directories((aside / path).parent_path(), ec);
        fs::rename(out_ / path, aside / path, ec);
        if (ec)
            return undo("cannot move the old " + path + " aside: " + ec.message());
        movedAside.push_back(path);
    }
    for (const std::string& path : made) {
        fs::create_directories((out_ / path).parent_path(), ec);
        fs::rename(stage_ / path, out_ / path, ec);
        if (ec)
            return undo("cannot move " + path + " into " + out_.string() + ": " + ec.message());
        movedIn.push_back(path);
    }
    fs::remove_all(aside, ec);
    fs::remove_all(stage_, ec);
    // What stays of the earlier output: folders the old build made and left empty go, files
    // nobody listed are named.
    std::vector<fs::path> folders;
    for (auto it = fs::recursive_directory_iterator(out_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = fs::relative(it->path(), out_, ec).generic_string();
        if (it->is_directory(ec) && !it->is_symlink(ec))
            folders.push_back(it->path());
        else if (!listed(made, path))
            result_->kept.push_back(path);
    }
    std::sort(result_->kept.begin(), result_->kept.end());
    for (auto f = folders.rbegin(); f != folders.rend(); ++f)
        if (fs::is_empty(*f, ec))
            fs::remove(*f, ec);
    return true;
}

// Reads the setup as the launcher will, and fails the build on anything the launcher would
// stop at: a missing params block, a tail or records it would read differently, a name or key
// it refuses.
bool Builder::CheckAsLauncher(const fs::path& setup) {
    if (!GoOn())
        return false;
    WrapperContents contents;
    std::string why;
    const std::string name = setup.filename().string();
    if (!ReadWrapper(setup.string(), &contents, &why))
        return Fail(name + ": the launcher could not run it: " + why);
    std::vector<std::string> refusals = contents.problems;
    if (!contents.haveParams)
        refusals.insert(refusals.begin(), "it holds no params block");
    for (const std::string& refusal : LauncherRefusals(contents))
        refusals.push_back(refusal);
    if (refusals.empty())
        return true;
    return Fail(name + ": the launcher could not run it: " + refusals.front());
}

std::string Builder::UpdateUrl(const Platform& platform) const {
    if (project_.updateUrl.empty() || project_.updateUrl == "D")
        return project_.updateUrl;
    std::string url = project_.updateUrl;
    if (url.back() != '/')
        url += '/';
    return url + platform.name + "/";
}

bool Builder::Record(const fs::path& path, const std::string& kind, const std::string& platform,
                     std::vector<std::string> carries, const std::string& note) {
    BuiltFile file;
    file.path = fs::relative(path, stage_).generic_string();
    file.kind = kind;
    file.size = FileSize(path);
    file.sha256 = Sha256Hex(path.string(), &error_);
    file.platform = platform;
    file.carries = std::move(carries);
    file.note = note;
    if (file.sha256.empty())
        return false;
    result_->files.push_back(std::move(file));
    return true;
}

bool Builder::MakeSetup(const Platform& platform, bool withRuntime, const std::string& name,
                        const std::string& note) {
    if (!GoOn())
        return false;
    const int index = platform.index;
    const ProjectRuntime& runtime = *platform.runtime;
    WrapperPlan plan;
    plan.launcherFile = *platform.launcher;
    plan.outFile = (stage_ / name).string();
    plan.fields[kAppName] = project_.appName;
    plan.fields[kGuVersion] = project_.version.text;
    plan.fields[kAppVersion] = project_.version.text;
    plan.fields[kSignaturePublicKey] = publicKeyHex_;
    plan.fields[kInstallType] = project_.installType;
    plan.fields[kSilentParameter] = kSilentWord;
    plan.fields[kRepairParameter] = kRepairWord;
    plan.fields[kReinstallParameter] = kReinstallWord;
    plan.fields[kRequiredJavaVersion] = std::to_string(project_.requiredJava);
    plan.fields[kUpdateUrl] = UpdateUrl(platform);
    plan.records.push_back({kSplashRecordPath, project_.splash});
    plan.records.push_back({kCacertsRecordPath, project_.cacerts});
    plan.records.push_back(
        {GuArchiveRecordPath(project_.version.text), guArchive_[index].string()});
    plan.records.push_back({kGuVersionRecordPath, guVersionFile_.string()});
    std::vector<std::string> carries = {"GU " + project_.version.text};
    if (withRuntime) {
        plan.fields[kJreVersion] = runtime.version.text;
        plan.records.push_back({JreArchiveRecordPath(runtime.name, runtime.version.text),
                                runtimeArchive_[index].string()});
        carries.push_back("runtime " + runtime.name + " " + runtime.version.text);
    }
    plan.records.push_back({AppArchiveName(project_), appArchive_.string()});
    plan.records.push_back({AppVersionName(project_), appVersionFile_.string()});
    carries.push_back("App " + project_.appName + " " + project_.version.text);
    // Without a runtime of the project's the name still names the runtime that the launcher
    // copies from the machine or downloads.
    plan.params.push_back({"jre_name", runtime.name});
    if (runtime.present)  // the project's own runtime, not whatever Java the machine has
        plan.fields[kSkipSystemJre] = "1";
    std::string why;
    if (!CheckWrapperFields(plan, &why) || !CheckParamPairs(plan.params, &why))
        return Fail(name + ": " + why);
    uint64_t total = 0, done = 0;
    total += FileSize(plan.launcherFile);
    for (const WrapperRecord& r : plan.records)
        total += r.sourceFile.empty() ? 0 : FileSize(r.sourceFile);
    const std::string step = "write " + name;
    plan.onWritten = [&](size_t n) {
        done = std::min(total, done + n);
        Progress(step, done, total);
    };
    // A setup to sign is written without its params, which go into the signature afterwards.
    const bool sign = platform.index == 0 && project_.authenticode.present;
    const ParamPairs params = plan.params;
    const fs::path unsigned_ = work_ / (name + ".unsigned");
    if (sign) {
        plan.writeParams = false;
        plan.params.clear();
        plan.outFile = unsigned_.string();
    }
    if (!WriteWrapper(plan, &why))
        return Fail(name + ": " + why);
    result_->launcherBytes[index] = FileSize(plan.launcherFile);
    if (sign && !SignSetup(unsigned_, params, stage_ / name))
        return false;
    // Every setup runs, whatever the modes of the parts it was made from.
    std::error_code ec;
    fs::permissions(stage_ / name,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    if (ec)
        return Fail("cannot make " + name + " executable: " + ec.message());
    if (!CheckAsLauncher(stage_ / name))
        return false;
    return Record(stage_ / name, "setup", platform.name, carries,
                  note + (sign ? "; Authenticode-signed" : ""));
}

// The platform's folder of the update site: what the launcher's online path and the GU ask for,
// under the names they ask for.
bool Builder::Publish(const Platform& platform) {
    if (!GoOn())
        return false;
    const int index = platform.index;
    const fs::path folder = stage_ / "update" / platform.name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Fail("cannot make " + folder.string() + ": " + ec.message());
    struct Item {
        fs::path source;
        std::string name;
        const char* kind;
    };
    std::vector<Item> items;
    const ProjectRuntime& runtime = *platform.runtime;
    if (runtime.present && runtime.inUpdate) {
        const fs::path versionFile = work_ / ("runtime-version-" + std::string(platform.name));
        if (!WriteBytes(versionFile, runtime.version.text, &error_))
            return false;
        items.push_back({versionFile, "Brimvale-" + runtime.name + "-version.txt", "version file"});
        items.push_back({runtimeArchive_[index],
                         JreArchiveRecordPath(runtime.name, runtime.version.text), "archive"});
    }
    items.push_back({guVersionFile_, kGuVersionRecordPath, "version file"});
    items.push_back({guArchive_[index], GuArchiveRecordPath(project_.version.text), "archive"});
    items.push_back({appVersionFile_, AppVersionName(project_), "version file"});
    items.push_back({appArchive_, AppArchiveName(project_), "archive"});
    for (const Item& item : items)
        if (!CopyFile(item.source, folder / item.name, &error_) ||
            !Record(folder / item.name, item.kind, platform.name))
            return false;
    return true;
}

bool Builder::Run(std::string* error) {
    const bool ok = [&] {
        std::string why;
        key_ = LoadPrivateKeyFile(project_.archiveKey, &why);
        if (!key_)
            return Fail("signing.archive_key: cannot use " + project_.archiveKey + ": " + why);
        publicKeyHex_ = ExportPublicKeyHex(key_.get());

        fs::path out = fs::absolute(options_.outDir).lexically_normal();
        if (!out.has_filename())  // "dist/"
            out = out.parent_path();
        std::error_code ec;
        if (fs::is_symlink(out, ec))  // the folder a link names is the output, the link stays
            out = fs::canonical(out, ec);
        out_ = out;
        if (fs::exists(out, ec) && !fs::is_empty(out, ec) &&
            !fs::exists(out / "build-report.json", ec))
            return Fail("the output folder " + out.string() +
                        " holds files but no build-report.json: it is not a build's output "
                        "(choose another --out)");
        if (!CheckInputsOutside(out))
            return false;
        previousRuntimes_ = PreviousRuntimes(out / "build-report.json");
        stage_ = out.parent_path() / ("." + out.filename().string() + ".partial");
        fs::remove_all(stage_, ec);
        work_ = stage_ / ".work";
        if (!fs::create_directories(work_, ec))
            return Fail("cannot make " + work_.string() + ": " + ec.message());

        const Platform platforms[2] = {
            {0, "windows", "Windows", ".exe", &parts_.windowsLauncher, &parts_.windowsUtils,
             &project_.windowsRuntime},
            {1, "linux", "Linux", "", &parts_.linuxLauncher, &parts_.linuxUtils,
             &project_.linuxRuntime},
        };
        guVersionFile_ = work_ / kGuVersionRecordPath;
        if (!WriteBytes(guVersionFile_, project_.version.text, &error_) || !MakeApp())
            return false;
        for (int i = 0; i < 2; ++i) {
            const Platform& p = platforms[i];
            if (!MakeGu(p))
                return false;
            if (p.runtime->present) {
                fs::path folder;
                std::vector<ArchiveEntry> entries;
                if (!MakeRuntime(p, &folder))
                    return false;
                if (!CollectTree(folder.string(), &entries, &why))
                    return Fail("runtime." + std::string(p.name) + ": " + why);
                if (!CheckShippable("runtime." + std::string(p.name), folder, entries) ||
                    !CheckModules(p, folder) || !CheckRuntimeTree(p, entries) ||
                    !ExtendClassList(p, &entries))
                    return false;
                runtimeArchive_[i] = work_ / ("runtime-" + std::string(p.name) + ".p2.l2");
                if (!Archive(std::string("archive the ") + p.title + " runtime", entries,
                             runtimeArchive_[i]))
                    return false;
            }
        }
        const std::string base = project_.appName + "-" + project_.version.given;
        for (const Platform& p : platforms) {
            const std::string setup = base + "-" + p.name;
            const ProjectRuntime& r = *p.runtime;
            // What each setup downloads on its first run, said plainly for the maker.
            const std::string online =
                "online: downloads its runtime " + r.name + " " + r.version.given + " (" +
                JreArchiveRecordPath(r.name, r.version.text) + ") from " + UpdateUrl(p);
            bool made;
            if (!r.present)
                made = MakeSetup(p, false, setup + p.setupSuffix,
                                 "uses a Java runtime it finds on the machine and downloads "
                                 "none (the project publishes no runtime)");
            else if (!r.inSetup)
                made = MakeSetup(p, false, setup + p.setupSuffix, online);
            else
                made =
                    MakeSetup(p, true, setup + p.setupSuffix,
                              "offline: downloads nothing (its runtime is inside)") &&
                    (!r.inUpdate || MakeSetup(p, false, setup + "-online" + p.setupSuffix, online));
            if (!made)
                return false;
        }
        if (!project_.updateUrl.empty())
            for (const Platform& p : platforms)
                if (!Publish(p))
                    return false;
        // Debug information of the launchers and libraries, for crash reports.
        const fs::path symbols = stage_ / "symbols";
        fs::create_directories(symbols, ec);
        for (const std::string* part : {&parts_.windowsLauncher, &parts_.windowsUtils,
                                        &parts_.linuxLauncher, &parts_.linuxUtils}) {
            const fs::path debug = *part + ".debug";
            if (!fs::is_regular_file(debug, ec))
                continue;
            const fs::path target = symbols / debug.filename();
            if (!CopyFile(debug, target, &error_) || !Record(target, "debug information", ""))
                return false;
        }
        fs::remove_all(work_, ec);
        if (!WriteBytes(stage_ / "build-report.json", BuildReportJson(project_, *result_),
                        &error_) ||
            !WriteBytes(stage_ / "build-report.txt", BuildReportText(project_, *result_), &error_))
            return false;

        // Into place, once everything is made.
        return PutInPlace();
    }();
    if (!ok) {
        std::error_code ec;
        if (!stage_.empty())
            fs::remove_all(stage_, ec);
        *error = error_;
    }
    return ok;
}

}  // namespace

bool BuildProject(const Project& project, const SetupParts& parts, const BuildOptions& options,
                  BuildResult* result, std::string* error) {
    *result = BuildResult();
    Builder builder(project, parts, options, result);
    return builder.Run(error);
}

std::string BuildReportText(const Project& project, const BuildResult& result) {
    std::string text =
        project.appName + " " + project.version.given + " (" + project.version.text + ")\n\n";
    for (const BuiltFile& f : result.files) {
        char size[32];
        snprintf(size, sizeof size, "%12llu", static_cast<unsigned long long>(f.size));
        text += std::string(size) + "  " + f.sha256 + "  " + f.path + "\n";
        if (f.kind != "setup")
            continue;
        text += std::string(14, ' ') + f.note + "; carries";
        for (size_t c = 0; c < f.carries.size(); ++c)
            text += (c ? ", " : " ") + f.carries[c];
        text += "\n";
    }
    for (const BuiltRuntime& r : result.runtimes)
        text += "\nruntime " + r.name + " " + r.version + " (" + r.platform +
                "): file tree SHA-256 " + r.treeSha256 + "\n";
    return text;
}

std::string BuildReportJson(const Project& project, const BuildResult& result) {
    nlohmann::ordered_json json;
    json["app"] = project.appName;
    json["version"] = project.version.text;
    json["files"] = nlohmann::ordered_json::array();
    for (const BuiltFile& f : result.files) {
        nlohmann::ordered_json file;
        file["path"] = f.path;
        file["kind"] = f.kind;
        if (!f.platform.empty())
            file["platform"] = f.platform;
        file["size"] = f.size;
        file["sha256"] = f.sha256;
        if (f.kind == "setup") {
            file["note"] = f.note;
            file["carries"] = f.carries;
        }
        json["files"].push_back(file);
    }
    json["runtimes"] = nlohmann::ordered_json::array();
    for (const BuiltRuntime& r : result.runtimes)
        json["runtimes"].push_back({{"platform", r.platform},
                                    {"name", r.name},
                                    {"version", r.version},
                                    {"tree_sha256", r.treeSha256}});
    // Names are the tool's and paths are UTF-8; anything else is replaced, not refused.
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
