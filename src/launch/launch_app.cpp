#include "launch_app.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "folder_names.h"
#include "fs.h"
#include "gu_class_data.h"
#include "jni_launch.h"
#include "launch_app_testing.h"
#include "log.h"
#include "name_rules.h"
#include "platform.h"
#include "runtime_layout.h"
#include "scoped.h"
#include "spawner.h"
#include "text.h"

namespace {

constexpr char kEmptyEntry = '\x04';
constexpr uint32_t kRetrySleepMs = 500;
constexpr int kLsoRetries = 5;
constexpr int kPropertiesRetries = 5;

LaunchHooksForTesting g_hooks;

platform::FileOwner OpenLso(const std::string& path, int attempt) {
    return platform::FileOwner(g_hooks.openLso ? g_hooks.openLso(path.c_str(), attempt)
                                               : platform::OpenFile(path.c_str(), "rb"));
}

void RetrySleep() {
    if (g_hooks.sleep)
        g_hooks.sleep(kRetrySleepMs);
    else
        platform::SleepMs(kRetrySleepMs);
}

// Fields of a launch or LSO file, read strictly in order.
struct FieldReader {
    FILE* file = nullptr;
    std::string text(const char* label, int size) {
        return std::string(READSTRING(file, label, size).get());
    }
    int32_t number(const char* label) { return LeadingNumber(READSTRING(file, label, 40).get()); }
    bool ended() const { return feof(file) != 0; }
    // `count` entries, fewer when the file ends first.
    void list(int32_t count, const char* label, std::vector<std::string>& entries) {
        for (int32_t i = 0; i < count && !ended(); ++i)
            entries.push_back(text(label, 1024));
    }
};

// The run's property list followed by the launcher's own entries, as NUL-terminated texts.
struct LaunchProperties {
    std::string bytes;
    size_t appended = 0;  // bytes added beyond the incoming list

    explicit LaunchProperties(const PropertyList* list) {
        int size = list ? PropertyList_size(list) : 2;
        // The entries with their NULs, without the closing one (an empty list has none).
        if (size > 2)
            bytes.assign(list->data.get(), static_cast<size_t>(size - 1));
    }
    void add(const char* name, const char* value) {
        size_t nameLength = name[0] ? strlen(name) : 1;
        size_t valueLength = value[0] ? strlen(value) : 1;
        size_t needed = nameLength + valueLength + 2;
        if (appended + needed > kMaxAppendedPropertyBytes) {
            LogMessage("[Extractor] Launch properties are full, dropping property %s\n", name);
            return;
        }
        bytes.append(name[0] ? name : &kEmptyEntry, nameLength).push_back('\0');
        bytes.append(value[0] ? value : &kEmptyEntry, valueLength).push_back('\0');
        appended += needed;
    }
    // The file holds every text with its NUL except the last one, which ends with the file.
    size_t fileLength() const { return bytes.empty() ? 0 : bytes.size() - 1; }
};

// The force-spawn choice of the params block, as its entry in the run's list says (the last
// bvdyna_force_spawn entry wins, as it does when the block is read).
bool ForceSpawnRequested(const PropertyList* list) {
    if (!list)
        return false;
    const char* d = list->data.get();
    int limit = PropertyList_size(list) - 1;  // the entries with their NULs
    bool force = false;
    int at = 0;
    while (at < limit) {
        const char* name = d + at;
        at += static_cast<int>(strlen(name)) + 1;
        if (at >= limit)
            break;
        const char* value = d + at;
        at += static_cast<int>(strlen(value)) + 1;
        if (strcmp(name, "bvdyna_force_spawn") == 0)
            force = strcmp(value, "true") == 0;
    }
    return force;
}

void AddLimited(std::vector<std::string>& list, size_t limit, const std::string& text,
                const char* what) {
    if (list.size() >= limit) {
        LogMessage("[Extractor] Too many %s (at most %u), refusing %s\n", what,
                   static_cast<unsigned>(limit), text.c_str());
        return;
    }
    list.push_back(text);
}

void LogLaunchFailure(long result) {
    LogMessage("***************************\n");
    LogMessage(
        "[ERROR] Attempt to launch app failed with return code %ld! (app likely did not launch "
        "at all)\n",
        result);
    LogMessage("***************************\n");
}

// Reads the LSO file: its options join the JVM options and the properties. Logs every outcome.
void ReadLsoFile(const std::string& path, std::vector<std::string>& jvmOptions,
                 LaunchProperties& props) {
    LogMessage("[Extractor] Reading %s\n", path.c_str());
    platform::FileOwner lso = OpenLso(path, 0);
    int exists = FileExists(path);
    if (!lso && exists) {
        // The Java side may be rewriting it just now.
        for (int attempt = 0; attempt < kLsoRetries && !lso; ++attempt) {
            LogMessage("[Extractor] LSO file does exist. Retrying (%d)...", attempt);
            lso = OpenLso(path, attempt + 1);
            if (!lso)
                RetrySleep();
        }
    }
    if (!lso) {
        LogError("JRE LSO file does not exist\n");
        return;
    }
    LogMessage("[Extractor] JRE LSO file exists\n");
    std::vector<std::string> entries;
    int32_t count = ReadLsoEntries(lso.get(), &entries);
    lso.reset();
    LogMessage("[Extractor] Found %ld JVM Options\n", static_cast<long>(count));
    char text[32];
    snprintf(text, sizeof text, "%ld", static_cast<long>(count));
    props.add("bvstat_jvm_options_count", text);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& option = entries[i];
        AddLimited(jvmOptions, kMaxLaunchJvmOptions, option, "JVM options");
        char name[64];
        snprintf(name, sizeof name, "jvm_options_%lu", static_cast<unsigned long>(i));
        if (option.size() < 100)
            LogMessage("[Extractor] Launch Prop: %s = %s\n", name, option.c_str());
        else
            LogMessage("[Extractor] Launch Prop: %s = %.99s...\n", name, option.c_str());
        std::string fullName = std::string("bvstat_") + name;
        props.add(fullName.c_str(), option.c_str());
    }
}

