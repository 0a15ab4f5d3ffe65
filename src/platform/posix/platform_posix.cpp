// POSIX implementation of the platform boundary.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform.h"

extern char** environ;

namespace platform {

FILE* OpenFile(const char* path, const char* mode) {
    return fopen(path, mode);
}

FILE* OpenPrivateFile(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // An existing file keeps its old mode through O_CREAT; tighten it.
    if (fchmod(fd, 0600) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (!file)
        close(fd);
    return file;
}

FILE* OpenFileExclusive(const char* path, int* errorNumber, bool append) {
    // No mandatory share modes here: an advisory lock that every opener of a log file takes
    // gives the same "second open fails" behaviour between our own processes.
    // Never through a link placed where the log file goes.
    int fd =
        open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : 0), 0644);
    if (fd < 0) {
        *errorNumber = errno;
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || (!append && ftruncate(fd, 0) != 0)) {
        *errorNumber = errno == EWOULDBLOCK ? EACCES : errno;
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, append ? "a" : "w");
    if (!file) {
        *errorNumber = errno;
        close(fd);
        return nullptr;
    }
    *errorNumber = 0;
    return file;
}

int Seek64(FILE* file, int64_t offset, int whence) {
    return fseeko(file, offset, whence);
}
int64_t Tell64(FILE* file) {
    return ftello(file);
}

int64_t FileSize64(FILE* file) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_size);
}

struct ReadHandle {
    int fd;
};

ReadHandle* OpenReadHandle(FILE* file) {
    // pread never moves the descriptor's offset, so a duplicate is a handle of its own.
    int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    return new ReadHandle{fd};
}

int64_t ReadAt(ReadHandle* handle, void* buffer, size_t size, int64_t offset) {
    for (;;) {
        ssize_t n = pread(handle->fd, buffer, size, static_cast<off_t>(offset));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return -1;
    }
}

void CloseReadHandle(ReadHandle* handle) {
    if (!handle)
        return;
    close(handle->fd);
    delete handle;
}

struct FindHandle {
    DIR* dir;
};

static bool ReadEntry(DIR* dir, char* name) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry)
        return false;
    strncpy(name, entry->d_name, kMaxEntryName);
    name[kMaxEntryName] = 0;
    return true;
}

FindHandle* FindFirst(const char* pattern, char* name) {
    // The pattern is "<folder>/*"; POSIX lists the folder itself.
    std::string folder(pattern);
    if (folder.size() >= 2 && folder.compare(folder.size() - 2, 2, "/*") == 0)
        folder.resize(folder.size() - 2);
    else if (!folder.empty() && folder.back() == '*')
        folder.pop_back();
    if (folder.empty())
        folder = "/";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return nullptr;
    if (!ReadEntry(dir, name)) {
        int error = errno ? errno : ENOENT;
        closedir(dir);
        errno = error;
        return nullptr;
    }
    return new FindHandle{dir};
}

bool FindNext(FindHandle* find, char* name) {
    return ReadEntry(find->dir, name);
}

int FindClose(FindHandle* find) {
    if (!find)
        return -1;
    int r = closedir(find->dir);
    delete find;
    return r == 0 ? 0 : -1;
}

