// The record parser driven both ways on the same decoded stream: pulled from a ring buffer a
// field or a piece of content at a time, as the launcher's unarchiver reads, and pushed in chunks
// whose sizes the input's first byte picks, as brimvale-pack reads. Both must see the same
// records, covered bytes, refusals, signature fields and end; any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "archive_records.h"
#include "fuzz_support.h"
#include "platform.h"
#include "ring_buffer.h"

namespace {

// What one parse saw, in a form two parses can be compared by.
struct Trace {
    std::string events;
    ArchiveRecords records;
};

void Watch(Trace* trace) {
    ArchiveRecords_init(&trace->records, nullptr, true, 2);
    trace->records.events.onStart = [trace](const ArchiveRecord& r) {
        trace->events += "S" + r.typeText + "|" + r.path + "|" + std::to_string(r.length) + "|" +
                         std::to_string(static_cast<int>(r.refusal)) + "|" +
                         std::to_string(r.offset) + ";";
        return true;
    };
    trace->records.events.onContent = [trace](const uint8_t*, size_t n) {
        trace->events += "C" + std::to_string(n) + ";";
        return true;
    };
    trace->records.events.onEnd = [trace](const ArchiveRecord&) {
        trace->events += "E;";
        return true;
    };
}

// Content arrives in different pieces through the two drivers: compare the totals only.
std::string ContentMerged(const std::string& events) {
    std::string merged;
    long long pending = 0;
    size_t at = 0;
    while (at < events.size()) {
        size_t end = events.find(';', at);
        std::string event = events.substr(at, end - at);
        at = end + 1;
        if (event[0] == 'C') {
            pending += atoll(event.c_str() + 1);
            continue;
        }
        if (pending > 0)
            merged += "C" + std::to_string(pending) + ";";
        pending = 0;
        merged += event + ";";
    }
    if (pending > 0)
        merged += "C" + std::to_string(pending) + ";";
    return merged;
}

// Nothing left unread (the buffer never reports a broken stream here).
bool Empty(RingBuffer* source) {
    platform::LockAcquire(source->lock);
    const int left = RingBuffer_available(source);
    platform::LockRelease(source->lock);
    return left == 0;
}

void Pull(const uint8_t* data, size_t size, Trace* trace) {
    std::unique_ptr<RingBuffer> source = RingBuffer_create(1, static_cast<int32_t>(size) + 1);
    RingBuffer_write(source.get(), data, static_cast<int>(size));
    RingBuffer_close(source.get());
    ArchiveRecords& records = trace->records;
    uint8_t buffer[4096];
    for (;;) {
        const RecordsNeed need = ArchiveRecords_need(&records);
        if (need.kind == RecordsNeed::kField) {
            Field field = RingBuffer_readUntil(source.get(), need.maxLength, need.label);
            if (field)
                ArchiveRecords_takeField(&records, field.get(), strlen(field.get()));
            else
                ArchiveRecords_noMore(&records, Empty(source.get()));
        } else if (need.kind == RecordsNeed::kContent) {
            int want = need.content < 4096 ? static_cast<int>(need.content) : 4096;
            int n = RingBuffer_read(source.get(), buffer, want);
            if (n < 0)
                ArchiveRecords_noMore(&records, false);
            else
                ArchiveRecords_takeContent(&records, buffer, static_cast<size_t>(n));
        } else if (need.kind == RecordsNeed::kMoreBytes) {
            uint8_t next;
            ArchiveRecords_noMore(&records, RingBuffer_read(source.get(), &next, 1) < 0);
        } else {
            break;
        }
    }
}

void Push(const uint8_t* data, size_t size, size_t chunk, Trace* trace) {
    for (size_t at = 0; at < size; at += chunk)
        if (!ArchiveRecords_feed(&trace->records, data + at, std::min(chunk, size - at)))
            break;
    ArchiveRecords_finish(&trace->records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RewindLog();
    if (size < 1)
        return 0;
    const size_t chunk = 1 + data[0] % 64;
    ++data;
    --size;
    Trace pulled, pushed;
    Watch(&pulled);
    Watch(&pushed);
    Pull(data, size, &pulled);
    Push(data, size, chunk, &pushed);
    const ArchiveRecords& a = pulled.records;
    const ArchiveRecords& b = pushed.records;
    const bool same =
        ContentMerged(pulled.events) == ContentMerged(pushed.events) && a.end == b.end &&
        a.covered == b.covered && a.records == b.records && a.begun == b.begun &&
        a.endedInHeader == b.endedInHeader && a.signatureSeen == b.signatureSeen &&
        a.signatureLengthPresent == b.signatureLengthPresent &&
        a.signatureLength == b.signatureLength && a.signatureHexPresent == b.signatureHexPresent &&
        a.signatureHex == b.signatureHex;
    if (!same)
        abort();
    return 0;
}