// Writes the launch-properties file, with up to five more attempts at fresh names, never through
// a link at the unrestricted folder. Returns the path written, or the empty text (logged) when
// none can be written.
std::string WriteLaunchProperties(const std::string& folder, const LaunchProperties& props) {
    LogMessage("[Extractor] Writing launch properties file\n");
    // Every user of an all-users installation writes here: a link in the folder's place would
    // take the files anywhere.
    std::string unrestricted;
    if (platform::IsLink(JoinPath(unrestricted, folder, "unrestricted").c_str())) {
        LogMessage(
            "[Extractor] The folder %s is a link; no launch properties are written into it\n",
            unrestricted.c_str());
        LogError("Unable to write Launch Properties file! Cannot run!\n");
        return std::string();
    }
    RemoveOldLaunchProperties(unrestricted);
    std::string path;
    LaunchPropertiesPath(path, folder);
    size_t length = props.fileLength();
    LogMessage("[Extractor] Writing launch properties to %s (length: %d)\n", path.c_str(),
               static_cast<int>(length));
    for (int attempt = 0; attempt <= kPropertiesRetries; ++attempt) {
        if (attempt > 0) {
            LaunchPropertiesPath(path, folder);
            LogMessage("[Retry] Writing launch properties to %s\n", path.c_str());
        }
        platform::FileOwner out(platform::OpenFile(path.c_str(), "wb"));
        if (out) {
            LogMessage("[Extractor] Writing to file\n");
            bool ok = fwrite(props.bytes.data(), 1, length, out.get()) == length;
            ok = fflush(out.get()) == 0 && ok;
            ok = platform::CloseFile(out) == 0 && ok;
            if (ok) {
                LogMessage("[Extractor] Finished writing launch properties file\n");
                return path;
            }
            // A short file would hand the Java side a cut list: drop it and try a fresh name.
            LogMessage("[Extractor] Writing %s failed\n", path.c_str());
            platform::DeleteFilePath(path.c_str());
        }
        if (attempt > 0)
            RetrySleep();
    }
    LogError("Unable to write Launch Properties file! Cannot run!\n");
    return std::string();
}

// The runtime folder of a runtime's launcher program (<runtime>/bin/<program>).
std::string RuntimeFolderOfProgram(const std::string& program) {
    size_t cut = program.find_last_of("\\/");
    if (cut == std::string::npos || cut == 0)
        return std::string();
    cut = program.find_last_of("\\/", cut - 1);
    return cut == std::string::npos ? std::string() : program.substr(0, cut);
}

}  // namespace

