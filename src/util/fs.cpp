#include "fs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "folder_names.h"
#include "fs_testing.h"
#include "log.h"
#include "scoped.h"

namespace {

constexpr size_t kCopyChunk = 50000;
// Shared by CopyStreamToFile and CopyFolder, which run on the main thread only.
unsigned char g_copyBuffer[kCopyChunk];

FsHooksForTesting g_hooks;

int DoRename(const char* source, const char* target) {
    return g_hooks.renamePlain ? g_hooks.renamePlain(source, target)
                               : platform::RenamePlain(source, target);
}
int DoMoveReplace(const char* source, const char* target) {
    return g_hooks.moveReplace ? g_hooks.moveReplace(source, target)
                               : platform::MoveReplace(source, target);
}
void DoSleep(uint32_t ms) {
    if (g_hooks.sleep)
        g_hooks.sleep(ms);
    else
        platform::SleepMs(ms);
}

// Moves `folder` into a new temporary folder of its parent; `holder` receives that temporary
// folder. False (and `holder` empty) when either step fails.
bool MoveAside(const std::string& folder, std::string& holder) {
    const size_t separator = folder.find_last_of(platform::kPathSep);
    holder.clear();
    if (separator == std::string::npos || separator == 0)
        return false;
    std::string temp, moved;
    if (CreateTempFolder(temp, folder.substr(0, separator)) != 0)
        return false;
    JoinPath(moved, temp, "replaced");
    if (platform::RenamePlain(folder.c_str(), moved.c_str()) != 0) {
        platform::RemoveFolder(temp.c_str());
        return false;
    }
    holder = temp;
    return true;
}

// "." and ".." and, by the same rule, any two-character name starting with a dot.
bool IsSkippedEntry(const char* name) {
    return name[0] == '.' && strlen(name) <= 2;
}

// Copies until a read comes back short, through the shared buffer.
void CopyStream(FILE* from, FILE* to) {
    for (;;) {
        size_t n = fread(g_copyBuffer, 1, kCopyChunk, from);
        if (n > 0)
            fwrite(g_copyBuffer, 1, n, to);
        if (n < kCopyChunk)
            break;
    }
}

}  // namespace

int FileExists(const std::string& path) {
    platform::FileOwner file(platform::OpenFile(path.c_str(), "rb"));
    // A folder opens for reading on POSIX; it must count as absent, as it does on Windows.
    if (file && IsListableFolder(path))
        file.reset();
    if (file) {
        file.reset();
        LogMessage("[Utils] File exists: %s\n", path.c_str());
        return 1;
    }
    LogMessage("[Utils] File does NOT exist: %s\n", path.c_str());
    return 0;
}

int EnsureFolder(const std::string& path) {
    // A link that leads to a folder is not that folder: what is created below it would land
    // wherever the link points.
    if (platform::IsLink(path.c_str()))
        return -1;
    std::unique_ptr<FolderListing> listing = OpenListing(path);
    if (listing) {
        CloseListing(listing);
        return 0;
    }
    return platform::CreateFolder(path.c_str()) == 0 ? 0 : -1;
}

int EnsureRealFolder(const std::string& path) {
    if (platform::IsLink(path.c_str())) {
        LogMessage(
            "[Extractor] %s is a link, not a folder; removing the link and creating the "
            "folder\n",
            path.c_str());
        if (platform::RemoveLink(path.c_str()) != 0) {
            LogLastError("Extractor", "RemoveLink");
            LogMessage("[Extractor] The link %s stays; nothing is written into it\n", path.c_str());
            return -1;
        }
    }
    return EnsureFolder(path);
}

