// ArchiveParser: reads a decoded archive stream pushed to it in arbitrary chunks, following the
// unarchiver's record rules and hashing exactly the bytes the unarchiver hashes. For the maker's
// tools (list, verify) and tests; the launcher itself extracts through the unarchiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "archive_format.h"
#include "mixed_hash.h"

struct ArchiveRecordInfo {
    std::string typeText;  // the type field as read
    long type = 0;
    std::string path;
    bool hasLength = false;  // folders carry no length field
    int32_t length = 0;
    uint64_t offset = 0;  // stream offset of the record's first byte
};

struct ArchiveParserCallbacks {
    // A record's header is complete (not called for the signature record).
    std::function<void(const ArchiveRecordInfo&)> onRecord;
    // Content bytes of the current record as they pass.
    std::function<void(const uint8_t*, size_t)> onContent;
    // The current record's content is complete.
    std::function<void(const ArchiveRecordInfo&)> onRecordEnd;
};

enum class ParserEnd {
    kRunning,    // more input expected
    kEndMarker,  // an empty type field ended the stream
    kSignature,  // the signature record ended the stream
    kMalformed,  // a field exceeded its maximum
};

struct ArchiveParser {
    ArchiveParserCallbacks callbacks;
    MixedHash* hash = nullptr;  // fed with the covered bytes when set
    uint64_t covered = 0;       // covered bytes so far
    uint64_t consumed = 0;      // stream bytes taken so far
    ParserEnd end = ParserEnd::kRunning;
    int records = 0;  // complete records before the end
    // The signature record's body, once read.
    bool signatureSeen = false;
    bool signatureLengthPresent = false;
    int32_t signatureLength = -1;
    std::string signatureHex;
    std::string error;  // set with kMalformed
    // Parser internals.
    int state = 0;
    std::string field;
    std::string pendingHeader;  // header bytes not yet hashed
    int64_t remaining = 0;      // content bytes still to come
    ArchiveRecordInfo current;
};

// Feeds decoded bytes; extra bytes after the end are ignored. Returns false once parsing ended
// with kMalformed.
bool ArchiveParser_feed(ArchiveParser* parser, const uint8_t* data, size_t length);
// The input is over. True when the stream ended cleanly: at an end marker, at the signature
// record or at a record boundary; false when it stopped inside a record (a truncated stream).
bool ArchiveParser_finish(ArchiveParser* parser);