int RuntimeMajorVersion(const std::string& runtimeFolder) {
    std::string path;
    JoinPath(path, runtimeFolder, "release");
    platform::FileOwner file(platform::OpenFile(path.c_str(), "r"));
    if (!file)
        return 0;
    char line[512];
    while (fgets(line, sizeof line, file.get())) {
        static const char kKey[] = "JAVA_VERSION=";
        if (strncmp(line, kKey, sizeof kKey - 1) != 0)
            continue;
        const char* value = line + sizeof kKey - 1;
        if (*value == '"')
            ++value;
        if (value[0] == '1' && value[1] == '.')
            value += 2;
        return static_cast<int>(LeadingNumber(value));
    }
    return 0;
}

void ReadLaunchFile(FILE* file, LaunchFileContents* content) {
    ParseLaunchFile(file, content);
    for (const LaunchFieldCut& cut : content->cuts) {
        fprintf(stdout, "***WARNING - STRING TOO LONG FOR ALLOC %d>%d! (READSTRING) [%s]\n",
                cut.size - 1, cut.size, cut.text.c_str());
        fflush(stdout);
    }
}

int32_t ReadLsoEntries(FILE* file, std::vector<std::string>* entries) {
    FieldReader lso{file};
    int32_t count = lso.number("LSO Count");
    lso.list(count, "LSO Entry", *entries);
    return count;
}

void SetLaunchHooksForTesting(const LaunchHooksForTesting& hooks) {
    g_hooks = hooks;
}

std::string RuntimeLauncherPath(const std::string& runtimeFolder) {
    std::string path;
    if (runtime_layout::kPreferredLauncher) {
        JoinPath(path, runtimeFolder, runtime_layout::kPreferredLauncher);
        if (FileExists(path))
            return path;
    }
    return JoinPath(path, runtimeFolder, runtime_layout::kLauncher);
}

void RemoveOldLaunchProperties(const std::string& folder) {
    constexpr const char* kPrefix = "BVLaunchProperties-";
    constexpr int64_t kKeptSeconds = 24 * 60 * 60;
    constexpr size_t kKeptFiles = 10;
    std::unique_ptr<FolderListing> listing = OpenListing(folder);
    if (!listing)
        return;
    std::vector<std::pair<int64_t, std::string>> files;  // write time, path
    while (const char* entry = NextEntry(*listing)) {
        if (strncmp(entry, kPrefix, strlen(kPrefix)) != 0)
            continue;
        std::string path;
        JoinPath(path, folder, entry);
        int64_t seconds = 0;
        if (!platform::IsLink(path.c_str()) && platform::FileWriteSeconds(path.c_str(), &seconds))
            files.emplace_back(seconds, path);
    }
    CloseListing(listing);
    int64_t now = 0;
    int milliseconds = 0;
    if (files.size() <= kKeptFiles || !platform::WallClock(&now, &milliseconds))
        return;
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    int removed = 0;
    for (size_t i = kKeptFiles; i < files.size(); ++i)
        if (now - files[i].first > kKeptSeconds &&
            platform::DeleteFilePath(files[i].second.c_str()) == 0)
            ++removed;
    if (removed)
        LogMessage("[Extractor] Removed %d launch-properties files older than a day\n", removed);
}

std::string& LaunchPropertiesPath(std::string& output, const std::string& launchedFolder) {
    int64_t seconds = 0;
    int milliseconds = 0;
    unsigned long stamp = 0;
    if (platform::WallClock(&seconds, &milliseconds))
        stamp = static_cast<uint32_t>(static_cast<uint64_t>(seconds) * 1000u +
                                      static_cast<uint64_t>(milliseconds));
    long entries = 0;
    if (std::unique_ptr<FolderListing> listing = OpenListing(launchedFolder)) {
        while (NextEntry(*listing))
            ++entries;
        CloseListing(listing);
    }
    char name[96];
    snprintf(name, sizeof name, "BVLaunchProperties-%lu-%ld", stamp, entries);
    return JoinPath(output, launchedFolder, "unrestricted", name);
}