int EnsureFolderPath(const std::string& path) {
    if (IsListableFolder(path))
        return 0;
    // The parent first, unless this is the top of the path ("/x", "C:\x" or a bare name).
    const size_t cut = path.find_last_of("/\\");
    if (cut != std::string::npos && cut > 0) {
        std::string parent = path.substr(0, cut);
        const bool driveRoot = platform::kIsWindows && parent.size() == 2 && parent[1] == ':';
        if (!driveRoot && parent.find_first_not_of("/\\") != std::string::npos &&
            EnsureFolderPath(parent) != 0)
            return -1;
    }
    if (platform::CreateFolder(path.c_str()) == 0)
        return 0;
    // Made by someone else meanwhile, or a trailing separator named a level made just now.
    return IsListableFolder(path) ? 0 : -1;
}

bool FolderIsWritable(const std::string& path) {
    // A link to the folder is that folder here: the shared dir is the user's own, and a linked
    // data home or redirected profile folder is common.
    if (path.empty() || !IsListableFolder(path))
        return false;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 3; ++attempt) {
        char name[64];
        snprintf(name, sizeof name, "bvwrite-%08x-%u.tmp",
                 static_cast<unsigned>(platform::TimerMs()), counter++);
        std::string probe = path;
        AppendPath(probe, name);
        // Made new, never through a link: the probe must not touch anything that is there.
        if (platform::FileOwner file{platform::CreateFileNoFollow(probe.c_str(), true)}) {
            file.reset();  // closed first: Windows deletes no open file
            platform::DeleteFilePath(probe.c_str());
            return true;
        }
    }
    return false;
}

FolderListing::~FolderListing() {
    if (handle)
        platform::FindClose(handle);
}

std::unique_ptr<FolderListing> OpenListing(const std::string& path) {
    if (path.empty()) {
        platform::SetLastErrorCode(EINVAL);
        errno = EINVAL;
        return nullptr;
    }
    std::unique_ptr<FolderListing> listing(new (std::nothrow) FolderListing);
    if (!listing) {
        errno = ENOMEM;
        return nullptr;
    }
    listing->pattern = path;
    char last = path.back();
    listing->pattern +=
        (last == '/' || last == '\\') ? "*" : (std::string(1, platform::kPathSep) + "*");
    listing->handle = platform::FindFirst(listing->pattern.c_str(), listing->current);
    if (!listing->handle)
        return nullptr;
    return listing;
}

const char* NextEntry(FolderListing& listing) {
    if (!listing.handedOut) {
        listing.handedOut = true;
        return listing.current;
    }
    if (!listing.handle || !platform::FindNext(listing.handle, listing.current))
        return nullptr;
    return listing.current;
}

int CloseListing(std::unique_ptr<FolderListing>& listing) {
    if (!listing)
        return -1;
    int r = platform::FindClose(listing->handle);
    listing->handle = nullptr;
    listing.reset();
    return r;
}

bool IsListableFolder(const std::string& path) {
    std::unique_ptr<FolderListing> listing = OpenListing(path);
    return listing != nullptr;
}

void CopyStreamToFile(const std::string& destination, platform::FileOwner source) {
    platform::FileOwner out(platform::CreateFileNoFollow(destination.c_str(), false));
    if (!out) {
        LogMessage(
            "[Extractor] *************************** Unable to open destination file for copy %s\n",
            destination.c_str());
        return;
    }
    CopyStream(source.get(), out.get());
}

