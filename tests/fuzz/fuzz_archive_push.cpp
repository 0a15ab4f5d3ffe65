// The record parser driven both ways on the same decoded stream: pulled from a ring buffer a
// field or a piece of content at a time, as the launcher's unarchiver reads, and pushed in chunks
// whose sizes the input's first byte picks, as brimvale-pack reads. Both must see the same
// records, covered bytes, refusals, signature fields and end; any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive_records.h"
#include "fuzz_support.h"
#include "ring_buffer.h"

namespace {

// What one parse saw, in a form two parses can be compared by. Content arrives in different
// pieces through the two drivers: consecutive pieces are added up.
struct Event {
    char kind;  // 'S' start, 'C' content, 'E' end
    std::string text;
    uint64_t bytes;
    bool operator==(const Event& other) const {
        return kind == other.kind && text == other.text && bytes == other.bytes;
    }
};
struct Trace {
    std::vector<Event> events;
    ArchiveRecords records;
};

void Watch(Trace* trace) {
    ArchiveRecords_init(&trace->records, nullptr, true, 2);
    trace->records.events.onStart = [trace](const ArchiveRecord& r) {
        std::string text = r.typeText;
        text += '\0';
        text += r.path;
        text += '\0';
        text += std::to_string(r.length) + "/" + std::to_string(static_cast<int>(r.refusal)) + "/" +
                std::to_string(r.offset) + "/" + (r.nestedArchive ? "n" : "-");
        trace->events.push_back(Event{'S', text, 0});
        return true;
    };
    trace->records.events.onContent = [trace](const uint8_t*, size_t n) {
        if (trace->events.empty() || trace->events.back().kind != 'C')
            trace->events.push_back(Event{'C', std::string(), 0});
        trace->events.back().bytes += n;
        return true;
    };
    trace->records.events.onEnd = [trace](const ArchiveRecord&) {
        trace->events.push_back(Event{'E', std::string(), 0});
        return true;
    };
}

// The launcher's way: one record at a time from a ring buffer, until the parse ends.
void Pull(const uint8_t* data, size_t size, Trace* trace) {
    std::unique_ptr<RingBuffer> source = RingBuffer_create(1, static_cast<int32_t>(size) + 1);
    RingBuffer_write(source.get(), data, static_cast<int>(size));
    RingBuffer_close(source.get());
    uint8_t buffer[4096];
    while (trace->records.end == RecordsEnd::kRunning)
        ArchiveRecords_pullRecord(&trace->records, source.get(), buffer, sizeof buffer);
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
    const bool same = pulled.events == pushed.events && a.end == b.end && a.covered == b.covered &&
                      a.records == b.records && a.begun == b.begun &&
                      a.endedInHeader == b.endedInHeader && a.signatureSeen == b.signatureSeen &&
                      a.signatureLengthPresent == b.signatureLengthPresent &&
                      a.signatureLength == b.signatureLength &&
                      a.signatureHexPresent == b.signatureHexPresent &&
                      a.signatureHex == b.signatureHex;
    if (!same)
        abort();
    return 0;
}