FILE* CreateFileNoFollow(const char* path, bool mustBeNew) {
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (mustBeNew ? O_EXCL : O_TRUNC);
    int fd = open(path, flags, 0666);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

FILE* OpenExistingNoFollow(const char* path) {
    int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return nullptr;
    }
    FILE* file = fdopen(fd, "r+b");
    if (!file) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

int SetFileLength(FILE* file, int64_t length) {
    if (fflush(file) != 0)
        return -1;
    return ftruncate(fileno(file), static_cast<off_t>(length)) == 0 ? 0 : -1;
}

bool IsLink(const char* path) {
    struct stat info;
    return lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

int RemoveLink(const char* path) {
    return unlink(path) == 0 ? 0 : -1;
}

int CopyLink(const char* source, const char* target) {
    char buffer[4096];
    ssize_t n = readlink(source, buffer, sizeof buffer - 1);
    if (n < 0)
        return -1;
    buffer[n] = '\0';
    return symlink(buffer, target) == 0 ? 0 : -1;
}

int CreateFolder(const char* path) {
    return mkdir(path, 0777) == 0 ? 0 : -1;
}
bool IsAlreadyExists(int code) {
    return code == EEXIST;
}

struct FileLock {
    int fd;
};

FileLock* FileLockAcquire(const char* path, bool wait, bool* busy, LockKind kind) {
    *busy = false;
    // Close-on-exec: a child started while the lock is held must not keep it. No-follow: a link
    // put where the lock file goes would have the run create or lock a file elsewhere.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return nullptr;
    int result;
    do
        result = flock(fd, (kind == LockKind::kShared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB));
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        int error = errno;
        close(fd);
        *busy = error == EWOULDBLOCK;
        errno = error;
        return nullptr;
    }
    return new FileLock{fd};
}

void FileLockRelease(FileLock* lock) {
    if (!lock)
        return;
    flock(lock->fd, LOCK_UN);
    close(lock->fd);
    delete lock;
}
int RemoveFolder(const char* path) {
    return rmdir(path) == 0 ? 0 : -1;
}
int DeleteFilePath(const char* path) {
    return unlink(path) == 0 ? 0 : -1;
}

int RenamePlain(const char* source, const char* target) {
    // Same contract as the Windows C runtime: never replace an existing target.
    struct stat st;
    if (lstat(target, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(source, target) == 0 ? 0 : -1;
}

int MoveReplace(const char* source, const char* target) {
    return rename(source, target) == 0 ? 0 : -1;
}

std::string CurrentDirectory() {
    // Sized by the C library: a folder deeper than PATH_MAX is read too, where the system call
    // alone gives up.
    std::unique_ptr<char, decltype(&free)> path(getcwd(nullptr, 0), &free);
    return path ? std::string(path.get()) : std::string();
}
int SetCurrentDirectoryPath(const char* path) {
    return chdir(path) == 0 ? 0 : -1;
}

int MakeExecutable(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0)
        return -1;
    // Execute wherever reading is allowed, as a fresh copy of a program should be.
    mode_t mode = info.st_mode | ((info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
    return chmod(path, mode & 07777) == 0 ? 0 : -1;
}

int CopyFileMode(const char* source, const char* target) {
    struct stat info;
    if (stat(source, &info) != 0)
        return -1;
    return chmod(target, info.st_mode & 07777) == 0 ? 0 : -1;
}

int AccessCheck(const char* path, int mode) {
    int m = (mode & 2 ? W_OK : 0) | (mode & 4 ? R_OK : 0);
    return access(path, m ? m : F_OK) == 0 ? 0 : -1;
}
bool FileSizeAndTime(const char* path, int64_t* size, int64_t* writeTime) {
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    *size = static_cast<int64_t>(info.st_size);
    *writeTime = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

bool FileWriteSeconds(const char* path, int64_t* seconds) {
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    *seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    return true;
}

bool ShortPath(const char*, char*, size_t) {
    errno = ENOSYS;
    return false;
}

std::string ProgramPath() {
    // readlink cuts a longer path to the buffer without saying so: a full buffer is read again
    // in a larger one. (Past a page the kernel gives no path at all; the caller then falls back.)
    for (size_t size = 4096; size <= (1u << 20); size *= 2) {
        std::string buffer(size, '\0');
        ssize_t n = readlink("/proc/self/exe", &buffer[0], size);
        if (n <= 0)
            return std::string();
        if (static_cast<size_t>(n) < size)
            return buffer.substr(0, static_cast<size_t>(n));
    }
    return std::string();
}

const char* GetEnv(const char* name) {
    return getenv(name);
}
int SetEnv(const char* name, const char* value) {
    return setenv(name, value, 1);
}
int UnsetEnv(const char* name) {
    return unsetenv(name);
}

bool NarrowTextIsUtf8() {
    // Asked of the environment's locale without changing the process's own (which stays "C"):
    // a thread-local locale object answers the question.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return false;  // a locale that is not installed is "C" to every program, Java included
    const char* charset = nl_langinfo_l(CODESET, locale);
    const bool utf8 = charset && (strcmp(charset, "UTF-8") == 0 || strcmp(charset, "utf8") == 0);
    freelocale(locale);
    return utf8;
}

bool UserName(char* buffer, size_t size) {
    struct passwd pw;
    struct passwd* result = nullptr;
    char scratch[4096];
    if (getpwuid_r(geteuid(), &pw, scratch, sizeof scratch, &result) != 0 || !result) {
        const char* user = getenv("USER");
        if (!user)
            return false;
        snprintf(buffer, size, "%s", user);
        return true;
    }
    snprintf(buffer, size, "%s", pw.pw_name);
    return true;
}

bool OsVersion(int* major, int* minor) {
    struct utsname u;
    if (uname(&u) != 0)
        return false;
    *major = 0;
    *minor = 0;
    sscanf(u.release, "%d.%d", major, minor);
    return true;
}

uint32_t TimerMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

bool WallClock(int64_t* seconds, int* milliseconds) {
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return false;
    *seconds = ts.tv_sec;
    *milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
    return true;
}

bool LocalTime(int64_t seconds, struct tm* out) {
    time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, out) != nullptr;
}

void SleepMs(uint32_t milliseconds) {
    struct timespec ts {
        static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L
    };
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Waits on a condition variable until `ready` holds or the time-out passes. Caller holds `mutex`.
template <typename Ready>
static bool TimedWait(pthread_cond_t* cond, pthread_mutex_t* mutex, uint32_t timeoutMs,
                      Ready ready) {
    if (timeoutMs == kWaitForever) {
        while (!ready())
            pthread_cond_wait(cond, mutex);
        return true;
    }
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (!ready()) {
        if (pthread_cond_timedwait(cond, mutex, &deadline) == ETIMEDOUT)
            return ready();
    }
    return true;
}

static void InitMonotonicCond(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

// A thread's end is published through a flag and a condition so that waits can time out.
struct Thread {
    pthread_t id;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool ended;     // guarded by mutex
    bool detached;  // guarded by mutex: the handle was closed while the thread ran
    ThreadProc proc;
    void* argument;
};

static void* ThreadStart(void* parameter) {
    Thread* thread = static_cast<Thread*>(parameter);
    thread->proc(thread->argument);
    pthread_mutex_lock(&thread->mutex);
    thread->ended = true;
    bool orphaned = thread->detached;
    pthread_cond_broadcast(&thread->cond);
    pthread_mutex_unlock(&thread->mutex);
    if (orphaned) {
        pthread_mutex_destroy(&thread->mutex);
        pthread_cond_destroy(&thread->cond);
        delete thread;
    }
    return nullptr;
}

int ProcessorCount() {
    // The affinity mask, not the machine's count: a process limited to some cores (taskset, a
    // container) gains nothing from more threads.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

Thread* ThreadCreate(ThreadProc proc, void* argument) {
    Thread* thread = new Thread;
    pthread_mutex_init(&thread->mutex, nullptr);
    InitMonotonicCond(&thread->cond);
    thread->ended = false;
    thread->detached = false;
    thread->proc = proc;
    thread->argument = argument;
    if (pthread_create(&thread->id, nullptr, ThreadStart, thread) != 0) {
        pthread_mutex_destroy(&thread->mutex);
        pthread_cond_destroy(&thread->cond);
        delete thread;
        return nullptr;
    }
    pthread_detach(thread->id);
    return thread;
}

int ThreadWait(Thread* thread, uint32_t timeoutMs) {
    pthread_mutex_lock(&thread->mutex);
    bool ended = TimedWait(&thread->cond, &thread->mutex, timeoutMs, [&] { return thread->ended; });
    pthread_mutex_unlock(&thread->mutex);
    return ended ? 0 : 1;
}

int ThreadTerminate(Thread*) {
    errno = ENOTSUP;
    return -1;
}

void ThreadClose(Thread* thread) {
    if (!thread)
        return;
    pthread_mutex_lock(&thread->mutex);
    bool ended = thread->ended;
    thread->detached = true;
    pthread_mutex_unlock(&thread->mutex);
    if (ended) {
        pthread_mutex_destroy(&thread->mutex);
        pthread_cond_destroy(&thread->cond);
        delete thread;
    }
}

struct Event {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool manualReset;
    bool set;  // guarded by mutex
};

Event* EventCreate(bool manualReset, bool initiallySet) {
    Event* event = new Event;
    pthread_mutex_init(&event->mutex, nullptr);
    InitMonotonicCond(&event->cond);
    event->manualReset = manualReset;
    event->set = initiallySet;
    return event;
}

void EventSet(Event* event) {
    pthread_mutex_lock(&event->mutex);
    event->set = true;
    if (event->manualReset)
        pthread_cond_broadcast(&event->cond);
    else
        pthread_cond_signal(&event->cond);
    pthread_mutex_unlock(&event->mutex);
}

void EventReset(Event* event) {
    pthread_mutex_lock(&event->mutex);
    event->set = false;
    pthread_mutex_unlock(&event->mutex);
}

int EventWait(Event* event, uint32_t timeoutMs) {
    pthread_mutex_lock(&event->mutex);
    bool set = TimedWait(&event->cond, &event->mutex, timeoutMs, [&] { return event->set; });
    if (set && !event->manualReset)
        event->set = false;
    pthread_mutex_unlock(&event->mutex);
    return set ? 0 : 1;
}

void EventDestroy(Event* event) {
    if (!event)
        return;
    pthread_mutex_destroy(&event->mutex);
    pthread_cond_destroy(&event->cond);
    delete event;
}

struct Lock {
    pthread_mutex_t mutex;
};

Lock* LockCreate() {
    Lock* lock = new Lock;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return lock;
}
void LockAcquire(Lock* lock) {
    pthread_mutex_lock(&lock->mutex);
}
void LockRelease(Lock* lock) {
    pthread_mutex_unlock(&lock->mutex);
}
void LockDestroy(Lock* lock) {
    if (!lock)
        return;
    pthread_mutex_destroy(&lock->mutex);
    delete lock;
}

// A mutex with timed acquisition, built from an auto-reset event that starts set.
struct Mutex {
    Event* free;
};

Mutex* MutexCreate() {
    return new Mutex{EventCreate(false, true)};
}
int MutexAcquire(Mutex* mutex, uint32_t timeoutMs) {
    return EventWait(mutex->free, timeoutMs);
}
void MutexRelease(Mutex* mutex) {
    EventSet(mutex->free);
}
void MutexDestroy(Mutex* mutex) {
    if (!mutex)
        return;
    EventDestroy(mutex->free);
    delete mutex;
}

struct Process {
    pid_t pid;
};

Process* ProcessStart(const char* const* argv, const char* /*commandLine*/) {
    pid_t pid = 0;
    int r = posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (r != 0) {
        errno = r;
        return nullptr;
    }
    return new Process{pid};
}

uint32_t ProcessWait(Process* process) {
    int status = 0;
    while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 0xFFFFFFFFu;
}

void ProcessClose(Process* process) {
    delete process;
}

void ExitProcessNow(int status) {
    fflush(nullptr);
    _exit(status);
}

struct Library {
    void* handle;
};

namespace {

// False when `path` is a 64-bit ELF file shorter than one of its loadable segments says. dlopen
// maps such a file without complaint, and the first touch of a page past its end kills the
// process with SIGBUS; a library cut short (an interrupted copy) must fail to load instead.
// Anything else is left to dlopen to judge.
bool SegmentsInsideFile(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat info;
    Elf64_Ehdr header;
    bool inside = true;
    if (fstat(fd, &info) == 0 && pread(fd, &header, sizeof header, 0) == sizeof header &&
        memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_phentsize == sizeof(Elf64_Phdr)) {
        const uint64_t size = static_cast<uint64_t>(info.st_size);
        for (unsigned i = 0; i < header.e_phnum && inside; ++i) {
            Elf64_Phdr segment;
            if (pread(fd, &segment, sizeof segment,
                      static_cast<off_t>(header.e_phoff + i * sizeof segment)) != sizeof segment) {
                inside = false;  // the headers themselves are cut
                break;
            }
            if (segment.p_type == PT_LOAD &&
                (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
                inside = false;
        }
    }
    close(fd);
    return inside;
}

}  // namespace

Library* LibraryLoad(const char* path) {
    if (!SegmentsInsideFile(path)) {
        errno = ENOEXEC;
        return nullptr;
    }
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlopen leaves errno unspecified: say whether the file was missing or would not load.
        errno = access(path, F_OK) == 0 ? ENOEXEC : ENOENT;
        return nullptr;
    }
    return new Library{handle};
}
void* LibrarySymbol(Library* library, const char* name) {
    return dlsym(library->handle, name);
}
void LibraryFree(Library* library) {
    if (!library)
        return;
    dlclose(library->handle);
    delete library;
}
int SetLibraryDirectory(const char*) {
    return 0;
}

uint32_t ProcessId() {
    return static_cast<uint32_t>(getpid());
}

std::string UserTempFolder() {
    const char* dir = getenv("TMPDIR");
    std::string path = dir && dir[0] == '/' ? dir : "/tmp";
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

int LastError() {
    return errno;
}
void SetLastErrorCode(int code) {
    errno = code;
}
std::string ErrorText(int code) {
    if (code == 0)
        return "Success";
    return strerror(code);
}

}  // namespace platform