int CopyFolder(const std::string& source, const std::string& destination) {
    std::unique_ptr<FolderListing> listing = OpenListing(source);
    if (!listing) {
        LogMessage("[CopyFolder] SourceDir from '%s' is NULL\n", source.c_str());
        return 1;
    }
    int result = 0;
    while (const char* entry = NextEntry(*listing)) {
        if (IsSkippedEntry(entry))
            continue;
        std::string childSource = source;
        std::string childDestination = destination;
        AppendPath(childSource, entry);
        AppendPath(childDestination, entry);
        if (platform::IsLink(childSource.c_str())) {
            // Copied as a link where the platform can, never followed out of the tree.
            LogMessage("[CopyFolder] Copying LINK %s\n", childDestination.c_str());
            if (platform::CopyLink(childSource.c_str(), childDestination.c_str()) != 0)
                LogMessage("[CopyFolder] Skipping link %s\n", childSource.c_str());
            continue;
        }
        if (IsListableFolder(childSource)) {
            LogMessage("[CopyFolder] Copying DIR %s\n", childDestination.c_str());
            if (EnsureFolder(childDestination) != 0) {
                LogMessage(
                    "[CopyFolder] *************************** Failed to copy %s to %s (could not "
                    "create target folder)\n",
                    childSource.c_str(), childDestination.c_str());
                result = -1;
                break;
            }
            result = CopyFolder(childSource, childDestination);
            if (result != 0) {
                LogMessage("[CopyFolder] *************************** Failed to copy %s to %s\n",
                           childSource.c_str(), childDestination.c_str());
                break;
            }
            continue;
        }
        LogMessage("[CopyFolder] Copying FILE %s\n", childDestination.c_str());
        platform::FileOwner in(platform::OpenFile(childSource.c_str(), "rb"));
        if (!in) {
            LogMessage(
                "[CopyFolder] *************************** Unable to open source file for copy %s\n",
                childSource.c_str());
            result = 1;
            break;
        }
        platform::FileOwner out(platform::CreateFileNoFollow(childDestination.c_str(), false));
        if (!out) {
            in.reset();
            LogMessage(
                "[CopyFolder] *************************** Unable to open destination file for copy "
                "%s\n",
                childDestination.c_str());
            result = 1;
            break;
        }
        CopyStream(in.get(), out.get());
        out.reset();
        in.reset();
        // A copied runtime must keep its programs runnable where modes exist.
        platform::CopyFileMode(childSource.c_str(), childDestination.c_str());
    }
    CloseListing(listing);
    return result;
}

int DeleteFolder(const std::string& path) {
    // A link is removed itself; what it points to is outside the tree being deleted.
    if (platform::IsLink(path.c_str())) {
        LogMessage("Deleting LINK %s\n", path.c_str());
        if (platform::RemoveLink(path.c_str()) != 0)
            LogMessage("Failed to delete link %s\n", path.c_str());
        return 0;
    }
    std::unique_ptr<FolderListing> listing = OpenListing(path);
    if (!listing) {
        LogMessage("[DeleteFolder] Deleting from '%s' is NULL\n", path.c_str());
        return 1;
    }
    while (const char* entry = NextEntry(*listing)) {
        // Everything but the folder itself and its parent goes, ".x" included: a folder that is
        // deleted because it failed verification must not keep any of its content.
        if (strcmp(entry, ".") == 0 || strcmp(entry, "..") == 0)
            continue;
        std::string child = path;
        AppendPath(child, entry);
        if (platform::IsLink(child.c_str())) {
            LogMessage("Deleting LINK %s\n", child.c_str());
            if (platform::RemoveLink(child.c_str()) != 0)
                LogMessage("Failed to delete link %s\n", child.c_str());
        } else if (IsListableFolder(child)) {
            LogMessage("Deleting DIR %s\n", child.c_str());
            if (DeleteFolder(child) != 0)
                LogMessage("Failed to delete %s\n", child.c_str());
        } else {
            LogMessage("Deleting FILE %s\n", child.c_str());
            if (platform::DeleteFilePath(child.c_str()) != 0)
                LogMessage("Failed to delete file %s\n", child.c_str());
        }
    }
    CloseListing(listing);
    platform::RemoveFolder(path.c_str());
    return 0;
}

