/*
 * Splits a decoded archive stream into records with a state machine whose whole position lives in
 * ArchiveParser, so chunks may be cut anywhere. Text fields gather in `field` until their NUL
 * arrives, then CompleteField picks the next state; content skips that buffer and goes straight to
 * the hash and the callback. Header bytes wait in `pendingHeader` until the record is known not to
 * be the signature record, whose own bytes must stay out of the digest. Callers feed until the
 * input ends, then ArchiveParser_finish tells whether it stopped at a valid place.
 */
#include "archive_parser.h"

#include <algorithm>
#include <cstring>

#include "text.h"

namespace {

enum ParserState {
    kReadType,
    kReadPath,
    kReadLength,
    kReadContent,
    kReadSignatureLength,
    kReadSignatureHex,
    kDone,
};

// `covered` grows even when no hash is set, so the covered length is known without one.
void HashBytes(ArchiveParser* parser, const void* data, size_t length) {
    if (parser->hash && length > 0)
        MixedHash_update(parser->hash, data, length);
    parser->covered += length;
}

void HashPendingHeader(ArchiveParser* parser) {
    HashBytes(parser, parser->pendingHeader.data(), parser->pendingHeader.size());
    parser->pendingHeader.clear();
}

// The callback runs before `records` goes up, so during it the count still leaves out the record
// that is ending.
void EndRecord(ArchiveParser* parser) {
    if (parser->callbacks.onRecordEnd)
        parser->callbacks.onRecordEnd(parser->current);
    parser->records += 1;
    parser->state = kReadType;
}

// The header is hashed before the callback and before any content, which keeps the digest in
// stream order.
void StartRecord(ArchiveParser* parser) {
    HashPendingHeader(parser);
    if (parser->callbacks.onRecord)
        parser->callbacks.onRecord(parser->current);
}

// These limits include the terminating NUL. The default case stands for the signature's hex field.
int FieldMax(int state) {
    switch (state) {
        case kReadType:
            return kTypeFieldMax;
        case kReadPath:
            return kPathFieldMax;
        case kReadLength:
            return kLengthFieldMax;
        case kReadSignatureLength:
            return kSignatureLengthFieldMax;
        default:
            return kSignatureHexFieldMax;
    }
}

const char* FieldLabel(int state) {
    switch (state) {
        case kReadType:
            return kFieldType;
        case kReadPath:
            return kFieldPath;
        case kReadLength:
            return kFieldLength;
        case kReadSignatureLength:
            return kFieldSignatureLength;
        default:
            return kFieldSignatureHex;
    }
}

// Handles one complete field (without its NUL) in the current state.
void CompleteField(ArchiveParser* parser) {
    // The swap empties the parser's buffer, so the next field starts clean whichever branch
    // returns.
    std::string field;
    field.swap(parser->field);
    switch (parser->state) {
        case kReadType:
            // A lone NUL where a type should start is the end marker; it is not added to
            // `covered`.
            if (field.empty()) {
                parser->end = ParserEnd::kEndMarker;
                parser->state = kDone;
                return;
            }
            parser->current = ArchiveRecordInfo();
            // `consumed` already includes this field and its NUL, so both come off again: after a
            // one-character type at the very start it is 2, and 2 - 1 - 1 gives offset 0.
            parser->current.offset = parser->consumed - field.size() - 1;
            parser->current.typeText = field;
            parser->current.type = LeadingNumber(field.c_str());
            // The extra byte is the NUL, which the digest covers too.
            parser->pendingHeader.assign(field.c_str(), field.size() + 1);
            parser->state = kReadPath;
            return;
        case kReadPath:
            parser->current.path = field;
            parser->pendingHeader.append(field.c_str(), field.size() + 1);
            // A folder's header ends with its path, so the record starts and ends here and a type
            // field comes next.
            if (parser->current.type == kRecordFolder) {
                StartRecord(parser);
                EndRecord(parser);
                return;
            }
            parser->state = kReadLength;
            return;
        case kReadLength:
            parser->current.hasLength = true;
            parser->current.length = LeadingNumber(field.c_str());
            parser->pendingHeader.append(field.c_str(), field.size() + 1);
            // A signature path with length 0 fails this test and is handled as an ordinary empty
            // record.
            if (parser->current.length != 0 && IsSignatureBlockPath(parser->current.path.c_str())) {
                // The signature record's own fields are not covered.
                parser->pendingHeader.clear();
                parser->signatureSeen = true;
                parser->state = kReadSignatureLength;
                return;
            }
            StartRecord(parser);
            // A negative length counts as no content, so the next byte is read as a new type
            // field.
            parser->remaining = std::max<int64_t>(parser->current.length, 0);
            if (parser->remaining == 0)
                EndRecord(parser);
            else
                parser->state = kReadContent;
            return;
        case kReadSignatureLength:
            parser->signatureLengthPresent = true;
            parser->signatureLength = LeadingNumber(field.c_str());
            parser->state = kReadSignatureHex;
            return;
        case kReadSignatureHex:
            parser->signatureHex = field;
            parser->end = ParserEnd::kSignature;
            parser->state = kDone;
            return;
        default:
            return;
    }
}

}  // namespace

bool ArchiveParser_feed(ArchiveParser* parser, const uint8_t* data, size_t length) {
    size_t at = 0;
    while (at < length) {
        // Bytes after the end are dropped without being added to `consumed`.
        if (parser->state == kDone)
            return parser->end != ParserEnd::kMalformed;
        if (parser->state == kReadContent) {
            // With 10 content bytes outstanding and 4 left in the chunk, 4 pass now and 6 wait for
            // the next call.
            size_t take = static_cast<size_t>(
                std::min<int64_t>(parser->remaining, static_cast<int64_t>(length - at)));
            HashBytes(parser, data + at, take);
            if (parser->callbacks.onContent)
                parser->callbacks.onContent(data + at, take);
            at += take;
            parser->consumed += take;
            parser->remaining -= static_cast<int64_t>(take);
            if (parser->remaining == 0)
                EndRecord(parser);
            continue;
        }
        const uint8_t* nul = static_cast<const uint8_t*>(memchr(data + at, 0, length - at));
        size_t take = nul ? static_cast<size_t>(nul - (data + at)) : length - at;
        // Tested before appending, with one byte added for the NUL, so an endless field is refused
        // before `field` outgrows its maximum. A maximum of 16 would admit 15 characters.
        if (parser->field.size() + take + 1 > static_cast<size_t>(FieldMax(parser->state))) {
            parser->error = std::string("the field \"") + FieldLabel(parser->state) +
                            "\" at offset " +
                            std::to_string(parser->consumed - parser->field.size()) + " exceeds " +
                            std::to_string(FieldMax(parser->state)) + " bytes";
            parser->end = ParserEnd::kMalformed;
            parser->state = kDone;
            return false;
        }
        parser->field.append(reinterpret_cast<const char*>(data + at), take);
        at += take;
        parser->consumed += take;
        if (nul) {
            // The NUL must be counted before CompleteField runs, which relies on it for the
            // record's offset.
            at += 1;
            parser->consumed += 1;
            CompleteField(parser);
        }
    }
    return parser->end != ParserEnd::kMalformed;
}

bool ArchiveParser_finish(ArchiveParser* parser) {
    if (parser->state == kDone)
        return parser->end != ParserEnd::kMalformed;
    // Short of an explicit end, only a record boundary is clean: a type field is awaited and none
    // of it has arrived. An empty input passes too.
    return parser->state == kReadType && parser->field.empty();
}
