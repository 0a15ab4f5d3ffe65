/*
 * Drives a byte ring buffer through create, write, read, readUntil and close, checking the bytes
 * that come out as well as the indices, the closed flag and the two events behind them. The early
 * tests pin down the index rules on one thread, with reads and writes whose wrap points can be
 * worked out by hand. Where a call's waiting is itself in question, it runs on a Worker with a
 * time limit, so a hang turns into a failed assertion. The parameterized cases cover close waking
 * a blocked call and the length limit on NUL-terminated fields, the latter also through
 * ChunkedFieldReader. Two stress tests at the end run a producer against a consumer and compare
 * everything received with what was sent.
 */
#include "ring_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chunked_field_reader.h"
#include "stream_test_support.h"
#include "test_support.h"

using streamtest::kPatience;
using streamtest::Pattern;
using streamtest::Worker;

namespace {

// The buffer's state at one moment. end is the index where the next byte goes, already wrapped, or
// -1 while the buffer is empty. The -1 is needed because start == end means full: 16 bytes written
// into a capacity of 16 leave start 0 and end 0.
struct Snapshot {
    int start;
    int end;
    int available;
    bool closed;
};

// Copies all four values under a single hold of the lock, so they belong together even while a
// Worker is using the buffer.
Snapshot Look(RingBuffer* b) {
    platform::LockAcquire(b->lock);
    Snapshot s{b->start, b->end, RingBuffer_available(b), b->closed};
    platform::LockRelease(b->lock);
    return s;
}

// Looks at the raw storage by physical index, without the lock and without wrapping. from + length
// must stay within the capacity, and no other thread may be writing at the time.
std::string Data(RingBuffer* b, int from, int length) {
    return std::string(reinterpret_cast<const char*>(b->data.get()) + from, length);
}

// Passes the size explicitly, so NUL bytes inside the string are written too.
int Write(RingBuffer* b, const std::string& s) {
    return RingBuffer_write(b, s.data(), static_cast<int>(s.size()));
}

// Reads up to `maxLength` bytes; "<eos>" at end of stream.
std::string Read(RingBuffer* b, int maxLength) {
    std::string out(maxLength, '\0');
    int n = RingBuffer_read(b, &out[0], maxLength);
    if (n < 0)
        return "<eos>";
    // A read may return fewer bytes than asked for; the unused tail is cut off so that comparisons
    // see just what arrived.
    out.resize(n);
    return out;
}

// Polls with a zero timeout. A successful poll also takes the signal, so asking twice in a row
// gives true and then false; tests use this to clear an old wake-up.
bool EventIsSet(platform::Event* e) {
    return platform::EventWait(e, 0) == 0;
}

}  // namespace

TEST(RingBuffer, CreatesAnOpenEmptyZeroFilledBuffer) {
    auto b = RingBuffer_create(7, 32);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->id, 7);
    EXPECT_EQ(b->capacity, 32);
    Snapshot s = Look(b.get());
    EXPECT_EQ(s.start, 0);
    EXPECT_EQ(s.end, -1);
    EXPECT_EQ(s.available, 0);
    EXPECT_FALSE(s.closed);
    EXPECT_EQ(Data(b.get(), 0, 32), std::string(32, '\0'));
    // The producer may write at once; the consumer has nothing to wake for.
    EXPECT_TRUE(EventIsSet(b->spaceEvent));
    EXPECT_FALSE(EventIsSet(b->dataEvent));

    // A capacity of zero or less yields no buffer at all.
    EXPECT_FALSE(RingBuffer_create(1, 0));
    EXPECT_FALSE(RingBuffer_create(1, -5));
}