namespace {

// The launch classes the log names: 0 starts the GU's Class, 1 runs the compatibility class.
enum LaunchClass { kStartClass = 0, kCompatibilityClass = 1 };

// Java decodes file names, its class path and its arguments in the locale's character set. Under
// a locale that is not UTF-8 (LANG=C, say) a GU installed below a non-ASCII folder would not even
// load, and non-ASCII arguments would reach it as "?". So Java is started with UTF-8 character
// types, whatever else the locale says; set in this process before the VM is created, and so in
// a child's environment too. Windows takes its code page from the manifest instead.
void UseUtf8CharacterTypesForJava() {
    if (platform::kIsWindows || platform::NarrowTextIsUtf8())
        return;
    // LC_ALL would override LC_CTYPE; its value moves to LANG, where every other category still
    // finds it.
    const char* all = platform::GetEnv("LC_ALL");
    if (all && all[0]) {
        const std::string value = all;
        platform::SetEnv("LANG", value.c_str());
        platform::UnsetEnv("LC_ALL");
    }
    platform::SetEnv("LC_CTYPE", "C.UTF-8");
    LogMessage(
        "[Extractor] The locale's character set is not UTF-8; Java runs with LC_CTYPE=C.UTF-8\n");
}

Result Launch(const LaunchRequest& request, const std::string& folderName, const char* runtime,
              LaunchClass launchClass, int* childStatus) {
    *childStatus = -1;
    const std::string& masterFolder = request.masterFolder;
    const PropertyList* properties = request.properties;
    const int argumentCount = request.argumentCount;
    char** arguments = request.arguments;
    const char* staticUpdateUrl = request.staticUpdateUrl.c_str();
    const char* dynamicUpdateUrl = request.dynamicUpdateUrl;
    const char* wrapperPath = request.wrapperPath.c_str();
    if (!runtime)
        runtime = "";
    LogSectionStart("Launching");
    LogMessage("[Extractor] Launching '%s' from master folder '%s' of class %d using JRE '%s'\n",
               folderName.c_str(), masterFolder.c_str(), static_cast<int>(launchClass), runtime);

    std::string folder;
    JoinPath(folder, masterFolder, folderName.c_str());
    std::string launchPath;
    JoinPath(launchPath, folder, kLaunchFileName);
    platform::FileOwner launchFile(platform::OpenFile(launchPath.c_str(), "rb"));
    if (!launchFile) {
        LogError("Unable to open launch file %s\n", launchPath.c_str());
        return Result::Failed();
    }
    // The whole file is read at once: its fields steer nothing that would change how the rest of
    // it is read.
    LaunchFileContents launch;
    ReadLaunchFile(launchFile.get(), &launch);
    launchFile.reset();  // not held open while the app runs
    const int32_t version = launch.version;
    const std::string& mainClass = launch.mainClass;
    const std::string& appName = launch.appName;

    if (launchClass == kCompatibilityClass && version < 3) {
        LogMessage(
            "[Extractor] Launch file version %ld names no JRE compatibility class: nothing to "
            "run\n",
            static_cast<long>(version));
        return Result::Ok();
    }

    std::string jreFolder = PickFolder(masterFolder, runtime);
    std::string executable;
    std::string lsoPath;
    std::string runtimeFolder;  // whose release file says which options the runtime knows
    if (launchClass == kStartClass) {
        if (jreFolder.empty()) {
            LogError("No private JRE available!\n");
            return Result::Failed();
        }
        LogMessage("[Extractor] Using private JRE %s\n", jreFolder.c_str());
        std::string jrePath;
        JoinPath(jrePath, masterFolder, jreFolder.c_str());
        runtimeFolder = jrePath;
        std::string source = RuntimeLauncherPath(jrePath);
        if (!IsSafeAppName(appName.c_str()) || !FitsNameLength(appName.c_str())) {
            // The copy would go wherever the name points: a GU folder is only as trustworthy
            // as the disk it lies on. The runtime's own launcher starts the GU just as well.
            LogMessage(
                "[Extractor] Refusing App Name '%s' of the launch file: it cannot name a program "
                "in the JRE's bin folder; starting %s instead\n",
                PrintableText(appName.c_str()).c_str(), source.c_str());
            executable = source;
        } else {
            std::string exeName = appName + platform::kExeSuffix;
            JoinPath(executable, jrePath, "bin", exeName.c_str());
        }
        if (!FileExists(executable)) {
            LogMessage("[Extractor] Copying FILE %s\n", executable.c_str());
            platform::FileOwner in(platform::OpenFile(source.c_str(), "rb"));
            if (!in) {
                LogMessage(
                    "[Extractor] *************************** Unable to open source file for copy "
                    "%s\n",
                    source.c_str());
            } else {
                CopyStreamToFile(executable, std::move(in));
                platform::MakeExecutable(executable.c_str());
            }
        }
        size_t cut = jreFolder.find_last_of("\\/");
        std::string lsoName = "JRE-LastSuccessfulOptions-" +
                              (cut == std::string::npos ? jreFolder : jreFolder.substr(cut + 1));
        JoinPath(lsoPath, masterFolder, "BVApps", lsoName.c_str());
        LogMessage("[Extractor] JRE LSO file is %s\n", lsoPath.c_str());
    } else {
        executable = runtime;
        runtimeFolder = RuntimeFolderOfProgram(executable);
        LogMessage("[Extractor] Checking for existing system JRE %s\n", runtime);
    }

    std::vector<std::string> jvmOptions;
    char option[64];
    if (launch.jvmMem > 0) {
        snprintf(option, sizeof option, "-Xmx%ldm", static_cast<long>(launch.jvmMem));
        jvmOptions.push_back(option);
    }
    if (launch.jvmStack > 0) {
        snprintf(option, sizeof option, "-Xms%ldm", static_cast<long>(launch.jvmStack));
        jvmOptions.push_back(option);
    }
    const size_t emptyArgs = jvmOptions.size();

    LogMessage("[Extractor] Building classpath\n");
    std::vector<std::string> classPath;
    for (const std::string& entry : launch.classPath) {
        std::string path = folder;
        AppendPath(path, entry.c_str());
        classPath.push_back(path);
    }

    LogMessage("[Extractor] Creating launch properties\n");
    LaunchProperties props(properties);
    props.add("bvstat_update_url", staticUpdateUrl);
    if (strcmp(staticUpdateUrl, "D") == 0 && dynamicUpdateUrl)
        props.add("bvdyna_update_url", dynamicUpdateUrl);
    props.add("bvstat_app_dir", folder.c_str());
    props.add("bvstat_jre_name", runtime);
    props.add("bvstat_launched_from_dynprops", wrapperPath);

    LogMessage("[Extractor] Checking LSO file\n");
    if (lsoPath.empty())
        LogError("Not a private JRE (no need to check for LSO file)\n");
    else
        ReadLsoFile(lsoPath, jvmOptions, props);

    std::string propertiesPath = WriteLaunchProperties(folder, props);
    if (propertiesPath.empty())
        return Result::LaunchPropertiesUnwritable();

    std::vector<std::string> appArguments;
    appArguments.push_back(propertiesPath);
    LogMessage("[Extractor] Reading %ld extra args\n",
               static_cast<long>(launch.extraArgumentCount));
    for (const std::string& entry : launch.extraArguments)
        AddLimited(appArguments, kMaxLaunchAppArguments, entry, "application arguments");

    const std::string& compatibilityClass = launch.compatibilityClass;
    if (version >= 3)
        LogMessage("[Extractor] Read JRE compatibility class %s\n", compatibilityClass.c_str());
    if (version >= 5) {
        int32_t count = launch.appJvmOptionCount;
        // The application's own options stand in only when the LSO file gave none.
        bool addToJvm = jvmOptions.size() == emptyArgs;
        LogMessage("[Extractor] jvmArgCount:%d emptyArgs:%d so addToJVM:%d\n",
                   static_cast<int>(jvmOptions.size()), static_cast<int>(emptyArgs),
                   addToJvm ? 1 : 0);
        LogMessage("[Extractor] Additional JRE option count is %d\n", static_cast<int>(count));
        for (const std::string& entry : launch.appJvmOptions) {
            if (addToJvm) {
                LogMessage("[Extractor] Added option %s\n", entry.c_str());
                AddLimited(jvmOptions, kMaxLaunchJvmOptions, entry, "JVM options");
            } else {
                LogMessage("[Extractor] Skipping option %s\n", entry.c_str());
            }
        }
    }

    // Java 24 and later warn on every start when class-path code loads a native library, as the
    // kit does with the utility library, unless native access is granted. The option is final
    // from Java 22; an older runtime would refuse it on a child's command line.
    const int runtimeMajor = RuntimeMajorVersion(runtimeFolder);
    if (runtimeMajor >= 22) {
        LogMessage("[Extractor] Runtime version %d: granting native access to the class path\n",
                   runtimeMajor);
        AddLimited(jvmOptions, kMaxLaunchJvmOptions, "--enable-native-access=ALL-UNNAMED",
                   "JVM options");
    }

    // Before anything Java runs, the class-data dump included: it reads the paths it is given.
    UseUtf8CharacterTypesForJava();
    // The GU's start on its private runtime maps its classes from an archive of its own; a
    // compatibility check runs once and would not gain from one.
    if (launchClass == kStartClass && !lsoPath.empty()) {
        GuClassDataRequest classData;
        JoinPath(classData.runtimeFolder, masterFolder, jreFolder.c_str());
        classData.javaProgram = RuntimeLauncherPath(classData.runtimeFolder);
        classData.guFolder = folder;
        classData.classPath = classPath;
        AddGuClassData(classData, jvmOptions);
    }

    const std::string& startClass = launchClass == kStartClass ? mainClass : compatibilityClass;
    LogMessage("[Extractor] Appending %d command line args\n", argumentCount);
    for (int i = 0; i < argumentCount; ++i)
        AddLimited(appArguments, kMaxLaunchAppArguments, arguments[i], "application arguments");

    LogMessage("[Extractor] [Launch] Executable: %s\n", executable.c_str());
    LogMessage("[Extractor] [Launch] Class: %s\n", startClass.c_str());
    for (size_t i = 0; i < jvmOptions.size(); ++i)
        LogMessage("[Extractor] [Launch] JVM Argument %d: %s\n", static_cast<int>(i),
                   jvmOptions[i].c_str());
    for (size_t i = 0; i < classPath.size(); ++i)
        LogMessage("[Extractor] [Launch] ClassPath %d: %s\n", static_cast<int>(i),
                   classPath[i].c_str());
    for (size_t i = 0; i < appArguments.size(); ++i)
        LogMessage("[Extractor] [Launch] App Argument %d: %s\n", static_cast<int>(i),
                   appArguments[i].c_str());
    LogMessage("[Extractor] This is a newer extractor... launchclass is %d\n",
               static_cast<int>(launchClass));

    if (launchClass == kStartClass) {
        std::string jrePath;
        JoinPath(jrePath, masterFolder, jreFolder.c_str());
        LogMessage("[Extractor] JRE folder is %s\n", jrePath.c_str());
        if (!ForceSpawnRequested(properties)) {
            LogMessage("[Extractor] Force spawn is %d so attempting to launch via JNI\n", 0);
            LogSectionStart("JNI Launch");
            int result =
                JNILaunch(startClass.c_str(), jrePath, jvmOptions, classPath, appArguments);
            LogMessage("[Extractor] Return code for JNI launch was %d\n", result);
            LogSectionEnd("JNI Launch");
            if (result == kJniRan) {
                *childStatus = 0;
                return Result::Ok();
            }
            // main ran and failed: starting it again in a child would run the GU twice.
            if (result == kJniMainThrew) {
                LogMessage("[Extractor] The GU's main method ended with an exception\n");
                *childStatus = 1;
                return Result::Failed();
            }
            LogMessage("[Extractor] JNI launch failed. Attempting legacy spawn instead\n");
        }
        LogMessage("[Extractor] Attempting spawn launch\n");
        LogSectionStart("Spawn launch");
    }

    SpawnArguments spawn = BuildSpawnArguments(executable.c_str(), startClass.c_str(), jvmOptions,
                                               classPath, appArguments);
    // The child may use or remove the log file; a compatibility child hands it back when it ends.
    bool hadLogFile = LogFileIsOpen();
    CloseLogFile();
    SpawnerPtr spawner = CreateSpawner();
    SetExecutable(spawner.get(), spawn.elements[0].c_str());
    for (size_t i = 1; i < spawn.elements.size(); ++i)
        AppendArgument(spawner.get(), spawn.elements[i].c_str());

    if (launchClass == kStartClass) {
        int result = runSpawner(spawner.get());
        if (result != 0)
            LogLaunchFailure(result);
        // The child carries on alone: the run is over, with the start's own status.
        *childStatus = result;
        return Result::RunOver(result);
    }
    int status = runSpawnerAndWait(spawner.get());
    if (hadLogFile)
        ReopenLogFile();
    if (status != 0)
        LogLaunchFailure(status);
    *childStatus = status;
    return Result::Ok();
}

}  // namespace

Result LaunchApp(const LaunchRequest& request, const std::string& folderName,
                 const char* runtimeName) {
    int status = -1;
    return Launch(request, folderName, runtimeName, kStartClass, &status);
}

Result RunCompatibilityClass(const LaunchRequest& request, const std::string& folderName,
                             const char* javaLauncher, int* exitStatus) {
    return Launch(request, folderName, javaLauncher, kCompatibilityClass, exitStatus);
}