bool Rename(const std::string& source, const std::string& target) {
    LogMessage("[Extractor] Working dir is '%s'\n", platform::CurrentDirectory().c_str());
    // An existing target is moved into a temporary folder beside it first and deleted only once
    // the new folder is in place: a run that dies in between leaves the old folder or the new
    // one, never half of either (the next run removes the temporary folder).
    std::string aside;
    if (IsListableFolder(target)) {
        LogMessage("[Rename] The target already exists. Deleting.\n");
        if (!MoveAside(target, aside))
            DeleteFolder(target);
    }
    const char* from = source.c_str();
    const char* to = target.c_str();
    int failed = DoRename(from, to) != 0;
    int renameError = failed ? errno : 0;
    int attempts = 0;
    while (failed) {
        if (attempts == 10) {
            LogMessage("[Rename] [FAIL] Could not rename '%s' to '%s' [%d]\n", from, to,
                       renameError);
            LogMessage("[Rename] Can do no better than a copy on this filesystem\n");
            EnsureFolder(target);
            LogMessage("[Rename] Created folder %s\n", to);
            if (CopyFolder(source, target) == 0) {
                LogMessage("[Rename] Copied %s to %s\n", from, to);
                if (!aside.empty())
                    DeleteFolder(aside);
                return true;
            }
            LogMessage("[Rename] Copy failed too! Severe filesystem issues.\n");
            // Nothing half-copied may stand under the final name; the folder it was to replace
            // goes back.
            DeleteFolder(target);
            if (!aside.empty()) {
                std::string replaced;
                JoinPath(replaced, aside, "replaced");
                if (platform::RenamePlain(replaced.c_str(), to) == 0)
                    platform::RemoveFolder(aside.c_str());
            }
            return false;
        }
        LogMessage("[Rename] Could not rename '%s' to '%s' [%d]\n", from, to, renameError);
        DoSleep(50);
        LogMessage(
            "[Rename] Windows - this FS seems to not supported renaming. Trying alternative "
            "method...\n");
        if (DoMoveReplace(from, to) == 0) {
            LogMessage("[Rename] MoveFileEx worked. Assuming success.\n");
            break;
        }
        LogLastError("Extractor", "MoveFileEx");
        DoSleep(300);
        attempts += 1;
        failed = DoRename(from, to) != 0;
        renameError = failed ? errno : 0;
    }
    LogMessage("[Rename] File '%s' renamed to '%s'\n", from, to);
    if (!aside.empty())
        DeleteFolder(aside);
    return true;
}

namespace {

// The first x in [from, last) with x[0] == a and x[1] == b, or `last`. Reads up to last[0].
const uint8_t* FindBytePair(const uint8_t* from, const uint8_t* last, uint8_t a, uint8_t b) {
    const uint8_t* x = from;
#if defined(__SSE2__)
    // Sixteen positions per comparison, four comparisons per test of the combined mask: in
    // random data a pair turns up once in 65536 positions, so nearly every round is one test.
    const __m128i wantA = _mm_set1_epi8(static_cast<char>(a));
    const __m128i wantB = _mm_set1_epi8(static_cast<char>(b));
    auto pairs = [&](const uint8_t* at) {
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        return _mm_and_si128(_mm_cmpeq_epi8(first, wantA), _mm_cmpeq_epi8(second, wantB));
    };
    for (; last - x >= 64; x += 64) {
        __m128i any = _mm_or_si128(_mm_or_si128(pairs(x), pairs(x + 16)),
                                   _mm_or_si128(pairs(x + 32), pairs(x + 48)));
        if (_mm_movemask_epi8(any))
            break;  // the loops below find which position
    }
    for (; last - x >= 16; x += 16) {
        if (int mask = _mm_movemask_epi8(pairs(x)))
            return x + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; x < last; ++x)
        if (x[0] == a && x[1] == b)
            return x;
    return last;
}

// Where the byte-at-a-time search, standing in its start state at `from` (a byte that is not the
// marker's first), has to be run again; everything before it can be skipped. A partial match
// that fails at the marker's second byte ends there and leaves nothing behind, so only a first
// byte followed by the second can get further. But a run of first bytes in front of that pair
// decides whether the pair's first byte starts a match or is consumed as the byte that ends the
// previous one (the search does not compare that byte with the marker's first again): the search
// resumes at the start of that run, in its start state. Likewise for a run of first bytes at the
// end of the data, whose continuation lies in the next block.
const uint8_t* NextCandidate(const uint8_t* from, const uint8_t* end, const uint8_t* marker,
                             int length) {
    if (length < 2 || marker[0] == marker[1]) {
        // The run rule needs the two bytes to differ; here only the first byte can be skipped to.
        const void* hit = memchr(from, marker[0], static_cast<size_t>(end - from));
        return hit ? static_cast<const uint8_t*>(hit) : end;
    }
    const uint8_t* x = FindBytePair(from, end - 1, marker[0], marker[1]);
    if (x == end - 1 && *x != marker[0])
        return end;
    while (x > from && x[-1] == marker[0])
        --x;
    return x;
}

}  // namespace

