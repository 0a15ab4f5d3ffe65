#include "scoped.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform.h"
#include "test_support.h"

namespace {

using bvtest::TempDir;

// The lock is recursive, so only another thread can tell whether it is still held.
class OtherThreadTaking {
public:
    explicit OtherThreadTaking(platform::Lock* lock)
        : thread_(platform::ThreadCreate(Take, lock)) {}
    // True once the thread has taken the lock and let it go again, within `ms`.
    bool doneWithin(uint32_t ms) { return thread_ && platform::ThreadWait(thread_.get(), ms) == 0; }

private:
    static unsigned Take(void* lock) {
        platform::LockAcquire(static_cast<platform::Lock*>(lock));
        platform::LockRelease(static_cast<platform::Lock*>(lock));
        return 0;
    }
    platform::ThreadOwner thread_;
};

constexpr uint32_t kSettleMs = 200;      // long enough for a free lock to be taken
constexpr uint32_t kPatienceMs = 10000;  // long enough for anything but a lock never released

class LockGuardTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A thread that never got the lock still waits on it: the lock must outlive it.
        if (HasFailure())
            lock_.release();
    }
    platform::LockOwner lock_{platform::LockCreate()};
};

enum class WayOut { kEarlyReturn, kEndOfScope, kNested };

int Guarded(platform::Lock* lock, WayOut way) {
    platform::LockGuard hold(lock);
    if (way == WayOut::kEarlyReturn)
        return 1;
    if (way == WayOut::kNested) {
        platform::LockGuard again(lock);
        return 2;
    }
    return 0;
}

TEST_F(LockGuardTest, EveryWayOutReleasesTheLock) {
    ASSERT_TRUE(lock_);
    for (WayOut way : {WayOut::kEarlyReturn, WayOut::kEndOfScope, WayOut::kNested}) {
        SCOPED_TRACE(static_cast<int>(way));
        Guarded(lock_.get(), way);
        OtherThreadTaking other(lock_.get());
        EXPECT_TRUE(other.doneWithin(kPatienceMs));
    }
}

TEST_F(LockGuardTest, UnlockLetsOthersInAndLockKeepsThemOut) {
    ASSERT_TRUE(lock_);
    {
        platform::LockGuard hold(lock_.get());
        OtherThreadTaking first(lock_.get());
        EXPECT_FALSE(first.doneWithin(kSettleMs));
        hold.unlock();
        EXPECT_TRUE(first.doneWithin(kPatienceMs));

        hold.lock();
        OtherThreadTaking second(lock_.get());
        EXPECT_FALSE(second.doneWithin(kSettleMs));
        hold.unlock();
        EXPECT_TRUE(second.doneWithin(kPatienceMs));
        // Left unlocked: the end of the scope must not release it a second time (a critical
        // section released once too often no longer excludes anyone, or hangs).
    }
    OtherThreadTaking after(lock_.get());
    EXPECT_TRUE(after.doneWithin(kPatienceMs));
}

TEST_F(LockGuardTest, AGuardLeftUnlockedDoesNotReleaseAnOuterHold) {
    ASSERT_TRUE(lock_);
    platform::LockGuard outer(lock_.get());
    {
        platform::LockGuard inner(lock_.get());
        inner.unlock();
    }
    // A second release at the inner guard's end would have freed the outer guard's hold.
    OtherThreadTaking other(lock_.get());
    EXPECT_FALSE(other.doneWithin(kSettleMs));
    outer.unlock();
    EXPECT_TRUE(other.doneWithin(kPatienceMs));
}

// Opens `path` for writing with a buffer large enough that small writes stay in it until the
// stream is flushed or closed.
platform::FileOwner OpenBuffered(const std::string& path) {
    platform::FileOwner file(platform::OpenFile(path.c_str(), "wb"));
    if (file)
        setvbuf(file.get(), nullptr, _IOFBF, 1 << 16);
    return file;
}

TEST(FileOwner, EndOfScopeClosesTheStream) {
    TempDir dir;
    const std::string path = dir / "owned.txt";
    {
        platform::FileOwner file = OpenBuffered(path);
        ASSERT_TRUE(file);
        fputs("written", file.get());
        ASSERT_EQ(bvtest::ReadFile(path), "");  // still in the stream's buffer
    }
    EXPECT_EQ(bvtest::ReadFile(path), "written");
    // Windows refuses to delete a file that is still open.
    EXPECT_EQ(platform::DeleteFilePath(path.c_str()), 0);
}

TEST(FileOwner, CloseFileClosesNowAndEmptiesTheOwner) {
    TempDir dir;
    const std::string path = dir / "owned.txt";
    const std::string moved = dir / "moved.txt";
    platform::FileOwner file = OpenBuffered(path);
    ASSERT_TRUE(file);
    fputs("written", file.get());
    EXPECT_EQ(platform::CloseFile(file), 0);
    EXPECT_FALSE(file);
    // Closed before the owner goes: the bytes are there and the file can be moved at once.
    EXPECT_EQ(bvtest::ReadFile(path), "written");
    EXPECT_EQ(platform::RenamePlain(path.c_str(), moved.c_str()), 0);
    EXPECT_EQ(bvtest::ReadFile(moved), "written");
    // An empty owner has nothing left to lose.
    EXPECT_EQ(platform::CloseFile(file), 0);
}

TEST(FileOwner, CloseFileReportsBytesThatCouldNotBeWritten) {
    if (platform::kIsWindows)
        GTEST_SKIP() << "no device that takes an open but refuses every write";
    platform::FileOwner file = OpenBuffered("/dev/full");
    if (!file)
        GTEST_SKIP() << "/dev/full is missing";
    fputs("lost", file.get());  // buffered: only the close's flush meets the full device
    EXPECT_NE(platform::CloseFile(file), 0);
    EXPECT_FALSE(file);
}

}  // namespace
