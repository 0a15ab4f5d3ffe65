// Win32 implementation of the platform boundary.

// <windows.h> first: <mmsystem.h> relies on its types and macros.
#include <windows.h>
// The rest in any order.
#include <direct.h>
#include <io.h>
#include <mmsystem.h>
#include <share.h>
#include <sys/timeb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform.h"

namespace platform {

FILE* OpenFile(const char* path, const char* mode) {
    return fopen(path, mode);
}

FILE* OpenPrivateFile(const char* path) {
    // Files under a user's profile inherit an owner-only list; no share mode for others meanwhile.
    return _fsopen(path, "wb", _SH_DENYRW);
}

// Exclusive here means that no other open succeeds while this stream is open; it does not mean the
// file must be new. An existing file is emptied, or kept and extended when append is set. Both
// modes are text modes, so each "\n" is written as "\r\n".
FILE* OpenFileExclusive(const char* path, int* errorNumber, bool append) {
    // Cleared so that a value left by an earlier call cannot be taken for this one's. A failure
    // that leaves errno at 0 is given as EACCES, so *errorNumber is 0 only on success.
    errno = 0;
    FILE* file = _fsopen(path, append ? "at" : "wt", _SH_DENYRW);
    *errorNumber = file ? 0 : (errno ? errno : EACCES);
    return file;
}

// long has 32 bits on Windows even in 64-bit programs, so plain fseek and ftell cannot address a
// position past 2 GB.
int Seek64(FILE* file, int64_t offset, int whence) {
    return _fseeki64(file, offset, whence);
}
int64_t Tell64(FILE* file) {
    return _ftelli64(file);
}

// Asks the system through the handle, so the stream's position does not move. Bytes still waiting
// in the stdio buffer are not counted; flush first if they matter.
int64_t FileSize64(FILE* file) {
    LARGE_INTEGER size;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size))
        return -1;
    return size.QuadPart;
}

struct ReadHandle {
    HANDLE handle;
};