namespace {

// One stretch of the byte-at-a-time search: from `p` to `end`, starting in state `*matched` (how
// many marker bytes the bytes before `p` matched). Returns the position just past the marker, or
// null with `*matched` the state at `end`.
const uint8_t* ScanStretch(const uint8_t* p, const uint8_t* end, const uint8_t* marker, int length,
                           int* matched) {
    int m = *matched;
    while (p < end) {
        if (m == 0 && *p != marker[0]) {
            p = NextCandidate(p, end, marker, length);
            continue;
        }
        m = (*p == marker[m]) ? m + 1 : 0;
        ++p;
        if (m == length) {
            *matched = m;
            return p;
        }
    }
    *matched = m;
    return nullptr;
}

int64_t DoReadAt(platform::ReadHandle* handle, void* buffer, size_t size, int64_t offset) {
    return g_hooks.readAt ? g_hooks.readAt(handle, buffer, size, offset)
                          : platform::ReadAt(handle, buffer, size, offset);
}

// A file at least this long past the start is searched by two threads (see ParallelFind).
constexpr int64_t kParallelScanMinimum = 16 << 20;

// The second half of a two-thread search. A byte that occurs nowhere in the marker leaves the
// search in its start state whatever came before it, so the search after the first such byte
// from `from` on (the resync point) does not depend on anything before it: the helper runs it
// from there, and the caller's half ends at that byte.
struct HalfScan {
    platform::ReadHandle* handle;
    const uint8_t* marker;
    int length;
    const bool* inMarker;  // 256 entries
    int64_t from;
    int64_t size;
    std::atomic<bool>* stop;  // set by the caller once the helper's result cannot matter
    int64_t resync = -1;      // out: the resync point, `size` when there is none
    int64_t found = -1;       // out: the position just past the first marker after it
};

unsigned HalfScanProc(void* argument) {
    HalfScan* half = static_cast<HalfScan*>(argument);
    std::unique_ptr<uint8_t[]> storage(new uint8_t[kFindMarkerBlock]);
    uint8_t* const block = storage.get();
    int matched = 0;
    int64_t at = half->from;
    bool synced = false;
    bool failed = false;
    while (at < half->size && !half->stop->load(std::memory_order_relaxed)) {
        const size_t want = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(kFindMarkerBlock), half->size - at));
        int64_t n = DoReadAt(half->handle, block, want, at);
        if (n <= 0) {
            failed = true;
            break;
        }
        const uint8_t* p = block;
        const uint8_t* end = block + n;
        if (!synced) {
            while (p < end && half->inMarker[*p])
                ++p;
            if (p == end) {
                at += n;
                continue;
            }
            half->resync = at + (p - block);
            synced = true;
            ++p;
        }
        if (const uint8_t* hit = ScanStretch(p, end, half->marker, half->length, &matched)) {
            half->found = at + (hit - block);
            break;
        }
        at += n;
    }
    if (failed || !synced) {
        // Nothing of this half can be relied on: the caller searches all of it itself.
        half->resync = half->size;
        half->found = -1;
    }
    return 0;
}