// Writing 16 bytes from index 0 wraps end back to 0, the same value as start, and only the
// available count of 16 tells the reader it is full. Draining must put end back to -1, or the
// empty buffer would look full.
TEST(RingBuffer, ExactCapacityChunkFillsAnEmptyBufferAndDrainingResetsIt) {
    auto b = RingBuffer_create(1, 16);
    const std::string chunk = "0123456789abcdef";
    ASSERT_EQ(Write(b.get(), chunk), 16);
    Snapshot full = Look(b.get());
    EXPECT_EQ(full.start, 0);
    EXPECT_EQ(full.end, 0);
    EXPECT_EQ(full.available, 16);

    EXPECT_EQ(Read(b.get(), 16), chunk);
    Snapshot empty = Look(b.get());
    EXPECT_EQ(empty.start, 0);
    EXPECT_EQ(empty.end, -1);
    EXPECT_EQ(empty.available, 0);
}

TEST(RingBuffer, WrappingChunkIsSplitAtTheEndAndReadBackInOrder) {
    auto b = RingBuffer_create(1, 10);
    ASSERT_EQ(Write(b.get(), "abcdef"), 6);
    ASSERT_EQ(Read(b.get(), 4), "abcd");
    Snapshot s = Look(b.get());
    EXPECT_EQ(s.start, 4);
    EXPECT_EQ(s.end, 6);

    // 4 bytes fit before the end of the storage, the other 3 go to its start.
    ASSERT_EQ(Write(b.get(), "ghijklm"), 7);
    // Two bytes were left and 7 are added, giving 9. The new end is 6 + 7 - 10 = 3.
    s = Look(b.get());
    EXPECT_EQ(s.end, 3);
    EXPECT_EQ(s.available, 9);
    EXPECT_EQ(Data(b.get(), 6, 4), "ghij");
    EXPECT_EQ(Data(b.get(), 0, 3), "klm");

    // A read across the end comes back in one piece, and taking everything resets the indices.
    EXPECT_EQ(Read(b.get(), 9), "efghijklm");
    s = Look(b.get());
    EXPECT_EQ(s.start, 0);
    EXPECT_EQ(s.end, -1);

    // So the next chunk lands at index 0 again rather than where the last one ended.
    ASSERT_EQ(Write(b.get(), "XY"), 2);
    EXPECT_EQ(Data(b.get(), 0, 2), "XY");
    EXPECT_EQ(Look(b.get()).end, 2);
}

TEST(RingBuffer, WriteIntoPartlyFilledBufferWithFreeRunBeforeStart) {
    // end < start: the free space is the single run between them.
    auto b = RingBuffer_create(1, 8);
    ASSERT_EQ(Write(b.get(), "abcdef"), 6);
    ASSERT_EQ(Read(b.get(), 5), "abcde");
    ASSERT_EQ(Write(b.get(), "ghi"), 3);  // indices 6, 7, 0
    // One byte, "f", is left at index 5. The three new bytes bring end to 6 + 3 - 8 = 1, so the
    // free run is indices 1 to 4.
    Snapshot s = Look(b.get());
    ASSERT_EQ(s.start, 5);
    ASSERT_EQ(s.end, 1);
    ASSERT_EQ(Write(b.get(), "jklm"), 4);  // exactly fills 1..4
    s = Look(b.get());
    EXPECT_EQ(s.end, 5);
    EXPECT_EQ(s.available, 8);
    EXPECT_EQ(Read(b.get(), 100), "fghijklm");
}

TEST(RingBuffer, ReadReturnsWhatIsThereWithoutWaitingForMore) {
    auto b = RingBuffer_create(1, 64);
    ASSERT_EQ(Write(b.get(), "abc"), 3);
    std::string got;
    Worker reader([&] { got = Read(b.get(), 100); });
    bool finished = reader.Finished(kPatience);
    // Release comes before the assertion because a failed ASSERT leaves the test function at once.
    reader.Release(b.get());
    ASSERT_TRUE(finished) << "read waited for more than was available";
    EXPECT_EQ(got, "abc");
    // The buffer is now empty and still open, so a read that waited for data would hang here. A
    // zero length has to return 0 before any waiting and without touching the null pointer.
    EXPECT_EQ(RingBuffer_read(b.get(), nullptr, 0), 0);
}

