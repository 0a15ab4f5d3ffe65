// The one parser of archive record streams. The launcher's unarchiver drives it from a ring
// buffer, a field or a piece of content at a time, and brimvale-pack pushes decoded chunks of
// any size into it: both see the same records, the same covered bytes and the same refusals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "archive_format.h"
#include "mixed_hash.h"
#include "ring_buffer.h"

// Why the launcher refuses a record (it extracts nothing more from that archive).
enum class RecordRefusal {
    kNone,
    kUnsafePath,       // RecordPathProblem names the reason
    kNegativeLength,   // a file record with a length below 0
    kNestedTooDeeply,  // a nested archive past kMaxAcceptedArchiveNesting
};

struct ArchiveRecord {
    std::string typeText;  // the type field as read
    long type = 0;
    std::string path;
    bool hasLength = false;  // folders carry no length field
    int64_t length = 0;
    uint64_t offset = 0;         // stream offset of the record's first byte
    bool nestedArchive = false;  // a compressed archive, extracted on the fly
    RecordRefusal refusal = RecordRefusal::kNone;
};

// "its path is absolute", "it has a negative length", ...; empty for kNone.
std::string RecordRefusalText(const ArchiveRecord& record);

enum class RecordsEnd {
    kRunning,
    kEndMarker,  // an empty type field, or the stream's clean end, at a record boundary
    kSignature,  // the signature record ended the stream
    kBrokenOff,  // the stream stopped inside a record or a field was too long (see `error`)
    kStopped,    // an event handler said stop
};

// The handlers the driver gives; an empty one is skipped. Returning false stops the parse.
struct ArchiveRecordEvents {
    // The record's type and path are read (its length is not yet): where a consumer checks the
    // path and makes the folders. A folder record is complete here.
    std::function<bool(const ArchiveRecord&)> onPath;
    // The record's header is complete and covered; its content, if any, follows. Every record
    // but the signature record, folders included.
    std::function<bool(const ArchiveRecord&)> onStart;
    std::function<bool(const uint8_t*, size_t)> onContent;
    std::function<bool(const ArchiveRecord&)> onEnd;
};

struct ArchiveRecords {
    ArchiveRecordEvents events;
    MixedHash* hash = nullptr;  // fed with the covered bytes when set
    // A verified archive: an empty type field before any record ends it only where the stream
    // ends, or one damaged byte would pass the rest off as an empty archive.
    bool verified = false;
    int depth = 0;  // archives this one is nested in (for kNestedTooDeeply)

    uint64_t covered = 0;   // covered bytes so far
    uint64_t consumed = 0;  // stream bytes taken so far
    int begun = 0;          // records whose path was read
    int records = 0;        // records complete
    RecordsEnd end = RecordsEnd::kRunning;
    bool endedInHeader = false;  // the end came before a record's path was read
    std::string error;           // why, with kBrokenOff
    ArchiveRecord current;

    // The signature record's fields; a field that is missing or too long leaves its value unset.
    bool signatureSeen = false;
    bool signatureLengthPresent = false;
    int64_t signatureLength = -1;
    bool signatureHexPresent = false;
    std::string signatureHex;

    // Parser internals.
    int state = 0;
    std::string field;          // a field being gathered (push driver)
    std::string pendingHeader;  // header bytes not yet covered
    int64_t remaining = 0;      // content bytes still to come
};

// Ready for a new stream.
void ArchiveRecords_init(ArchiveRecords* records, MixedHash* hash, bool verified, int depth);

// What a pulling driver must supply next.
struct RecordsNeed {
    enum Kind {
        kField,      // one NUL-ended field of at most maxLength bytes, NUL included
        kContent,    // up to `content` bytes of the current record
        kMoreBytes,  // whether the stream holds anything more (see `verified`)
        kNothing,    // the parse has ended
    } kind = kNothing;
    const char* label = nullptr;  // the field's name, for the ring buffer's log
    int maxLength = 0;
    int64_t content = 0;
};
RecordsNeed ArchiveRecords_need(const ArchiveRecords* records);

// Pulling: a whole field, without its NUL.
void ArchiveRecords_takeField(ArchiveRecords* records, const char* text, size_t length);
// Pulling: content bytes, at most the needed count.
void ArchiveRecords_takeContent(ArchiveRecords* records, const uint8_t* data, size_t length);
// Pulling: what was needed is not there. `cleanly` when the stream ended at that point without
// a fault (not inside a field, not after a producer reported a broken stream); after kMoreBytes
// false means the stream does go on.
void ArchiveRecords_noMore(ArchiveRecords* records, bool cleanly);

// Pulling from a ring buffer, the launcher's way: fields through RingBuffer_readUntil, content
// in pieces of at most `chunk` bytes through `buffer`, until one more record is complete or the
// parse ends. The source is read no further than that record.
void ArchiveRecords_pullRecord(ArchiveRecords* records, RingBuffer* source, uint8_t* buffer,
                               int chunk);

// Pushing: decoded bytes in chunks of any size; bytes after the end are ignored. False once the
// parse has ended in kBrokenOff or kStopped.
bool ArchiveRecords_feed(ArchiveRecords* records, const uint8_t* data, size_t length);
// Pushing: the input is over. True when the stream ended where it may end.
bool ArchiveRecords_finish(ArchiveRecords* records);