ReadHandle* OpenReadHandle(FILE* file) {
    // A new file object: synchronous reads through one file object are serialised, so a
    // duplicated handle would not read beside the original.
    HANDLE original = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (original == INVALID_HANDLE_VALUE)
        return nullptr;
    // The new handle has its own lifetime: closing the stream does not end it. Sharing rules apply
    // to it as to a fresh open, so it must tolerate the stream's own write access, and it fails on
    // a stream opened with _SH_DENYRW.
    HANDLE reopened = ReOpenFile(original, GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (reopened == INVALID_HANDLE_VALUE)
        return nullptr;
    return new ReadHandle{reopened};
}

int64_t ReadAt(ReadHandle* handle, void* buffer, size_t size, int64_t offset) {
    // The offset travels in the OVERLAPPED record, split into halves: 0x100000005 gives Offset 5
    // and OffsetHigh 1. The handle was opened without FILE_FLAG_OVERLAPPED, so ReadFile still
    // returns only when the read is done.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD count = 0;
    // ReadFile takes a 32-bit count, so one call reads at most 1 GiB. A request for 3 GiB returns
    // 1 GiB or less; callers must go on from the count they get.
    const DWORD wanted = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    // With an OVERLAPPED offset, a read that starts at or past the end fails with
    // ERROR_HANDLE_EOF. That becomes 0, leaving -1 for real errors.
    if (!ReadFile(handle->handle, buffer, wanted, &count, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return count;
}

void CloseReadHandle(ReadHandle* handle) {
    if (!handle)
        return;
    CloseHandle(handle->handle);
    delete handle;
}

struct FindHandle {
    HANDLE handle;
    WIN32_FIND_DATAA data;
};

// strncpy writes no terminator when the name fills its limit, so one is put in by hand. The
// caller's buffer must hold kMaxEntryName + 1 bytes; longer names are cut.
static void CopyName(const WIN32_FIND_DATAA& data, char* name) {
    strncpy(name, data.cFileName, kMaxEntryName);
    name[kMaxEntryName] = 0;
}

// Opening the search already yields the first entry, so its name is handed out here and FindNext
// continues with the second. On failure `name` is left untouched.
FindHandle* FindFirst(const char* pattern, char* name) {
    FindHandle* find = new FindHandle();
    find->handle = FindFirstFileA(pattern, &find->data);
    if (find->handle == INVALID_HANDLE_VALUE) {
        // Saved across the delete, which may change the thread's last error before the caller
        // reads it.
        DWORD error = GetLastError();
        delete find;
        SetLastError(error);
        return nullptr;
    }
    CopyName(find->data, name);
    return find;
}

bool FindNext(FindHandle* find, char* name) {
    // False both at the end of the listing and on an error; the last error is ERROR_NO_MORE_FILES
    // in the first case.
    if (!FindNextFileA(find->handle, &find->data))
        return false;
    CopyName(find->data, name);
    return true;
}

int FindClose(FindHandle* find) {
    if (!find)
        return -1;
    // The leading :: picks the Win32 function; without it the name would find this one.
    BOOL ok = ::FindClose(find->handle);
    delete find;
    return ok ? 0 : -1;
}

// For a handle opened with FILE_FLAG_OPEN_REPARSE_POINT, which opens a link itself instead of its
// target: true when it is a plain file. Otherwise the handle is closed and ERROR_CANT_ACCESS_FILE
// set, as POSIX's no-follow open fails on a link.
static bool KeepPlainFile(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return true;
    // The handle is closed here, so a caller that gets false must just return and not close it
    // again.
    CloseHandle(handle);
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return false;
}

FILE* CreateFileNoFollow(const char* path, bool mustBeNew) {
    // OPEN_ALWAYS leaves an existing file's contents alone. CREATE_ALWAYS would empty it before
    // KeepPlainFile has checked what was opened; the cut is made only afterwards, by SetEndOfFile
    // at position 0.
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                mustBeNew ? CREATE_NEW : OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE || !KeepPlainFile(handle))
        return nullptr;
    if (!SetEndOfFile(handle)) {
        DWORD error = GetLastError();
        CloseHandle(handle);
        SetLastError(error);
        return nullptr;
    }
    // Ownership moves up in steps: once this succeeds the descriptor owns the handle, and after
    // _fdopen the stream owns the descriptor. Each failure path therefore closes only the
    // outermost owner, since closing more would close the handle twice.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "wb");
    if (!file)
        _close(fd);
    return file;
}

// Unlike CreateFileNoFollow, this fails when there is no file and keeps the contents, giving a
// stream that reads and writes from the start. The handle passes to the descriptor and then to the
// stream in the same way.
FILE* OpenExistingNoFollow(const char* path) {
    HANDLE handle =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE || !KeepPlainFile(handle))
        return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "r+b");
    if (!file)
        _close(fd);
    return file;
}

int SetFileLength(FILE* file, int64_t length) {
    // Buffered bytes must reach the file before its length is set; flushed later, they could make
    // it longer again.
    if (fflush(file) != 0)
        return -1;
    return _chsize_s(_fileno(file), length) == 0 ? 0 : -1;
}

bool IsLink(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // look like a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

int RemoveLink(const char* path) {
    // A link to a folder (a junction or directory symlink) is removed like a folder; removing it
    // never touches what it points to.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return -1;
    BOOL ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path) : DeleteFileA(path);
    return ok ? 0 : -1;
}

int CopyLink(const char*, const char*) {
    // Sets a definite code, so a caller that reads LastError after the -1 does not see one from an
    // earlier call.
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
}

int CreateFolder(const char* path) {
    return CreateDirectoryA(path, nullptr) ? 0 : -1;
}
// Takes a Win32 code as given by LastError, not an errno value. CreateDirectoryA reports the first
// code for an existing name, and CreateFileA with CREATE_NEW the second.
bool IsAlreadyExists(int code) {
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
}

struct FileLock {
    HANDLE file;
};

