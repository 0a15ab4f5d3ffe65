/*
 * Walks a decoded archive stream record by record, reporting each step through caller-supplied
 * handlers and hashing the covered bytes as they pass. One state machine serves two ways of input:
 * ArchiveRecords_pullRecord draws from a ring buffer, while ArchiveRecords_feed takes pushed
 * chunks of any size and ArchiveRecords_finish closes them off. Both hand whole fields to
 * ArchiveRecords_takeField, body bytes to ArchiveRecords_takeContent and the end of input to
 * ArchiveRecords_noMore. Everything they share sits in the ArchiveRecords object, so
 * ArchiveRecords_init has to come before a new stream. Once its end leaves kRunning, further input
 * changes nothing.
 */
#include "archive_records.h"

#include <algorithm>
#include <cstring>

#include "platform.h"
#include "scoped.h"
#include "text.h"

namespace {

// An ordinary record goes type, path, length, content and back to type. A folder returns to type
// straight after its path, and a signature record leaves after its length for the two signature
// fields, which end the stream.
enum State {
    kReadType,
    kReadPath,
    kReadLength,
    kReadContent,
    kReadSignatureLength,
    kReadSignatureHex,
    kAwaitEnd,  // an empty first type field of a verified archive: the stream must end here
    kDone,
};

// The maxima count the terminating NUL, so a 40-byte length field holds at most 39 characters.
// Callers rule out the content and await-end states first, which leaves the signature hex for the
// default branch.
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

// The length field does not count as header here, so a stream that breaks off while reading it
// leaves endedInHeader false.
bool InHeader(int state) {
    return state == kReadType || state == kReadPath || state == kAwaitEnd;
}

void Cover(ArchiveRecords* p, const void* data, size_t length) {
    if (p->hash && length > 0)
        MixedHash_update(p->hash, data, length);
    // Counted even without a hash, so the covered total stays meaningful when nothing is being
    // hashed.
    p->covered += length;
}

void CoverPendingHeader(ArchiveRecords* p) {
    Cover(p, p->pendingHeader.data(), p->pendingHeader.size());
    p->pendingHeader.clear();
}

void End(ArchiveRecords* p, RecordsEnd end) {
    // Must be taken before the state becomes kDone, which would make the answer false every time.
    p->endedInHeader = InHeader(p->state);
    p->end = end;
    p->state = kDone;
    p->pendingHeader.clear();
}

void BreakOff(ArchiveRecords* p, const std::string& why) {
    // An error text that is already set is kept, so the first cause is the one reported.
    if (p->error.empty())
        p->error = why;
    End(p, RecordsEnd::kBrokenOff);
}

// Runs a handler; a "stop" ends the parse.
template <typename Handler, typename... Args>
bool Notify(ArchiveRecords* p, const Handler& handler, Args&&... args) {
    if (!handler || handler(std::forward<Args>(args)...))
        return true;
    End(p, RecordsEnd::kStopped);
    return false;
}

void EndRecord(ArchiveRecords* p) {
    p->records += 1;
    // The state moves on before the handler runs. If the handler stops the parse, End sets kDone,
    // and a later assignment here would overwrite it.
    p->state = kReadType;
    Notify(p, p->events.onEnd, p->current);
}

// The header is complete: it is covered, the record starts, and its content follows.
void StartRecord(ArchiveRecords* p) {
    CoverPendingHeader(p);
    if (!Notify(p, p->events.onStart, p->current))
        return;
    // A folder or a negative length counts as no content, so such a record ends at once and the
    // next bytes are read as a type field.
    p->remaining = p->current.hasLength ? std::max<int64_t>(p->current.length, 0) : 0;
    if (p->remaining == 0)
        EndRecord(p);
    else
        p->state = kReadContent;
}

// Whether the stream stopped where it may stop: not inside a field (bytes left without their
// NUL, or a field longer than its maximum) and not after its producer reported a broken stream.
bool EndedCleanly(RingBuffer* source) {
    // Both facts are read under one hold of the lock, so that they describe the same moment of the
    // buffer.
    platform::LockGuard hold(source->lock);
    return RingBuffer_available(source) == 0 && !source->failed;
}

}  // namespace

std::string RecordRefusalText(const ArchiveRecord& record) {
    switch (record.refusal) {
        case RecordRefusal::kNone:
            return std::string();
        case RecordRefusal::kUnsafePath:
            // Relies on kUnsafePath being set just when RecordPathProblem gave a reason for this
            // path. A null reason could not be appended to the string.
            return std::string("its path ") + RecordPathProblem(record.path.c_str());
        case RecordRefusal::kNegativeLength:
            return "it has a negative length";
        case RecordRefusal::kNestedTooDeeply:
            return "it nests archives deeper than " + std::to_string(kMaxAcceptedArchiveNesting) +
                   " levels";
    }
    return std::string();
}

void ArchiveRecords_init(ArchiveRecords* p, MixedHash* hash, bool verified, int depth) {
    // The handlers are carried across the reset, so a caller may install them before calling this;
    // all other state from an earlier stream is dropped.
    ArchiveRecordEvents events = std::move(p->events);
    *p = ArchiveRecords();
    p->events = std::move(events);
    p->hash = hash;
    p->verified = verified;
    p->depth = depth;
}

