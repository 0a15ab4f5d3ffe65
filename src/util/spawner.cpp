#include "spawner.h"

#include "log.h"
#include "platform.h"
#include "scoped.h"

namespace {

constexpr size_t kMaxSpawnElements = 1000;

// Number of filled slots: up to the first empty one.
int SlotCount(const Spawner* spawner) {
    int n = 0;
    while (n < Spawner::kMaxSlots && spawner->slots[n])
        ++n;
    return n;
}

// Appends `argument` in double quotes. Backslashes are literal unless they precede a quote, so
// only runs of backslashes before an embedded quote or before the closing quote are doubled, and
// an embedded quote is escaped; everything else goes through as it is.
void AppendQuoted(std::string& line, const char* argument) {
    line += '"';
    size_t backslashes = 0;
    for (const char* p = argument; *p; ++p) {
        if (*p == '\\') {
            ++backslashes;
            continue;
        }
        if (*p == '"') {
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += *p;
    }
    line.append(backslashes * 2, '\\');
    line += "\" ";
}

// The argument vector the POSIX build spawns directly.
std::vector<const char*> ArgumentVector(const Spawner* spawner) {
    int n = SlotCount(spawner);
    std::vector<const char*> argv(spawner->slots, spawner->slots + n);
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

SpawnerPtr CreateSpawner() {
    LogMessage("[Spawner] Creating spawner\n");
    return SpawnerPtr(new Spawner());
}

void ReleaseSpawner(Spawner* spawner) {
    delete spawner;
}

void SetExecutable(Spawner* spawner, const char* path) {
    LogMessage("[Spawner] Setting spawner exe to %s\n", path);
    AppendArgument(spawner, path);
}

void AppendArgument(Spawner* spawner, const char* argument) {
    int n = SlotCount(spawner);
    if (n == Spawner::kMaxSlots) {
        LogMessage("[Spawner] WARNING: couldn't append argument %s\n", argument);
        return;
    }
    spawner->slots[n] = argument;
    LogMessage("[Spawner] Appended argument %s\n", argument);
}

std::string BuildCommandLine(const Spawner* spawner) {
    // No cap of our own: a line beyond what the system accepts makes process creation fail,
    // which is reported, where cutting it short would start the child with other arguments.
    std::string line;
    int n = SlotCount(spawner);
    for (int i = 0; i < n; ++i)
        AppendQuoted(line, spawner->slots[i]);
    return line;
}

namespace {

// Builds and logs the command line, then starts the child. Null (after the failure line) when
// it could not be created.
platform::ProcessOwner StartChild(Spawner* spawner, const char* constructing,
                                  const char* starting) {
    LogMessage("%s", constructing);
    std::string line = BuildCommandLine(spawner);
    LogMessage(starting, line.c_str());
    std::vector<const char*> argv = ArgumentVector(spawner);
    platform::ProcessOwner process(platform::ProcessStart(argv.data(), line.c_str()));
    if (!process)
        LogMessage("CreateProcess failed (%d).\n", platform::LastError());
    return process;
}

}  // namespace

int runSpawnerAndWait(Spawner* spawner) {
    platform::ProcessOwner process = StartChild(spawner, "[Spawner] Constructing command line...\n",
                                                "[Spawner] Creating command line '%s'\n");
    if (!process)
        return -1;
    uint32_t status = platform::ProcessWait(process.get());
    LogMessage("[Spawner] runSpawnerAndWait returned %d\n", static_cast<int>(status));
    return static_cast<int>(status);
}

int runSpawner(Spawner* spawner) {
    platform::ProcessOwner process = StartChild(spawner, "[Spawner] Constructing command...\n",
                                                "[Spawner] Executing command '%s'\n");
    if (!process)
        return -1;
    LogMessage("[Spawner] Create process seems to have worked\n");
    return 0;
}

std::string JoinClassPath(const std::vector<std::string>& classPath) {
    std::string joined;
    for (size_t i = 0; i < classPath.size(); ++i) {
        if (i > 0)
            joined += platform::kClassPathSep;
        joined += classPath[i];
    }
    return joined;
}

SpawnArguments BuildSpawnArguments(const char* executable, const char* mainClass,
                                   const std::vector<std::string>& jvmOptions,
                                   const std::vector<std::string>& classPath,
                                   const std::vector<std::string>& appArguments) {
    SpawnArguments result;
    std::vector<std::string>& elements = result.elements;
    elements.push_back(executable);
    elements.insert(elements.end(), jvmOptions.begin(), jvmOptions.end());
    const std::string joined = JoinClassPath(classPath);
    if (!joined.empty()) {
        elements.push_back("-cp");
        elements.push_back(joined);
    }
    elements.push_back(mainClass);
    elements.insert(elements.end(), appArguments.begin(), appArguments.end());
    if (elements.size() > kMaxSpawnElements) {
        // The spawner takes 500 anyway; say what is lost rather than drop it silently.
        for (size_t i = kMaxSpawnElements; i < elements.size(); ++i)
            LogMessage("[Extractor][Spawn] WARNING: too many arguments, dropped %s\n",
                       elements[i].c_str());
        elements.resize(kMaxSpawnElements);
    }
    for (size_t i = 0; i < elements.size(); ++i)
        LogMessage("[Extractor][Spawn][%d] %s\n", static_cast<int>(i), elements[i].c_str());
    return result;
}