FileLock* FileLockAcquire(const char* path, bool wait, bool* busy, LockKind kind) {
    *busy = false;
    // Not inheritable (no security attributes), so a child started while the lock is held
    // cannot keep it alive after this process ends. A link put where the lock file goes is
    // opened itself, never its target, and then refused.
    HANDLE file = CreateFileA(
        path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE || !KeepPlainFile(file))
        return nullptr;
    // The lock covers one byte at offset 0, which may lie past the end, so an empty file will do.
    // FileLockRelease must name the same range. The open shares everything because other processes
    // have to open the file before they can compete for the byte.
    OVERLAPPED where = {};
    DWORD flags = (kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) |
                  (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(file, flags, 0, 1, 0, &where)) {
        // Read before CloseHandle, which may overwrite it. Null with *busy set means that another
        // holder has the lock; null with *busy false means that the attempt itself failed.
        DWORD error = GetLastError();
        CloseHandle(file);
        *busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
        SetLastError(error);
        return nullptr;
    }
    return new FileLock{file};
}

void FileLockRelease(FileLock* lock) {
    if (!lock)
        return;
    OVERLAPPED where = {};
    // Unlocked explicitly because the system may release a lock some time after its handle is
    // closed. The file itself stays on disk for the next holder.
    UnlockFileEx(lock->file, 0, 1, 0, &where);
    CloseHandle(lock->file);
    delete lock;
}
int RemoveFolder(const char* path) {
    return RemoveDirectoryA(path) ? 0 : -1;
}
int DeleteFilePath(const char* path) {
    return DeleteFileA(path) ? 0 : -1;
}
// On Windows rename fails when the target exists, where POSIX would replace it; MoveReplace is the
// call that replaces. A failure here is reported through errno.
int RenamePlain(const char* source, const char* target) {
    return rename(source, target);
}

int MoveReplace(const char* source, const char* target) {
    // MOVEFILE_COPY_ALLOWED lets the move cross volumes, where it becomes a copy followed by a
    // delete and is no longer a single step.
    return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) ? 0 : -1;
}

std::string CurrentDirectory() {
    // Asked for its length first; the folder may change in between, so asked again while the
    // answer does not fit.
    std::string path;
    DWORD needed = GetCurrentDirectoryA(0, nullptr);
    for (int attempt = 0; attempt < 4 && needed > 0; ++attempt) {
        path.assign(needed, '\0');
        DWORD n = GetCurrentDirectoryA(needed, &path[0]);
        // A buffer that is too small yields the size needed with the terminator, and success the
        // length without it. For "C:\ab" the first call gives 6 and this one 5, so 5 < 6 accepts
        // it. After four misses the result is empty.
        if (n > 0 && n < needed) {
            path.resize(n);
            return path;
        }
        needed = n;
    }
    return std::string();
}

int SetCurrentDirectoryPath(const char* path) {
    return SetCurrentDirectoryA(path) ? 0 : -1;
}

int MakeExecutable(const char*) {
    return 0;
}

int CopyFileMode(const char*, const char*) {
    return 0;
}

int AccessCheck(const char* path, int mode) {
    return _access(path, mode);
}

// The time is the raw FILETIME, in 100 ns units from 1601. It suits comparison with other values
// from here, not with the seconds FileWriteSeconds gives.
bool FileSizeAndTime(const char* path, int64_t* size, int64_t* writeTime) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &info))
        return false;
    *size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    *writeTime = (static_cast<int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                 info.ftLastWriteTime.dwLowDateTime;
    return true;
}

// Gives Unix time, with the fraction dropped: 116444736015000000 ticks / 10000000 = 11644473601,
// less 11644473600 leaves 1.
bool FileWriteSeconds(const char* path, int64_t* seconds) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &info))
        return false;
    // FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
    const int64_t ticks = (static_cast<int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                          info.ftLastWriteTime.dwLowDateTime;
    *seconds = ticks / 10000000 - 11644473600LL;
    return true;
}

