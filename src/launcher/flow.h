// The run itself: the extraction flow that ties a launcher run together, and the pieces of it
// that stand on their own (runtime health, the per-installation lock, stepping over a record).
#pragma once

#include <string>

#include "platform.h"
#include "result.h"
#include "ring_buffer.h"
#include "scoped.h"
#include "settings.h"

// Reads the wrapper, settles and inspects the installation, extracts what is needed, provides a
// runtime and starts the newest GU. Never returns: the steps hand back their Result and this
// ends the process with its status: 0 after the launch step or a prepare-only run, 1 on a fatal
// error, 99 when the launch properties cannot be written, a spawn's own status after a child.
[[noreturn]] void ExtractAndRun(const char* programPath, int argumentCount, char** arguments,
                                bool prepareOnly);

// Deletes every "BrimvaleTemp-" folder of the master folder: what a run that died left
// unfinished. Only for a run that holds the installation lock (no other run is filling one).
void RemoveUnfinishedFolders(const std::string& masterFolder);
// Moves masterFolder/folderName to masterFolder/Damaged/folderName (EnsureRealFolder for
// Damaged); leaves it in place (logged) when Damaged cannot be had as a real folder.
void MoveToDamaged(const std::string& masterFolder, const std::string& folderName);
// True when the installed GU masterFolder/folderName looks usable: its utility library loads and
// its launch file is there.
bool CheckGuHealth(const std::string& masterFolder, const std::string& folderName);

// `programPath` itself when it is absolute ("\\server...", "X:\..." or, outside Windows, "/..."),
// else the current folder, read whole, joined with it (leading "./" dropped). The relative path
// itself, logged, when the current folder cannot be read.
std::string AbsoluteProgramPath(const char* programPath);

// 1 when masterFolder/folderName looks like a usable runtime: its launcher programs
// (bin/java.exe and bin/javaw.exe on Windows, bin/java elsewhere), a class library (lib/rt.jar,
// jre/lib/rt.jar or the modular runtime's lib/modules), its release file, its java.security
// (conf/security, lib/security or jre/lib/security) and a Java library that loads. Else 0. With
// `vmLibrary`, a library that loaded is handed over there instead of being freed.
int CheckJreHealth(const std::string& masterFolder, const std::string& folderName,
                   platform::LibraryOwner* vmLibrary = nullptr);

// Whether the installed GU, runtime and App are new enough to run without extraction, with the
// decision's log lines. guFolder and jreFolder are the names left after the health checks.
bool InstalledVersionsSuffice(const WrapperSettings& settings, bool hasGu,
                              const std::string& guFolder, const std::string& jreFolder);

// Reads one record of an archive stream and throws it away (a JRE record the run does not need
// must not be taken for the App group that follows it). 0, or -1 at the end of the stream.
int SkipTailRecord(RingBuffer* source);

// Serialises the runs on one installation: the lock file lies beside the master folder, so a
// reinstall that deletes the master folder cannot delete it. Blocks while another launcher holds
// it (logged). Fails (logged) when the lock file is a link. Otherwise Ok, with *lock null
// (logged) when the lock file cannot be used: the run then goes on without.
Result LockInstallation(const std::string& masterFolder, platform::FileLock** lock);
// The file beside the master folder whose shared lock every run holds while Java runs in it from
// the installation, and whose exclusive lock a reinstall or repair takes before deleting. Opened
// like the lock file: never through a link.
std::string InUseLockPath(const std::string& masterFolder);
void UnlockInstallation(platform::FileLock*& lock);