// FindMarker over [start, size) with the second half searched on a thread of its own: the result
// is the byte-at-a-time search's. False when it could not be run (no second read handle or
// thread, or a read failed); the stream's position is then untouched.
bool ParallelFind(FILE* file, int64_t start, int64_t size, const uint8_t* marker, int length,
                  long long* result) {
    platform::ReadHandleOwner mine(platform::OpenReadHandle(file));
    platform::ReadHandleOwner theirs(mine ? platform::OpenReadHandle(file) : nullptr);
    if (!theirs)
        return false;
    bool inMarker[256] = {};
    for (int i = 0; i < length; ++i)
        inMarker[marker[i]] = true;
    // Had before the thread starts: nothing may leave this call while the thread uses `theirs`.
    std::unique_ptr<uint8_t[]> storage(new uint8_t[kFindMarkerBlock]);
    uint8_t* const block = storage.get();
    std::atomic<bool> stop{false};
    HalfScan half{theirs.get(), marker, length, inMarker, start + (size - start) / 2, size, &stop};
    platform::ThreadOwner thread(platform::ThreadCreate(HalfScanProc, &half));
    if (!thread)
        return false;

    int matched = 0;
    int64_t at = start;
    int64_t found = -1;
    bool failed = false;
    auto scanUntil = [&](int64_t until) {
        while (at < until) {
            const size_t want = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(kFindMarkerBlock), until - at));
            int64_t n = DoReadAt(mine.get(), block, want, at);
            if (n <= 0) {
                failed = true;
                return;
            }
            if (const uint8_t* hit = ScanStretch(block, block + n, marker, length, &matched)) {
                found = at + (hit - block);
                return;
            }
            at += n;
        }
    };
    scanUntil(half.from);
    if (found >= 0 || failed)
        stop.store(true, std::memory_order_relaxed);
    // Without a time limit the wait only ends when the thread has: its results and handle are
    // then ours alone.
    platform::ThreadWait(thread.get(), platform::kWaitForever);
    thread.reset();
    if (found < 0 && !failed) {
        // Up to and including the resync byte, continuing the state from the first half.
        scanUntil(half.resync < size ? half.resync + 1 : size);
        if (found < 0 && !failed)
            found = half.found;
    }
    if (failed)
        return false;
    *result = found < 0 ? -1 : found - start;
    return true;
}

}  // namespace

long long FindMarker(FILE* file, const uint8_t* marker, int length, const char* name) {
    if (length <= 0)
        return 0;
    // A large file is searched by two threads at once, each through a read handle of its own.
    const int64_t start = platform::Tell64(file);
    const int64_t size = platform::FileSize64(file);
    const int64_t minimum =
        g_hooks.parallelScanMinimum > 0 ? g_hooks.parallelScanMinimum : kParallelScanMinimum;
    long long found = -1;
    if (start >= 0 && size - start >= minimum &&
        ParallelFind(file, start, size, marker, length, &found)) {
        if (found >= 0) {
            platform::Seek64(file, start + found, SEEK_SET);
            return found;
        }
        platform::Seek64(file, 0, SEEK_END);
        LogMessage("Could not find marker: %s\n", name);
        return -1;
    }

    // Same result as reading one byte at a time, but in large blocks, and while nothing is
    // matched the search skips straight to the next place where a match can get anywhere.
    constexpr size_t kBlock = kFindMarkerBlock;
    std::unique_ptr<uint8_t[]> storage(new uint8_t[kBlock]);  // no need to clear it
    uint8_t* const block = storage.get();
    long long consumed = 0;  // bytes read from the starting position so far
    int matched = 0;
    for (;;) {
        size_t n = fread(block, 1, kBlock, file);
        if (n == 0)
            break;
        if (const uint8_t* hit = ScanStretch(block, block + n, marker, length, &matched)) {
            // Hand back the bytes read past the marker.
            platform::Seek64(file, -static_cast<int64_t>(block + n - hit), SEEK_CUR);
            return consumed + (hit - block);
        }
        consumed += static_cast<long long>(n);
    }
    LogMessage("Could not find marker: %s\n", name);
    return -1;
}

void SetFsHooksForTesting(const FsHooksForTesting& hooks) {
    g_hooks = hooks;
}