bool ShortPath(const char* path, char* buffer, size_t size) {
    DWORD n = GetShortPathNameA(path, buffer, static_cast<DWORD>(size));
    // When the buffer is too small the call returns the size it needs, which is not below `size`,
    // so a cut path is never reported as success.
    return n > 0 && n < size;
}

std::string ProgramPath() {
    // A path that fills the buffer was cut: read again in a larger one.
    for (DWORD size = MAX_PATH * 4; size <= 65536; size *= 2) {
        // The sizes run 1040, 2080 and so on up to 33280. The next, 66560, is over the limit, and
        // the result is then empty.
        std::string buffer(size, '\0');
        DWORD n = GetModuleFileNameA(nullptr, &buffer[0], size);
        if (n == 0)
            return std::string();
        if (n < size)
            return buffer.substr(0, n);
    }
    return std::string();
}

const char* GetEnv(const char* name) {
    // Reads the C runtime's copy of the environment, not the process block, which is one reason
    // SetEnv writes to both.
    return getenv(name);
}

int SetEnv(const char* name, const char* value) {
    // Keep the C runtime's copy and the process block in step: children read the latter.
    SetEnvironmentVariableA(name, value);
    return _putenv_s(name, value);
}

int UnsetEnv(const char* name) {
    // A null value removes the name from the process block; for the C runtime's copy an empty
    // value does the same.
    SetEnvironmentVariableA(name, nullptr);
    return _putenv_s(name, "");
}

bool NarrowTextIsUtf8() {
    // The narrow "A" calls used here read and write text in this code page, so paths are UTF-8
    // only when it is CP_UTF8.
    return GetACP() == CP_UTF8;
}

bool UserName(char* buffer, size_t size) {
    DWORD n = static_cast<DWORD>(size);
    return GetUserNameA(buffer, &n) != 0;
}

bool OsVersion(int* major, int* minor) {
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof info);
    // Must be set before the call, which uses it to tell which record it was given. From Windows
    // 8.1 on, a program whose manifest does not name the newer system is told 6.2.
    info.dwOSVersionInfoSize = sizeof info;  // the 148-byte record
    if (!GetVersionExA(&info))
        return false;
    *major = static_cast<int>(info.dwMajorVersion);
    *minor = static_cast<int>(info.dwMinorVersion);
    return true;
}

// Wraps to 0 after 2^32 ms, about 49.7 days. Compare times by unsigned subtraction: from
// 0xFFFFFFF0 to 0x10 gives 0x20, or 32 ms, across the wrap.
uint32_t TimerMs() {
    return timeGetTime();
}

bool WallClock(int64_t* seconds, int* milliseconds) {
    struct __timeb64 now;
    if (_ftime64_s(&now) != 0)
        return false;
    *seconds = now.time;
    *milliseconds = now.millitm;
    return true;
}

bool LocalTime(int64_t seconds, struct tm* out) {
    __time64_t t = seconds;
    return _localtime64_s(out, &t) == 0;
}

void SleepMs(uint32_t milliseconds) {
    Sleep(milliseconds);
}

struct Thread {
    HANDLE handle;
};

// Lives on the heap because ThreadCreate may return before the new thread has read it.
struct ThreadStartRecord {
    ThreadProc proc;
    void* argument;
};

static DWORD WINAPI ThreadStart(LPVOID parameter) {
    // Copied and freed before proc runs, so the record does not leak if proc never returns.
    ThreadStartRecord start = *static_cast<ThreadStartRecord*>(parameter);
    delete static_cast<ThreadStartRecord*>(parameter);
    return start.proc(start.argument);
}

int ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

Thread* ThreadCreate(ThreadProc proc, void* argument) {
    ThreadStartRecord* start = new ThreadStartRecord{proc, argument};
    HANDLE handle = CreateThread(nullptr, 0, ThreadStart, start, 0, nullptr);
    // Only a failed start frees the record here. Otherwise the thread owns it and may already have
    // deleted it, so it must not be touched after CreateThread succeeds.
    if (!handle) {
        delete start;
        return nullptr;
    }
    return new Thread{handle};
}