RecordsNeed ArchiveRecords_need(const ArchiveRecords* p) {
    RecordsNeed need;
    if (p->end != RecordsEnd::kRunning)
        return need;
    if (p->state == kReadContent) {
        need.kind = RecordsNeed::kContent;
        need.content = p->remaining;
    } else if (p->state == kAwaitEnd) {
        need.kind = RecordsNeed::kMoreBytes;
    } else {
        need.kind = RecordsNeed::kField;
        need.label = FieldLabel(p->state);
        need.maxLength = FieldMax(p->state);
    }
    return need;
}

// The text must have its NUL at text[length], because the header copies take length + 1 bytes so
// that the hash covers the terminators too.
void ArchiveRecords_takeField(ArchiveRecords* p, const char* text, size_t length) {
    if (p->end != RecordsEnd::kRunning)
        return;
    p->consumed += length + 1;
    ArchiveRecord& r = p->current;
    switch (p->state) {
        case kReadType:
            if (length == 0) {
                // Nothing has begun yet, so a verified archive may not simply end here: whatever
                // follows the empty field would otherwise go unnoticed. After at least one record,
                // an empty type is the normal end marker.
                if (p->verified && p->begun == 0)
                    p->state = kAwaitEnd;
                else
                    End(p, RecordsEnd::kEndMarker);
                return;
            }
            r = ArchiveRecord();
            // Steps back over the field just counted. A type "0" read at offset 10 raises consumed
            // to 12, and 12 - 1 - 1 gives 10 again.
            r.offset = p->consumed - length - 1;
            r.typeText.assign(text, length);
            r.type = LeadingNumber(r.typeText.c_str());
            // Held back rather than hashed, since the length field has yet to show whether this is
            // the signature record, whose header is not covered.
            p->pendingHeader.assign(text, length + 1);
            p->state = kReadPath;
            return;
        case kReadPath:
            r.path.assign(text, length);
            p->pendingHeader.append(text, length + 1);
            // Counts records whose path was read, the signature record among them, whereas the
            // records count grows when a record is complete.
            p->begun += 1;
            if (RecordPathProblem(r.path.c_str()))
                r.refusal = RecordRefusal::kUnsafePath;
            // Runs for the signature record as well, which gets no start or end event.
            if (!Notify(p, p->events.onPath, r))
                return;
            if (r.type == kRecordFolder)  // no length and no content
                StartRecord(p);
            else
                p->state = kReadLength;
            return;
        case kReadLength:
            r.hasLength = true;
            r.length = LeadingNumber64(std::string(text, length).c_str());
            p->pendingHeader.append(text, length + 1);
            // With length 0 this path is treated as an ordinary empty record: its header is
            // covered and the parse goes on.
            if (r.length != 0 && IsSignatureBlockPath(r.path.c_str())) {
                // Neither the signature record's header nor its body is covered.
                p->pendingHeader.clear();
                p->signatureSeen = true;
                p->state = kReadSignatureLength;
                return;
            }
            r.nestedArchive =
                r.type != kRecordPack200 && r.length > 0 && EndsWith(r.path, kNestedArchiveSuffix);
            // The first refusal found is kept, so an unsafe path outranks a negative length. A
            // refusal is just a mark on the record; parsing continues, and stopping is left to the
            // handlers.
            if (r.refusal == RecordRefusal::kNone && r.length < 0)
                r.refusal = RecordRefusal::kNegativeLength;
            // Each level costs threads, buffers and a decoder before anything is verified.
            if (r.refusal == RecordRefusal::kNone && r.nestedArchive &&
                p->depth + 1 > kMaxAcceptedArchiveNesting)
                r.refusal = RecordRefusal::kNestedTooDeeply;
            StartRecord(p);
            return;
        case kReadSignatureLength:
            p->signatureLengthPresent = true;
            p->signatureLength = LeadingNumber64(std::string(text, length).c_str());
            p->state = kReadSignatureHex;
            return;
        case kReadSignatureHex:
            p->signatureHexPresent = true;
            p->signatureHex.assign(text, length);
            End(p, RecordsEnd::kSignature);
            return;
        default:
            return;
    }
}

void ArchiveRecords_takeContent(ArchiveRecords* p, const uint8_t* data, size_t length) {
    if (p->end != RecordsEnd::kRunning || p->state != kReadContent)
        return;
    // Bytes beyond the record's end are neither hashed nor counted. With 10 remaining and 16
    // given, 10 are taken and the caller must offer the other 6 again.
    size_t take =
        static_cast<size_t>(std::min<int64_t>(p->remaining, static_cast<int64_t>(length)));
    Cover(p, data, take);
    p->consumed += take;
    p->remaining -= static_cast<int64_t>(take);
    if (!Notify(p, p->events.onContent, data, take))
        return;
    if (p->remaining == 0)
        EndRecord(p);
}