// A length of zero or below returns 0 and must leave end at -1. Moving end to 0 for an empty write
// would make start == end, which reads as a full buffer.
TEST(RingBuffer, EmptyWriteChangesNothingAndWakesNobody) {
    auto b = RingBuffer_create(1, 8);
    EXPECT_EQ(RingBuffer_write(b.get(), "x", 0), 0);
    EXPECT_EQ(RingBuffer_write(b.get(), "x", -3), 0);
    EXPECT_EQ(Look(b.get()).end, -1);
    EXPECT_FALSE(EventIsSet(b->dataEvent));

    ASSERT_EQ(Write(b.get(), "ab"), 2);
    EXPECT_TRUE(EventIsSet(b->dataEvent));  // a real write does wake the consumer
}

// Nine bytes can never fit into a capacity of 8, however much is read, so waiting for room would
// last forever. The call returns -1 instead, and the three bytes already stored and the open state
// are untouched.
TEST(RingBuffer, ChunkLargerThanCapacityIsRefusedAtOnce) {
    auto b = RingBuffer_create(1, 8);
    ASSERT_EQ(Write(b.get(), "abc"), 3);
    int result = 0;
    Worker writer([&] { result = Write(b.get(), "123456789"); });
    bool finished = writer.Finished(kPatience);
    writer.Release(b.get());
    ASSERT_TRUE(finished) << "an oversized chunk blocked its producer";
    EXPECT_EQ(result, -1);
    Snapshot s = Look(b.get());
    EXPECT_EQ(s.available, 3);
    EXPECT_FALSE(s.closed);
    EXPECT_EQ(Read(b.get(), 100), "abc");
}

TEST(RingBuffer, ClosedBufferHandsOutWhatItHoldsBeforeTheEnd) {
    auto b = RingBuffer_create(1, 8);
    ASSERT_EQ(Write(b.get(), "hello"), 5);
    RingBuffer_close(b.get());

    // A chunk that fits is still taken; one that would have to wait fails without effect.
    EXPECT_EQ(Write(b.get(), "!!"), 2);
    int refused = 0;
    // Seven of 8 bytes are in use, so two more do not fit. In an open buffer this write would wait
    // for a reader; here it must return -1.
    Worker writer([&] { refused = Write(b.get(), "??"); });
    ASSERT_TRUE(writer.Finished(kPatience)) << "a write into a closed, full buffer waited";
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(Look(b.get()).available, 7);

    EXPECT_EQ(Read(b.get(), 3), "hel");
    EXPECT_EQ(Read(b.get(), 100), "lo!!");
    // End of stream is reported only after the last stored byte is gone, and asking again gives
    // the same answer.
    EXPECT_EQ(Read(b.get(), 100), "<eos>");
    EXPECT_EQ(Read(b.get(), 100), "<eos>");
    Snapshot s = Look(b.get());
    EXPECT_TRUE(s.closed);
    EXPECT_EQ(s.end, -1);
}

TEST(RingBuffer, SecondCloseHasNoEffect) {
    auto b = RingBuffer_create(1, 8);
    ASSERT_EQ(Write(b.get(), "ab"), 2);
    ASSERT_TRUE(EventIsSet(b->dataEvent));  // consume the write's wake-up
    // Clears this event as well; a signal left over from before would let the checks after the
    // first close pass without close having set anything.
    ASSERT_TRUE(EventIsSet(b->spaceEvent));

    RingBuffer_close(b.get());
    EXPECT_TRUE(EventIsSet(b->dataEvent));
    EXPECT_TRUE(EventIsSet(b->spaceEvent));
    // The polls above took both signals, so an event found set after this call could only come
    // from the second close.
    RingBuffer_close(b.get());
    EXPECT_FALSE(EventIsSet(b->dataEvent));
    EXPECT_FALSE(EventIsSet(b->spaceEvent));
    Snapshot s = Look(b.get());
    EXPECT_TRUE(s.closed);
    EXPECT_EQ(s.available, 2);
}

// ------------------------------------------------------------------ close wakes blocked sides

namespace {

// Selects which call the worker makes, and so which side is waiting when the buffer is closed.
enum class Blocked { kRead, kReadUntil, kWrite };

struct BlockedCase {
    const char* name;
    Blocked op;
    std::string before;    // written before the blocking call
    std::string expected;  // result of the call once the buffer is closed
    int left;              // bytes still in the buffer afterwards
};

class RingBufferClose : public testing::TestWithParam<BlockedCase> {};

}  // namespace

