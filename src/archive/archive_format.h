// The archive stream's record format, shared by the unarchiver (reader) and the maker's archive
// writer: field labels and maxima, record types, the special-block names, number conversion, the
// path rule, and a push parser that the maker's tools use to list and verify finished archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "mixed_hash.h"

// Field labels (as requested from the ring buffer) and the largest field accepted, NUL included.
constexpr const char* kFieldType = "Archive File Type";
constexpr const char* kFieldPath = "Archive File Path";
constexpr const char* kFieldLength = "Archive File Length";
constexpr const char* kFieldSignatureLength = "Signature Length";
constexpr const char* kFieldSignatureHex = "Signature Hex";
constexpr int kTypeFieldMax = 1024;
constexpr int kPathFieldMax = 1024;
constexpr int kLengthFieldMax = 40;
constexpr int kSignatureLengthFieldMax = 40;
constexpr int kSignatureHexFieldMax = 4096;

// Record types. Any type other than folder and pack200 is an ordinary file (the writer uses 0).
constexpr long kRecordFile = 0;
constexpr long kRecordFolder = 1;
constexpr long kRecordPack200 = 2;

constexpr const char* kSpecialBlockPrefix = "bvArcSpBlock_";
constexpr const char* kSignatureBlockName = "DigitalSignature1";
constexpr const char* kSignatureBlockPath = "bvArcSpBlock_DigitalSignature1";
// A record whose path ends in this is a compressed archive extracted on the fly.
constexpr const char* kNestedArchiveSuffix = "p2.l2";
// What the unarchiver appends to a pack200 record's path for the file it hands to unpack200.
constexpr const char* kPack200Suffix = ".p2";

bool IsSpecialBlockPath(const char* path);
// True for the special block that carries the signature.
bool IsSignatureBlockPath(const char* path);
bool EndsWith(const std::string& text, const char* suffix);

// False when a record path would place its file outside the target folder: it starts with a
// separator (`\` or `/`), has a drive letter, or has a ".." component (Windows drops trailing
// dots and spaces from names, so any component of only dots and spaces with two or more dots
// counts as ".."), names a Windows device in any component ("NUL", "com1.txt", "CONOUT$") or
// holds a control character.
bool IsSafeRecordPath(const char* path);
// Why IsSafeRecordPath refuses `path` ("is absolute", "leads outside the target folder", "names a
// Windows device", "holds a control character"), or null when it does not.
const char* RecordPathProblem(const char* path);

// ------------------------------------------------------------------------------------------
// ArchiveParser: reads a decoded archive stream pushed to it in arbitrary chunks, following the
// unarchiver's record rules and hashing exactly the bytes the unarchiver hashes. For the maker's
// tools (list, verify) and tests; the launcher itself extracts through the unarchiver.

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