void ArchiveRecords_noMore(ArchiveRecords* p, bool cleanly) {
    if (p->end != RecordsEnd::kRunning)
        return;
    switch (p->state) {
        case kReadType:
        case kAwaitEnd:
            // Running out at a record boundary is accepted as an end marker, so the closing empty
            // type field is not required.
            if (cleanly)
                End(p, RecordsEnd::kEndMarker);
            else
                BreakOff(p, "the record stream stops inside a record");
            return;
        case kReadSignatureLength:
        case kReadSignatureHex:
            // A signature record without its fields is one without a signature: the archive
            // then counts as unsigned.
            End(p, RecordsEnd::kSignature);
            return;
        default:
            BreakOff(p, "the record stream stops inside a record");
            return;
    }
}

// Returns after one more record is complete or once the parse has ended. The buffer must hold at
// least chunk bytes.
void ArchiveRecords_pullRecord(ArchiveRecords* p, RingBuffer* source, uint8_t* buffer, int chunk) {
    const int recordsBefore = p->records;
    while (p->end == RecordsEnd::kRunning && p->records == recordsBefore) {
        const RecordsNeed need = ArchiveRecords_need(p);
        if (need.kind == RecordsNeed::kField) {
            Field field = RingBuffer_readUntil(source, need.maxLength, need.label);
            if (field)
                ArchiveRecords_takeField(p, field.get(), strlen(field.get()));
            else
                ArchiveRecords_noMore(p, EndedCleanly(source));
        } else if (need.kind == RecordsNeed::kContent) {
            // Never asks for more than the record still has, since bytes read past it would be
            // lost to the next field. With 100000 left and a chunk of 65536, the reads ask for at
            // most 65536 and then 34464.
            const int want = need.content < chunk ? static_cast<int>(need.content) : chunk;
            const int n = RingBuffer_read(source, buffer, want);
            if (n < 0)
                ArchiveRecords_noMore(p, false);
            else
                ArchiveRecords_takeContent(p, buffer, static_cast<size_t>(n));
        } else if (need.kind == RecordsNeed::kMoreBytes) {
            uint8_t next;
            // Probes for a single byte. One that arrives, or a producer that failed, makes the end
            // unclean and breaks the parse off.
            const bool goesOn = RingBuffer_read(source, &next, 1) >= 0 || !EndedCleanly(source);
            ArchiveRecords_noMore(p, !goesOn);
        } else {
            return;
        }
    }
}

bool ArchiveRecords_feed(ArchiveRecords* p, const uint8_t* data, size_t length) {
    size_t at = 0;
    while (at < length && p->end == RecordsEnd::kRunning) {
        if (p->state == kAwaitEnd) {
            BreakOff(p, "an empty type field stands before more records");
            break;
        }
        if (p->state == kReadContent) {
            size_t take = static_cast<size_t>(
                std::min<int64_t>(p->remaining, static_cast<int64_t>(length - at)));
            ArchiveRecords_takeContent(p, data + at, take);
            at += take;
            continue;
        }
        const uint8_t* nul = static_cast<const uint8_t*>(memchr(data + at, 0, length - at));
        size_t take = nul ? static_cast<size_t>(nul - (data + at)) : length - at;
        // The 1 stands for the NUL, counted before it arrives, so an endless field is refused
        // early instead of growing. For a maximum of 40, 39 characters pass (39 + 0 + 1) and 40 do
        // not.
        if (p->field.size() + take + 1 > static_cast<size_t>(FieldMax(p->state))) {
            if (p->state == kReadSignatureLength || p->state == kReadSignatureHex) {
                ArchiveRecords_noMore(p, false);  // a field too long is a missing one
                break;
            }
            // The consumed count grows by whole fields, so it still points at the first byte of
            // the field being refused, even when earlier chunks brought part of it.
            BreakOff(p, std::string("the field \"") + FieldLabel(p->state) + "\" at offset " +
                            std::to_string(p->consumed) + " exceeds " +
                            std::to_string(FieldMax(p->state)) + " bytes");
            break;
        }
        // A field split between chunks gathers here until its NUL comes: "12" and then "3" plus
        // NUL is handed on as "123".
        p->field.append(reinterpret_cast<const char*>(data + at), take);
        at += take;
        if (nul) {
            at += 1;
            std::string field;
            // Empties the member before the field is handled, so the next field starts from
            // nothing.
            field.swap(p->field);
            ArchiveRecords_takeField(p, field.data(), field.size());
        }
    }
    // Stays true after an end marker or a signature, where any leftover bytes are ignored.
    return p->end != RecordsEnd::kBrokenOff && p->end != RecordsEnd::kStopped;
}

bool ArchiveRecords_finish(ArchiveRecords* p) {
    if (p->end == RecordsEnd::kRunning) {
        // A partly gathered type field means the stream was cut inside a record, although the
        // state alone looks like a boundary.
        const bool boundary = (p->state == kReadType || p->state == kAwaitEnd) && p->field.empty();
        ArchiveRecords_noMore(p, boundary);
    }
    return p->end == RecordsEnd::kEndMarker || p->end == RecordsEnd::kSignature;
}