// Each case prepares the buffer so that the call cannot complete, checks that it is waiting, then
// closes the buffer and checks both the result and the bytes left behind. A partial field such as
// "abc" is not handed out at close: the caller gets no field and the three bytes stay.
TEST_P(RingBufferClose, WakesTheBlockedSide) {
    const BlockedCase& c = GetParam();
    auto b = RingBuffer_create(1, 8);
    ASSERT_EQ(Write(b.get(), c.before), static_cast<int>(c.before.size()));
    std::string result;
    Worker blocked([&] {
        switch (c.op) {
            case Blocked::kRead:
                result = Read(b.get(), 8);
                break;
            case Blocked::kReadUntil: {
                Field f = RingBuffer_readUntil(b.get(), 8, "Blocked Field");
                result = f ? std::string(f.get()) : "<none>";
                break;
            }
            case Blocked::kWrite:
                result = std::to_string(Write(b.get(), "xyz"));
                break;
        }
    });
    // A short wait is enough here, since the aim is to catch a call that returns without blocking.
    EXPECT_FALSE(blocked.Finished(100)) << "the call should have waited";
    RingBuffer_close(b.get());
    bool finished = blocked.Finished(kPatience);
    blocked.Release(b.get());
    ASSERT_TRUE(finished) << "close did not wake the blocked call";
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(Look(b.get()).available, c.left);
}

// The lambda's result becomes part of the test's name, so each name must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RingBufferClose,
    testing::Values(BlockedCase{"ReadOnEmpty", Blocked::kRead, "", "<eos>", 0},
                    BlockedCase{"ReadUntilOnEmpty", Blocked::kReadUntil, "", "<none>", 0},
                    BlockedCase{"ReadUntilOnPartialField", Blocked::kReadUntil, "abc", "<none>", 3},
                    BlockedCase{"WriteIntoFull", Blocked::kWrite, "12345678", "-1", 8}),
    [](const testing::TestParamInfo<BlockedCase>& info) { return std::string(info.param.name); });

// A producer waiting for a large chunk is woken only once a read leaves it enough room (reads that
// leave less do not set the event), and the read that makes the room does wake it.
TEST(RingBuffer, WaitingProducerIsWokenWhenItsChunkFits) {
    auto b = RingBuffer_create(1, 100);
    const std::string first = streamtest::PatternBytes(1, 100);
    ASSERT_EQ(Write(b.get(), first), 100);
    const std::string chunk = streamtest::PatternBytes(2, 60);
    int written = 0;
    Worker producer([&] { written = Write(b.get(), chunk); });
    // spaceWanted holds the size of the chunk a waiting producer needs room for, and is 0 when
    // none waits. It is read under the lock because the producer changes it from its own thread.
    auto wanted = [&] {
        platform::LockAcquire(b->lock);
        int value = b->spaceWanted;
        platform::LockRelease(b->lock);
        return value;
    };
    // Waits up to about 5 seconds for the producer to register its need. If the reads began
    // earlier, the room might already be there when the producer arrives, and the wake-up would go
    // untested.
    for (int waited = 0; wanted() != 60 && waited < 5000; waited += 5)
        platform::SleepMs(5);
    ASSERT_EQ(wanted(), 60) << "the producer should be waiting for room";
    std::string got;
    for (int i = 0; i < 5; ++i)
        got += Read(b.get(), 10);
    EXPECT_FALSE(producer.Finished(50)) << "50 bytes of room cannot take 60";
    // The sixth read raises the free room from 50 to 60 bytes, exactly what the chunk needs.
    got += Read(b.get(), 10);
    bool finished = producer.Finished(kPatience);
    producer.Release(b.get());
    ASSERT_TRUE(finished) << "the read that made room did not wake the producer";
    EXPECT_EQ(written, 60);
    EXPECT_EQ(wanted(), 0);
    // 60 bytes have been read so far; the 40 left of the first block and the 60 of the second make
    // up 160.
    while (got.size() < 160)
        got += Read(b.get(), 100);
    EXPECT_EQ(got, first + chunk);
}