// Gives 0 when the thread has ended, 1 on timeout and -1 on failure. A timeout of 0xFFFFFFFF is
// INFINITE and waits without limit.
int ThreadWait(Thread* thread, uint32_t timeoutMs) {
    DWORD r = WaitForSingleObject(thread->handle, timeoutMs);
    return r == WAIT_OBJECT_0 ? 0 : (r == WAIT_TIMEOUT ? 1 : -1);
}

int ThreadTerminate(Thread* thread) {
    // The thread stops wherever it is, with no destructors run: a Lock it holds stays held for
    // good, while a Mutex it owns becomes abandoned and can still be taken through MutexAcquire.
    return TerminateThread(thread->handle, 1) ? 0 : -1;
}

void ThreadClose(Thread* thread) {
    if (!thread)
        return;
    CloseHandle(thread->handle);
    delete thread;
}

struct Event {
    HANDLE handle;
};

Event* EventCreate(bool manualReset, bool initiallySet) {
    // A manual-reset event stays set, letting every waiter through until EventReset; otherwise
    // each set releases one waiter and clears itself.
    HANDLE h = CreateEventA(nullptr, manualReset, initiallySet, nullptr);
    return h ? new Event{h} : nullptr;
}
void EventSet(Event* event) {
    SetEvent(event->handle);
}
void EventReset(Event* event) {
    ResetEvent(event->handle);
}
int EventWait(Event* event, uint32_t timeoutMs) {
    // Any result but a signal gives 1, so a failed wait looks like a timeout, unlike in
    // ThreadWait.
    return WaitForSingleObject(event->handle, timeoutMs) == WAIT_OBJECT_0 ? 0 : 1;
}
void EventDestroy(Event* event) {
    if (!event)
        return;
    CloseHandle(event->handle);
    delete event;
}

// A critical section must not be copied or moved once initialised, so it stays in its heap object.
// The owning thread may enter again, and must then leave as many times as it entered.
struct Lock {
    CRITICAL_SECTION section;
};

Lock* LockCreate() {
    Lock* lock = new Lock;
    InitializeCriticalSection(&lock->section);
    return lock;
}
void LockAcquire(Lock* lock) {
    EnterCriticalSection(&lock->section);
}
void LockRelease(Lock* lock) {
    LeaveCriticalSection(&lock->section);
}
void LockDestroy(Lock* lock) {
    if (!lock)
        return;
    DeleteCriticalSection(&lock->section);
    delete lock;
}

struct Mutex {
    HANDLE handle;
};

Mutex* MutexCreate() {
    HANDLE h = CreateMutexA(nullptr, FALSE, nullptr);
    return h ? new Mutex{h} : nullptr;
}
int MutexAcquire(Mutex* mutex, uint32_t timeoutMs) {
    DWORD r = WaitForSingleObject(mutex->handle, timeoutMs);
    // WAIT_ABANDONED means the last owner ended without releasing, and this thread now owns the
    // mutex. It counts as acquired, so the caller releases it; the data it guards may be half
    // changed.
    return (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ? 0 : 1;
}
// Only the thread that acquired the mutex can release it.
void MutexRelease(Mutex* mutex) {
    ReleaseMutex(mutex->handle);
}
void MutexDestroy(Mutex* mutex) {
    if (!mutex)
        return;
    CloseHandle(mutex->handle);
    delete mutex;
}

struct Process {
    PROCESS_INFORMATION info;
};

Process* ProcessStart(const char* const* /*argv*/, const char* commandLine) {
    // CreateProcessA may write into the command line, so it gets a private copy.
    std::vector<char> line(commandLine, commandLine + strlen(commandLine) + 1);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    Process* process = new Process;
    ZeroMemory(&process->info, sizeof process->info);
    // With no application name, the program is the first word of the command line, so a path with
    // spaces needs quotes. TRUE passes on inheritable handles, and the null environment gives the
    // child this process's block, including what SetEnv put there.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process->info)) {
        DWORD error = GetLastError();
        delete process;
        SetLastError(error);
        return nullptr;
    }
    return process;
}

