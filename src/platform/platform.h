// The operating-system boundary: the few services that several subsystems share.
// Windows implements them in win32/ with the Win32 calls the launcher is known for; the Linux
// build implements them in posix/. Everything above this header is portable code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform_traits.h"  // kPathSep, kExeSuffix: picked per target by the build

namespace platform {

// ---------------------------------------------------------------- files and folders

// Longest entry name a folder listing hands out (the Windows find record's limit).
constexpr int kMaxEntryName = 260;

// fopen with the platform's default sharing. Returns null and leaves errno set on failure.
FILE* OpenFile(const char* path, const char* mode);

// Creates or truncates `path` for binary writing so that only its owner may read it (for
// secrets such as private keys). Null with errno set on failure.
FILE* OpenPrivateFile(const char* path);

// Opens `path` for writing in text mode ("\n" becomes CR LF on Windows) so that no other open of
// the same file succeeds while it stays open. On failure returns null and stores the C runtime's
// error number in *errorNumber (0 on success). With `append` an existing file is kept and
// written at its end; otherwise it is truncated.
FILE* OpenFileExclusive(const char* path, int* errorNumber, bool append = false);

// Opens `path` for binary writing without following a symbolic link, junction or other reparse
// point at its last component: such an entry makes it fail (ELOOP / ERROR_CANT_ACCESS_FILE).
// With `mustBeNew` an existing entry of any kind makes it fail; otherwise an existing file is
// truncated. Null with LastError() set on failure.
FILE* CreateFileNoFollow(const char* path, bool mustBeNew);
// Opens the existing plain file `path` for binary reading and writing, at its start, without
// following a link at its last component (a link, a folder or a missing entry makes it fail).
// Null with LastError() set on failure.
FILE* OpenExistingNoFollow(const char* path);
// Cuts (or extends with zeros) the open file to `length` bytes; the stream's buffered writes go
// out first. 0 on success, -1 on failure.
int SetFileLength(FILE* file, int64_t length);
// True when `path` itself (not what it points to) is a symbolic link, junction or other
// reparse point.
bool IsLink(const char* path);
// Removes the link `path` itself, never what it points to. 0 on success, -1 on failure.
int RemoveLink(const char* path);
// Makes `target` a link with the same contents as the link `source` (what it points to is never
// read). -1 where the platform cannot (Windows: making links needs a privilege a user lacks).
int CopyLink(const char* source, const char* target);
// 64-bit seek and tell on a stdio stream (long is 32 bits on Windows).
int Seek64(FILE* file, int64_t offset, int whence);
int64_t Tell64(FILE* file);
// The size of an open file in bytes, or -1.
int64_t FileSize64(FILE* file);

// A read handle of its own on an open file: reads at given offsets that leave the stream's
// position alone and run beside reads through other such handles. Null when none can be had.
struct ReadHandle;
ReadHandle* OpenReadHandle(FILE* file);
// Up to `size` bytes from `offset`: the count read, 0 at the end of the file, -1 on error.
int64_t ReadAt(ReadHandle* handle, void* buffer, size_t size, int64_t offset);
void CloseReadHandle(ReadHandle* handle);

// A running folder listing. Entries come in the platform's order and include "." and "..".
struct FindHandle;
// Starts a listing for `pattern` (a folder followed by "\*" or "/*") and copies the first entry's
// name into `name` (kMaxEntryName + 1 bytes). Null when nothing matches or the folder is missing;
// LastError() then tells why.
FindHandle* FindFirst(const char* pattern, char* name);
// Copies the next entry's name into `name`; false at the end (or on an error).
bool FindNext(FindHandle* handle, char* name);
// Ends the listing and frees the handle. 0 on success, -1 on failure.
int FindClose(FindHandle* handle);

// Creates one folder level with default security. 0 on success, -1 on failure (also when the
// folder exists already, which makes it an exclusive create: IsAlreadyExists tells that case).
int CreateFolder(const char* path);
// True when `code` (a LastError value) says the file or folder exists already.
bool IsAlreadyExists(int code);
// Removes an empty folder. 0 on success, -1 on failure.
int RemoveFolder(const char* path);
// Deletes a file. 0 on success, -1 on failure.
int DeleteFilePath(const char* path);
// The C runtime's rename: fails when the target exists. 0 on success, else -1 with errno set.
int RenamePlain(const char* source, const char* target);
// Moves a file or folder, replacing an existing target file and copying across volumes where the
// platform can. 0 on success, -1 with LastError() set.
int MoveReplace(const char* source, const char* target);
// The current working directory, whole however long it is; empty when it cannot be read.
std::string CurrentDirectory();
// Makes `path` the current working directory. 0 on success, -1 on failure.
int SetCurrentDirectoryPath(const char* path);
// Lets the owner, group and others run a file that they may read (POSIX; a copied program
// loses its mode bits). No-op on Windows. 0 on success, -1 on failure.
int MakeExecutable(const char* path);
// Gives `target` the permission bits of `source` (POSIX); no-op on Windows. 0 on success.
int CopyFileMode(const char* source, const char* target);
// The C runtime's access check (mode 0 exists, 2 write, 4 read, 6 read and write). 0 when allowed.
int AccessCheck(const char* path, int mode);
// The size and last-write time of the file at `path` (the time in the platform's own units,
// only for telling whether the file changed). False when it cannot be read.
bool FileSizeAndTime(const char* path, int64_t* size, int64_t* writeTime);
// The last-write time of the file at `path` in seconds since 1970 (UTC), comparable with
// WallClock. False when it cannot be read.
bool FileWriteSeconds(const char* path, int64_t* seconds);
// The short (8.3) form of `path`. Returns false where the platform has none or the call fails.
bool ShortPath(const char* path, char* buffer, size_t size);

// A lock on a file, held between processes until released or until the holding process ends (a
// crash releases it too). Children started later do not inherit it. Any number of shared holders,
// or one exclusive holder.
struct FileLock;
enum class LockKind { kExclusive, kShared };
// Opens or creates `path` and takes its lock. With `wait` the call blocks until the lock is had;
// without it a lock held elsewhere gives null at once with *busy set. Null with *busy clear when
// the file cannot be opened or locked (LastError() tells why), also when `path` is a symbolic
// link, junction or other reparse point: it is never followed, nor its target created.
FileLock* FileLockAcquire(const char* path, bool wait, bool* busy,
                          LockKind kind = LockKind::kExclusive);
// Releases the lock and closes the file; the file itself stays.
void FileLockRelease(FileLock* lock);

// ---------------------------------------------------------------- environment and system

// Full path of the running program's own file; empty when it cannot be read.
std::string ProgramPath();
// The running process's id.
uint32_t ProcessId();
// The current user's folder for temporary files, without a trailing separator (GetTempPathA on
// Windows; $TMPDIR or /tmp elsewhere).
std::string UserTempFolder();
// Value of an environment variable; null when it is not set. Valid until the variable changes.
const char* GetEnv(const char* name);
int SetEnv(const char* name, const char* value);
int UnsetEnv(const char* name);
// True when the 8-bit text this process hands the system and gets back is UTF-8: on Windows the
// process code page (GetACP) is UTF-8, which the manifest asks for and Windows 10 1903 and later
// honour; elsewhere the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool NarrowTextIsUtf8();
// The current user's login name; false when it cannot be read.
bool UserName(char* buffer, size_t size);
// Major and minor version of the operating system; false when the query fails.
bool OsVersion(int* major, int* minor);

// ---------------------------------------------------------------- time

// The system millisecond timer: 32 bits, wraps about every 49.7 days (timeGetTime on Windows).
uint32_t TimerMs();
// Wall clock: seconds since 1970 and the millisecond part; false when it cannot be read.
bool WallClock(int64_t* seconds, int* milliseconds);
// Local broken-down time for `seconds`; false on failure.
bool LocalTime(int64_t seconds, struct tm* out);
void SleepMs(uint32_t milliseconds);

// ---------------------------------------------------------------- threads and synchronisation

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

using ThreadProc = unsigned (*)(void* argument);
struct Thread;
// Starts `proc(argument)` on a new thread with default attributes; null on failure.
Thread* ThreadCreate(ThreadProc proc, void* argument);
// 0 when the thread has ended, 1 on time-out, -1 on error.
int ThreadWait(Thread* thread, uint32_t timeoutMs);
// Forcibly ends a thread: Windows only. POSIX offers no safe equivalent (a cancelled thread can
// die holding an event's lock), so there it does nothing and gives -1.
int ThreadTerminate(Thread* thread);
// Releases the handle; the thread itself keeps running if it has not ended.
void ThreadClose(Thread* thread);
// The number of processors this process may run on; at least 1.
int ProcessorCount();

struct Event;
// Auto-reset events wake one waiter and clear themselves; manual-reset ones stay set until Reset.
Event* EventCreate(bool manualReset, bool initiallySet);
void EventSet(Event* event);
void EventReset(Event* event);
// 0 when the event was set, 1 on time-out.
int EventWait(Event* event, uint32_t timeoutMs);
void EventDestroy(Event* event);

// A recursive lock (a critical section on Windows).
struct Lock;
Lock* LockCreate();
void LockAcquire(Lock* lock);
void LockRelease(Lock* lock);
void LockDestroy(Lock* lock);

// A mutex that can be waited for with a time-out (a kernel mutex on Windows). Callers must not
// acquire it twice on one thread or release it from another: the POSIX one does not allow it.
struct Mutex;
Mutex* MutexCreate();
// 0 when acquired, 1 on time-out.
int MutexAcquire(Mutex* mutex, uint32_t timeoutMs);
void MutexRelease(Mutex* mutex);
void MutexDestroy(Mutex* mutex);

// ---------------------------------------------------------------- processes

struct Process;
// Starts a child. Windows passes `commandLine` to CreateProcessA (no application name, handles
// inherited, no creation flags, the caller's environment and directory); POSIX spawns `argv`
// (null-terminated) directly. Null on failure, with LastError() set.
Process* ProcessStart(const char* const* argv, const char* commandLine);
// Waits without limit and returns the exit status (an unsigned 32-bit value on Windows; 128 +
// signal number for a child killed by a signal elsewhere).
uint32_t ProcessWait(Process* process);
void ProcessClose(Process* process);

// Ends the process at once with `status`, without running static destructors, after flushing
// the standard streams. Safe from any thread.
[[noreturn]] void ExitProcessNow(int status);

// ---------------------------------------------------------------- dynamic libraries

struct Library;
Library* LibraryLoad(const char* path);
void* LibrarySymbol(Library* library, const char* name);
void LibraryFree(Library* library);
// Adds a folder to the DLL search path (SetDllDirectoryA, looked up at run time because old
// systems lack it); null restores the default search. No-op elsewhere. 0 on success, -1 when
// the call failed or the system has no such call.
int SetLibraryDirectory(const char* folder);

// ---------------------------------------------------------------- errors

// The calling thread's last platform error (GetLastError / errno).
int LastError();
void SetLastErrorCode(int code);
// The system's message text for `code`, as the system formats it (may end with a line break);
// empty when the system has none.
std::string ErrorText(int code);

}  // namespace platform