// ------------------------------------------------------------------ readUntil

TEST(RingBufferReadUntil, ClosedStreamYieldsLastFieldThenNothingAndKeepsTrailingBytes) {
    auto b = RingBuffer_create(1, 16);
    // The length is given by hand because the text holds a NUL in the middle: one complete field,
    // "7", and a stray "x".
    ASSERT_EQ(RingBuffer_write(b.get(), "7\0x", 3), 3);
    RingBuffer_close(b.get());

    Field f = RingBuffer_readUntil(b.get(), 8, "Digit");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::string(f.get(), 2), std::string("7\0", 2));  // the field and its NUL
    // The "x" has no NUL after it and none can arrive, so there is no further field. Asking twice
    // shows that the failed call does not use up the byte.
    EXPECT_FALSE(RingBuffer_readUntil(b.get(), 8, "Digit"));
    EXPECT_FALSE(RingBuffer_readUntil(b.get(), 8, "Digit"));

    Snapshot s = Look(b.get());
    EXPECT_EQ(s.available, 1);
    EXPECT_EQ(b->data[s.start], 'x');
    EXPECT_EQ(Read(b.get(), 8), "x");
}

TEST(RingBufferReadUntil, FieldArrivingInPiecesComesBackWholeAfterItsNul) {
    auto b = RingBuffer_create(1, 32);
    std::string got;
    Worker reader([&] {
        Field f = RingBuffer_readUntil(b.get(), 32, "App Name");
        got = f ? std::string(f.get()) : "<none>";
    });
    ASSERT_EQ(Write(b.get(), "He"), 2);
    EXPECT_FALSE(reader.Finished(50));
    ASSERT_EQ(Write(b.get(), "llo"), 3);
    EXPECT_FALSE(reader.Finished(50));
    // The first NUL completes "Hello", the second is an empty field of its own, and the four bytes
    // of "tail" must stay for later reads.
    ASSERT_EQ(RingBuffer_write(b.get(), "\0\0tail", 6), 6);
    bool finished = reader.Finished(kPatience);
    reader.Release(b.get());
    ASSERT_TRUE(finished);
    EXPECT_EQ(got, "Hello");

    // A field whose first byte is NUL is an empty text.
    Field empty = RingBuffer_readUntil(b.get(), 32, "Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty.get(), "");
    EXPECT_EQ(Look(b.get()).available, 4);
}

namespace {

// maxLength counts the NUL, so a limit of 4 admits "abc" but not "abcd". The limit that applies,
// and that limitLogged expects, is the smaller of maxLength and capacity: with capacity 8 and
// maxLength 100 it is 8, as a field that fills the buffer without a NUL can never be completed.
struct FieldLimitCase {
    const char* name;
    int capacity;
    int maxLength;
    std::string bytes;
    const char* expected;  // null: reported as malformed
    int limitLogged;       // the byte count in the log line when malformed
};

class RingBufferFieldLimit : public testing::TestWithParam<FieldLimitCase> {};

}  // namespace

TEST_P(RingBufferFieldLimit, FieldThatCannotFitIsMalformedAndStaysInTheBuffer) {
    const FieldLimitCase& c = GetParam();
    auto b = RingBuffer_create(1, c.capacity);
    ASSERT_EQ(Write(b.get(), c.bytes), static_cast<int>(c.bytes.size()));
    // Capturing starts before the worker does, so its log line cannot be missed.
    bvtest::LogCapture log;
    std::string got;
    // The buffer stays open: a malformed field must be recognised without waiting for more.
    Worker reader([&] {
        Field f = RingBuffer_readUntil(b.get(), c.maxLength, "Test Field");
        got = f ? std::string(f.get()) : "<none>";
    });
    bool finished = reader.Finished(kPatience);
    reader.Release(b.get());
    ASSERT_TRUE(finished);

    const std::string line = "[Streamer] Field Test Field is longer than " +
                             std::to_string(c.limitLogged) +
                             " bytes; treating it as the end of the stream\n";
    if (c.expected) {
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(log.count("[Streamer] Field"), 0) << log.text();
        EXPECT_EQ(Look(b.get()).available, 0);
    } else {
        EXPECT_EQ(got, "<none>");
        EXPECT_EQ(log.count(line), 1) << log.text();
        // A refused field is not consumed; every byte written is still there.
        EXPECT_EQ(Look(b.get()).available, static_cast<int>(c.bytes.size()));
    }
}

// The chunked reader takes more than a field from the buffer, but refuses by the same rule.
TEST_P(RingBufferFieldLimit, ChunkedReaderAcceptsAndRefusesTheSameFields) {
    const FieldLimitCase& c = GetParam();
    auto b = RingBuffer_create(1, c.capacity);
    ASSERT_EQ(Write(b.get(), c.bytes), static_cast<int>(c.bytes.size()));
    bvtest::LogCapture log;
    std::string got;
    Worker reader([&] {
        ChunkedFieldReader chunked(b.get(), INT64_MAX);
        const char* f = chunked.next(c.maxLength, "Test Field");
        // Copied into a string while the reader is still alive, since next returns a bare pointer.
        got = f ? std::string(f) : "<none>";
    });
    bool finished = reader.Finished(kPatience);
    reader.Release(b.get());
    ASSERT_TRUE(finished);

    if (c.expected) {
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(log.count("[Streamer] Field"), 0) << log.text();
    } else {
        EXPECT_EQ(got, "<none>");
        EXPECT_EQ(log.count("[Streamer] Field Test Field is longer than " +
                            std::to_string(c.limitLogged) +
                            " bytes; treating it as the end of the stream\n"),
                  1)
            << log.text();
    }
}

// Byte strings with a NUL need the constructor that takes a length; a plain literal would stop at
// the first NUL. In the last case even an empty field is refused, as its NUL alone takes one byte
// and the limit is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RingBufferFieldLimit,
    testing::Values(
        FieldLimitCase{"NulJustFitsMaxLength", 64, 4, std::string("abc\0", 4), "abc", 0},
        FieldLimitCase{"NulOneByteBeyondMaxLength", 64, 4, std::string("abcd\0", 5), nullptr, 4},
        FieldLimitCase{"NoNulYetButAlreadyTooLong", 64, 4, "abcdefg", nullptr, 4},
        FieldLimitCase{"NulInLastByteOfFullBuffer", 8, 100, std::string("abcdefg\0", 8), "abcdefg",
                       0},
        FieldLimitCase{"FullBufferWithoutNul", 8, 100, "abcdefgh", nullptr, 8},
        FieldLimitCase{"NoRoomForAnyField", 64, 0, std::string("\0", 1), nullptr, 0}),
    [](const testing::TestParamInfo<FieldLimitCase>& info) {
        return std::string(info.param.name);
    });

