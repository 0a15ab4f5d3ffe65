// Starts child programs from an executable and its arguments, either waiting for the exit
// status or returning as soon as the child exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Spawner {
    static constexpr int kMaxSlots = 500;
    // Slot 0 is the executable, arguments follow; the first null slot ends the list. The texts
    // are the caller's and must outlive the run.
    const char* slots[kMaxSlots] = {};
};

void ReleaseSpawner(Spawner* spawner);
struct SpawnerDeleter {
    void operator()(Spawner* spawner) const { ReleaseSpawner(spawner); }
};
using SpawnerPtr = std::unique_ptr<Spawner, SpawnerDeleter>;

// Logs "[Spawner] Creating spawner" and returns an empty record that frees itself.
SpawnerPtr CreateSpawner();
// Appends the executable path; must be the first call after CreateSpawner.
void SetExecutable(Spawner* spawner, const char* path);
// Appends one argument; beyond 500 slots the argument is logged and dropped.
void AppendArgument(Spawner* spawner, const char* argument);
// The command line the child gets on Windows: each slot in double quotes followed by one space.
// Arguments holding a double quote or ending in backslashes are escaped by the standard Windows
// rules so that the child sees them unchanged.
std::string BuildCommandLine(const Spawner* spawner);
// Runs the child and waits: its exit status, or -1 when it could not be created.
int runSpawnerAndWait(Spawner* spawner);
// Runs the child without waiting: 0 when it was created, -1 otherwise.
int runSpawner(Spawner* spawner);

// `classPath` joined with the platform's class-path separator (';' on Windows, ':' elsewhere).
std::string JoinClassPath(const std::vector<std::string>& classPath);

// The argument vector of a Java child: executable, JVM options, "-cp" and the class path joined
// with the platform's class-path separator (';' on Windows; only when not empty), the main class,
// the application arguments.
struct SpawnArguments {
    std::vector<std::string> elements;  // at most 1000
};
SpawnArguments BuildSpawnArguments(const char* executable, const char* mainClass,
                                   const std::vector<std::string>& jvmOptions,
                                   const std::vector<std::string>& classPath,
                                   const std::vector<std::string>& appArguments);