uint32_t ProcessWait(Process* process) {
    // Waits without limit. The process handle stays valid after the child ends, so its exit code
    // can still be read until ProcessClose.
    WaitForSingleObject(process->info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process->info.hProcess, &code);
    return code;
}

void ProcessClose(Process* process) {
    if (!process)
        return;
    // Closing the handles does not end the child. CreateProcessA returns one for the process and
    // one for its first thread, and both must be closed.
    CloseHandle(process->info.hProcess);
    CloseHandle(process->info.hThread);
    delete process;
}

void ExitProcessNow(int status) {
    // TerminateProcess runs no C runtime cleanup, so bytes still buffered in open output streams
    // would be lost without this. Destructors of statics and atexit handlers do not run either.
    fflush(nullptr);
    // Not ExitProcess: it ends the other threads wherever they are and then runs every DLL's
    // detach code under the loader lock. A download thread cut off inside WinHTTP's proxy
    // discovery or WinINet can hold a lock that such code waits for, and the process then never
    // ends (seen under Wine, about one run in eighty). Our own files are closed and flushed by
    // now; nothing else needs the detach code.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));  // not reached
}

struct Library {
    HMODULE module;
};

Library* LibraryLoad(const char* path) {
    HMODULE module = LoadLibraryA(path);
    return module ? new Library{module} : nullptr;
}
void* LibrarySymbol(Library* library, const char* name) {
    // Null when the library does not export the name. The address is good only while the library
    // stays loaded, so it must not be used after LibraryFree.
    return reinterpret_cast<void*>(GetProcAddress(library->module, name));
}
void LibraryFree(Library* library) {
    if (!library)
        return;
    FreeLibrary(library->module);
    delete library;
}
int SetLibraryDirectory(const char* folder) {
    using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
    // The function is looked up at run time, so a system without it gives -1 here instead of
    // keeping the program from starting. GetModuleHandleA adds no reference, so nothing has to be
    // freed. The folder then applies to later library loads in the whole process.
    HMODULE kernel = GetModuleHandleA("kernel32");
    auto setDllDirectory = kernel ? reinterpret_cast<SetDllDirectoryFn>(reinterpret_cast<void*>(
                                        GetProcAddress(kernel, "SetDllDirectoryA")))
                                  : nullptr;
    if (!setDllDirectory)
        return -1;
    return setDllDirectory(folder) ? 0 : -1;
}

uint32_t ProcessId() {
    return GetCurrentProcessId();
}

std::string UserTempFolder() {
    char buffer[MAX_PATH + 1] = "";
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    // A length above MAX_PATH is the size the call would have needed, not the length of what it
    // wrote.
    if (length == 0 || length > MAX_PATH)
        return std::string();
    std::string path(buffer, length);
    // The system's answer ends in a backslash: "C:\Temp\" becomes "C:\Temp". A root such as "C:\",
    // 3 characters long, keeps it, because "C:" means the current folder on that drive.
    if (path.size() > 3 && path.back() == '\\')
        path.pop_back();
    return path;
}

int LastError() {
    // The code is kept per thread and later calls may overwrite it, so read it straight after the
    // failure. Functions built on the C runtime, such as RenamePlain, report through errno
    // instead.
    return static_cast<int>(GetLastError());
}
void SetLastErrorCode(int code) {
    SetLastError(static_cast<DWORD>(code));
}

std::string ErrorText(int code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to memory it allocates, hence the cast of
    // &text and the LocalFree below. IGNORE_INSERTS leaves marks such as %1 as they are, since no
    // arguments are passed for them.
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    // A code the system has no text for gives an empty string. System messages usually end in a
    // line break, which is kept.
    std::string result = (n && text) ? std::string(text, n) : std::string();
    if (text)
        LocalFree(text);
    return result;
}

}  // namespace platform