// ------------------------------------------------------------------ two threads

TEST(RingBufferThreads, ProducerAndConsumerMoveAPatternIntactThroughASmallBuffer) {
    const int kCapacity = 4093;  // not a power of two, so wraps land everywhere
    const int64_t kTotal = 4 << 20;
    const uint32_t kSeed = 0x5eed1234;
    auto b = RingBuffer_create(1, kCapacity);

    int64_t written = 0;
    int failedWrite = 0;
    Worker producer([&] {
        // Bytes and chunk sizes come from separate generators. The consumer can then rebuild the
        // same byte sequence from kSeed although it cuts the stream at other points.
        Pattern bytes(kSeed), sizes(77);
        std::vector<uint8_t> chunk(kCapacity);
        while (written < kTotal) {
            // The last chunk is cut to what remains, so written ends at exactly kTotal when no
            // write fails.
            int n =
                static_cast<int>(std::min<int64_t>(sizes.Between(1, kCapacity), kTotal - written));
            for (int i = 0; i < n; ++i)
                chunk[i] = bytes.Byte();
            int r = RingBuffer_write(b.get(), chunk.data(), n);
            if (r != n) {
                failedWrite = r;
                break;
            }
            written += n;
        }
        // Reached after a failed write too; without the close the consumer would wait for more
        // data and never see the end.
        RingBuffer_close(b.get());
    });

    int64_t received = 0;
    int64_t firstMismatch = -1;
    Worker consumer([&] {
        Pattern expected(kSeed), sizes(99);
        std::vector<uint8_t> chunk(kCapacity + 17);
        for (;;) {
            // Requests may exceed the capacity by up to 17 bytes, which a read must answer with
            // what is there.
            int n = RingBuffer_read(b.get(), chunk.data(), sizes.Between(1, kCapacity + 17));
            if (n < 0)
                break;
            for (int i = 0; i < n; ++i) {
                // Records only the first wrong byte. received counts the bytes of earlier reads,
                // so received + i is its offset in the whole stream.
                if (chunk[i] != expected.Byte() && firstMismatch < 0)
                    firstMismatch = received + i;
            }
            received += n;
        }
    });

    // Both results are taken before either worker is released, so releasing one cannot make the
    // other appear to have finished by itself.
    bool producerDone = producer.Finished(kPatience * 3);
    bool consumerDone = consumer.Finished(kPatience * 3);
    producer.Release(b.get());
    consumer.Release(b.get());
    ASSERT_TRUE(producerDone && consumerDone);
    EXPECT_EQ(failedWrite, 0);
    EXPECT_EQ(written, kTotal);
    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(firstMismatch, -1);
    Snapshot s = Look(b.get());
    EXPECT_EQ(s.end, -1);
    EXPECT_TRUE(s.closed);
}

TEST(RingBufferThreads, FieldsSplitAtRandomPointsComeBackWhole) {
    const int kMaxLength = 64;
    const int kCapacity = 256;
    auto b = RingBuffer_create(1, kCapacity);

    std::vector<std::string> fields;
    Pattern p(4242);
    for (int i = 0; i < 3000; ++i) {
        // At most 63 bytes, so that a field with its NUL fits the limit of 64. Length 0 is
        // included to cover empty fields, and the bytes start at 1 because a NUL inside would
        // split the field.
        std::string f(p.Between(0, kMaxLength - 1), '\0');
        for (char& ch : f)
            ch = static_cast<char>(p.Between(1, 255));
        fields.push_back(f);
    }
    std::string stream;
    for (const std::string& f : fields)
        stream += f + '\0';

    Worker producer([&] {
        Pattern cuts(31337);
        size_t at = 0;
        // A chunk must fit beside a partial field the consumer is still waiting to complete.
        while (at < stream.size()) {
            // An unfinished field occupies at most 63 bytes and a chunk at most 256 - 64 = 192,
            // together 255. With chunks of 200, 63 + 200 would exceed 256: the producer would wait
            // for room while the consumer waited for the NUL, and neither could go on.
            size_t n =
                std::min<size_t>(cuts.Between(1, kCapacity - kMaxLength), stream.size() - at);
            if (RingBuffer_write(b.get(), stream.data() + at, static_cast<int>(n)) !=
                static_cast<int>(n))
                break;
            at += n;
        }
        RingBuffer_close(b.get());
    });

    std::vector<std::string> got;
    bool sawEnd = false;
    Worker consumer([&] {
        for (;;) {
            Field f = RingBuffer_readUntil(b.get(), kMaxLength, "Random Field");
            // Null also stands for a malformed field, so the loop could end early; the count check
            // below would show that.
            if (!f)
                break;
            got.emplace_back(f.get());
        }
        sawEnd = true;
    });

    bool producerDone = producer.Finished(kPatience * 3);
    bool consumerDone = consumer.Finished(kPatience * 3);
    producer.Release(b.get());
    consumer.Release(b.get());
    ASSERT_TRUE(producerDone && consumerDone);
    EXPECT_TRUE(sawEnd);
    // Must be an ASSERT, since the loop after it indexes both vectors up to fields.size().
    ASSERT_EQ(got.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
        ASSERT_EQ(got[i], fields[i]) << "field " << i;
    EXPECT_EQ(Look(b.get()).available, 0);
}
