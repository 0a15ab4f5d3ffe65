/*
 * Assembles a wrapper file from a plan and reads such a file back. On the way out, WriteWrapper
 * checks the plan, then WriteAll streams launcher, tail fields, records and params block through
 * Output::write, which feeds two running marker searches with the same bytes it writes. Those
 * searches decide both when the launcher is refused and when filler is needed. On the way in,
 * ReadWrapper finds each marker with the same MarkerScan code, then pulls fields and records from
 * the file position just behind it. The order of writing matters, because a search that has found
 * its marker stops looking.
 */
#include "wrapper_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "archive_format.h"
#include "archive_records.h"
#include "archive_writer.h"
#include "cli.h"
#include "name_rules.h"
#include "platform.h"
#include "scoped.h"
#include "signer.h"

const uint8_t kWrapperParamsMarker[kParamsMarkerSize] = {
    0x59, 0xBD, 0xC9, 0x52, 0xAA, 0x35, 0xAD, 0xBB, 0x10, 0xEF, 0xDE, 0x67, 0x2C, 0x47, 0xE0, 0xB5,
    0xD4, 0x82, 0x1F, 0x81, 0x52, 0xA1, 0x02, 0x44, 0x2A, 0xEB, 0xAA, 0x7B, 0x79, 0x3B, 0x93, 0x45,
    0xAE, 0xD2, 0x09, 0x7A, 0x3E, 0x2F, 0x2E, 0xFA, 0xFF, 0x1D, 0xF0, 0x9B, 0x19, 0x7C, 0x15, 0xB8,
    0x1E, 0x6D, 0xC6, 0x10, 0x41, 0x7E, 0x5C, 0xED, 0x51, 0xB1, 0x19, 0x1C, 0x3C, 0xE2, 0x94, 0xD8,
};

// This table does hold zero bytes, so a single zero can extend a partial match. With 47 bytes
// matched, one zero makes it 48; the next zero fails against 0x11 and resets the search. No two
// zeros stand side by side and the first byte is not zero, so padFor always ends.
const uint8_t kWrapperTailMarker[kTailMarkerSize] = {
    0x1D, 0x43, 0x2A, 0x50, 0x5B, 0x7A, 0x1F, 0x64, 0x23, 0x47, 0x21, 0x24, 0x17, 0x32, 0x3C, 0x50,
    0x21, 0x6C, 0x04, 0x66, 0x29, 0x5C, 0x29, 0x7B, 0x0B, 0x5B, 0x19, 0x33, 0x2F, 0x4F, 0x0F, 0x4D,
    0x27, 0x58, 0x18, 0x24, 0x15, 0x39, 0x4E, 0x79, 0x2B, 0x76, 0x15, 0x59, 0x3D, 0x57, 0x49, 0x00,
    0x11, 0x29, 0x05, 0x65, 0x2B, 0x10, 0x70, 0x66, 0x5E, 0x2D, 0x40, 0x60, 0x75, 0x43, 0x30, 0x08,
    0x61, 0x4A, 0x74, 0x7E, 0x40, 0x1B, 0x53, 0x3B, 0x56, 0x46, 0x37, 0x1E, 0x4B, 0x2C, 0x72, 0x59,
    0x30, 0x44, 0x3A, 0x3C, 0x2F, 0x44, 0x78, 0x2B, 0x26, 0x65, 0x71, 0x71, 0x39, 0x73, 0x25, 0x23,
    0x10, 0x14, 0x51, 0x24, 0x31, 0x70, 0x10, 0x4A, 0x0D, 0x05, 0x57, 0x2A, 0x06, 0x0A, 0x53, 0x21,
    0x4D, 0x2C, 0x13, 0x00, 0x36, 0x29, 0x1A, 0x74, 0x47, 0x2D, 0x1A, 0x55, 0x2C, 0x2F, 0x42, 0x63,
};

namespace {

// Piece size for reading files, 1 MiB. The buffers of this size are allocated on the heap, as they
// would take up much of a thread's stack.
constexpr size_t kChunk = 1 << 20;

std::string Quoted(const std::string& text) {
    // A cut text also comes to 60 characters between the quotes: 61 bytes become the first 57 plus
    // three dots.
    return text.size() > 60 ? "'" + text.substr(0, 57) + "...'" : "'" + text + "'";
}

// Checks that `value` with its NUL fits a field of `maxSize` bytes.
bool FitsField(const std::string& value, const FieldSpec& field, std::string* error) {
    // The added 1 is the NUL. A field with maxSize 10 takes 9 bytes of text, the same limit
    // ReadField applies when reading back.
    if (value.size() + 1 <= static_cast<size_t>(field.maxSize))
        return true;
    *error = std::string(field.label) + " " + Quoted(value) + " is " +
             std::to_string(value.size()) + " bytes long; the field holds at most " +
             std::to_string(field.maxSize - 1);
    return false;
}

// The output file with both marker searches running over everything written to it.
struct Output {
    // Owns the handle; WriteWrapper closes it explicitly so that it can see the result of the
    // close.
    platform::FileOwner file;
    MarkerScan tail;
    MarkerScan params;
    std::function<void(size_t)> onWritten;
    // Set only by a failed write. Callers copy it out, which lets them tell an output failure from
    // a failure of the input or the archive writer.
    std::string error;

    // Every output byte has to pass through here. A direct fwrite on the file would leave the
    // searches with a stale match state, and padFor would then decide wrongly.
    bool write(const uint8_t* data, size_t length) {
        MarkerScan_feed(&tail, data, length);
        MarkerScan_feed(&params, data, length);
        if (length && fwrite(data, 1, length, file.get()) != length) {
            error = std::string("cannot write the output: ") + strerror(errno);
            return false;
        }
        if (onWritten)
            onWritten(length);
        return true;
    }
    bool writeField(const std::string& text) {
        // Adding 1 to the size takes in the NUL that c_str() guarantees, so an empty text still
        // writes one zero byte and keeps its place in the field order.
        return write(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
    }
    // Zero bytes until the search for `scan` stands at its start again, so the marker written next
    // is found right there. Zero never continues the params marker and breaks the tail marker's
    // partial match within two bytes.
    bool padFor(const MarkerScan& scan) {
        static const uint8_t zero = 0;
        // `scan` has to be one of this object's own two searches: write() advances it, and that is
        // what ends the loop. Nothing is written when no partial match is pending.
        while (scan.matched != 0)
            if (!write(&zero, 1))
                return false;
        return true;
    }
};

bool CopyFile(Output* out, const std::string& path, std::string* error) {
    platform::FileOwner in(platform::OpenFile(path.c_str(), "rb"));
    if (!in) {
        *error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
    size_t n;
    bool ok = true;
    while (ok && (n = fread(chunk.get(), 1, kChunk, in.get())) > 0)
        ok = out->write(chunk.get(), n);
    // fread returns 0 both at the end of the file and on an error, so only ferror tells a complete
    // copy from a broken one.
    bool readError = ferror(in.get()) != 0;
    if (!ok) {
        *error = out->error;
        return false;
    }
    if (readError) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool WriteAll(const WrapperPlan& plan, Output* out, std::string* error) {
    if (!CopyFile(out, plan.launcherFile, error))
        return false;
    // This has to come before the tail marker is written, since that write sets tail.found itself.
    // At this point a hit can only come from the launcher's bytes.
    if (out->tail.found || out->params.found) {
        *error = "the launcher " + plan.launcherFile + " already holds the " +
                 (out->tail.found ? "tail" : "params") +
                 " marker (is it a wrapper already, or a launcher built with a marker constant?)";
        return false;
    }
    // If the launcher ends in the first few bytes of the marker, the search would compare the real
    // marker's first byte with a later one, fail, and miss it. The filler clears that state.
    if (!out->padFor(out->tail))
        return (*error = out->error), false;
    if (!out->write(kWrapperTailMarker, kTailMarkerSize))
        return (*error = out->error), false;
    // The fields carry no index or label in the file, so their position in this loop is their only
    // identity.
    for (int f = 0; f < kTailFieldCount; ++f)
        if (!out->writeField(plan.fields[f]))
            return (*error = out->error), false;

    ArchiveWriter writer;
    // The archive writer's output goes through Output::write as well, so record headers and
    // contents are searched like the rest.
    ArchiveWriter_init(
        &writer, [out](const uint8_t* data, size_t length) { return out->write(data, length); });
    for (const WrapperRecord& record : plan.records) {
        bool ok = record.sourceFile.empty()
                      ? ArchiveWriter_addBytes(&writer, kRecordFile, record.path, nullptr, 0)
                      : ArchiveWriter_addFile(&writer, kRecordFile, record.path, record.sourceFile);
        // The output's own message is preferred, because a failed write is the cause and the
        // archive writer's failure only its consequence.
        if (!ok) {
            *error = !out->error.empty() ? out->error : writer.error;
            return false;
        }
        if (out->params.found) {
            *error = "record " + record.path +
                     " holds the params marker; the launcher would take it "
                     "for its params block";
            return false;
        }
    }
    if (out->params.found) {
        *error =
            "a tail field holds the params marker; the launcher would take it for its params block";
        return false;
    }

    if (!plan.writeParams)
        return true;
    // The tail may end in a partial match of the params marker; one zero byte is enough to end it.
    if (!out->padFor(out->params))
        return (*error = out->error), false;
    const std::string block = ParamsBlockBytes(plan.params);
    if (!out->write(reinterpret_cast<const uint8_t*>(block.data()), block.size()))
        return (*error = out->error), false;
    return true;
}

// Reads one NUL-terminated field of at most maxSize bytes (NUL included). False at the end of the
// file or when the field is longer.
bool ReadField(FILE* file, int maxSize, std::string* text) {
    text->clear();
    for (;;) {
        int c = fgetc(file);
        if (c == EOF)
            return false;
        if (c == 0)
            return true;
        // The 2 counts the byte in hand and the NUL still to come. With maxSize 10 the ninth byte
        // passes (8 + 2 = 10) and a tenth is refused (9 + 2 = 11). The refused byte has already
        // been read, and `text` keeps what came before it.
        if (static_cast<int>(text->size()) + 2 > maxSize)
            return false;
        text->push_back(static_cast<char>(c));
    }
}

// Runs the launcher's search for `marker` from the start of the file; leaves the file just after
// it. False when it is not found.
bool SeekMarker(FILE* file, const uint8_t* marker, int length, uint64_t* markerOffset) {
    // Each search starts at the first byte of the file, so it does not depend on where an earlier
    // read stopped.
    if (platform::Seek64(file, 0, SEEK_SET) != 0)
        return false;
    MarkerScan scan;
    MarkerScan_init(&scan, marker, length);
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
    size_t n;
    while (!scan.found && (n = fread(chunk.get(), 1, kChunk, file)) > 0)
        MarkerScan_feed(&scan, chunk.get(), n);
    if (!scan.found)
        return false;
    *markerOffset = scan.end - static_cast<uint64_t>(length);
    // Reading in chunks has carried the file position past the marker, so it is set back. For a
    // 64-byte marker with scan.end 1064, the offset is 1000 and the next read starts at 1064.
    return platform::Seek64(file, static_cast<int64_t>(scan.end), SEEK_SET) == 0;
}

// Expects the file to stand just after the last tail field and the fields to be filled in, since
// the number of records is worked out from them. Where the file stands afterwards depends on the
// chunk size.
void ReadRecords(FILE* file, WrapperContents* contents) {
    const std::string* fields = contents->fields;
    contents->expectedRecords = TailRecordCount(fields);
    int ended = 0;
    // The tail's records as the launcher reads them: unverified, one after the other.
    ArchiveRecords parser;
    ArchiveRecords_init(&parser, nullptr, false, 0);
    parser.events.onStart = [&](const ArchiveRecord& info) {
        // A chunk can run past the last expected record into whatever follows. Anything the parser
        // takes for a further record there is passed over without being listed.
        if (static_cast<int>(contents->records.size()) >= contents->expectedRecords)
            return true;
        WrapperRecordInfo record;
        record.path = info.path;
        record.typeText = info.typeText;
        record.hasLength = info.hasLength;
        record.length = info.length;
        contents->records.push_back(record);
        return true;
    };
    parser.events.onEnd = [&](const ArchiveRecord&) {
        // Counts finished records, while the list grows when a record starts. A record cut off in
        // the middle is therefore listed but still reported as incomplete.
        ++ended;
        return true;
    };
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
    size_t n;
    while (ended < contents->expectedRecords && (n = fread(chunk.get(), 1, kChunk, file)) > 0) {
        // A parser error matters only if records are still lacking; one raised by bytes behind the
        // last expected record leaves no problem entry.
        if (!ArchiveRecords_feed(&parser, chunk.get(), n))
            break;
    }
    if (ended < contents->expectedRecords)
        contents->problems.push_back("the tail holds " + std::to_string(ended) +
                                     " complete records; its versions call for " +
                                     std::to_string(contents->expectedRecords) +
                                     (parser.error.empty() ? "" : " (" + parser.error + ")"));
}

}  // namespace

void MarkerScan_init(MarkerScan* scan, const uint8_t* marker, int length) {
    *scan = MarkerScan();
    // Only the pointer is kept, so the marker has to outlive the scan.
    scan->marker = marker;
    scan->length = length;
}

// The match state lives in `scan`, so a marker split between two calls is found just as if it had
// come in one piece.
void MarkerScan_feed(MarkerScan* scan, const uint8_t* data, size_t length) {
    const uint8_t* p = data;
    const uint8_t* end = data + length;
    while (!scan->found && p < end) {
        if (scan->matched == 0) {
            // With no match pending, memchr jumps straight to the next possible start, which keeps
            // long stretches of launcher or record data cheap.
            const void* hit = memchr(p, scan->marker[0], static_cast<size_t>(end - p));
            if (!hit) {
                p = end;
                break;
            }
            p = static_cast<const uint8_t*>(hit) + 1;
            scan->matched = 1;
        } else {
            // The byte that breaks a match is used up. For a marker ABC and the input AABC, the
            // second A resets the search and is skipped, so nothing is found. The padding in
            // padFor exists because of this.
            scan->matched = (*p == scan->marker[scan->matched]) ? scan->matched + 1 : 0;
            ++p;
        }
        if (scan->matched == scan->length) {
            scan->found = true;
            // Clearing `matched` on success also tells padFor that nothing is pending.
            scan->matched = 0;
            // `consumed` still excludes the current piece here. After 100 earlier bytes, a marker
            // ending with the 20th byte of this piece gives end 120.
            scan->end = scan->consumed + static_cast<uint64_t>(p - data);
        }
    }
    scan->consumed += length;
}

std::string ParamsBlockBytes(const ParamPairs& params) {
    // The length is passed explicitly because the marker has no terminating NUL. The pairs a=1 and
    // b with no value then give the texts 2, a, 1, b and an empty one, each closed by a NUL.
    std::string block(reinterpret_cast<const char*>(kWrapperParamsMarker), kParamsMarkerSize);
    block += std::to_string(params.size());
    block.push_back('\0');
    for (const auto& param : params) {
        block += param.first;
        block.push_back('\0');
        block += param.second;
        block.push_back('\0');
    }
    return block;
}

bool CheckWrapperFields(const WrapperPlan& plan, std::string* error) {
    for (int f = 0; f < kTailFieldCount; ++f)
        if (!FitsField(plan.fields[f], kTailFields[f], error))
            return false;
    return CheckParamPairs(plan.params, error);
}

bool CheckParamPairs(const ParamPairs& params, std::string* error) {
    for (const auto& param : params) {
        // Only the name must be non-empty; an empty value is accepted, and repeated names are not
        // checked for.
        if (param.first.empty()) {
            *error = "a parameter needs a name (NAME=VALUE)";
            return false;
        }
        if (!FitsField(param.first, kParamNameField, error))
            return false;
        if (!FitsField(param.second, kParamValueField, error))
            return false;
    }
    return true;
}

// True when `output` names the same file as one of the inputs: writing it would destroy that
// input while it is being read.
static bool OutputIsAnInput(const WrapperPlan& plan, std::string* which) {
    std::vector<std::string> inputs{plan.launcherFile};
    for (const WrapperRecord& record : plan.records)
        if (!record.sourceFile.empty())
            inputs.push_back(record.sourceFile);
    for (const std::string& input : inputs) {
        std::error_code ec;
        // Compares the files themselves and not the path texts, so a link or a differently spelled
        // path is caught. If the output does not exist yet, there is no match and the error code
        // keeps the call from throwing.
        if (std::filesystem::equivalent(plan.outFile, input, ec) && !ec) {
            *which = input;
            return true;
        }
    }
    return false;
}

bool WriteWrapper(const WrapperPlan& plan, std::string* error) {
    if (!CheckWrapperFields(plan, error))
        return false;
    std::string input;
    if (OutputIsAnInput(plan, &input)) {
        *error = "the output " + plan.outFile + " is also an input (" + input + ")";
        return false;
    }
    // Built beside the target and moved into place at the end, so a failure never leaves a
    // half-written wrapper under the real name or destroys an earlier one.
    const std::string partial = plan.outFile + ".part";
    Output out;
    // Both searches need their markers before the first write, since write() feeds them
    // unconditionally.
    MarkerScan_init(&out.tail, kWrapperTailMarker, kTailMarkerSize);
    MarkerScan_init(&out.params, kWrapperParamsMarker, kParamsMarkerSize);
    out.onWritten = plan.onWritten;
    out.file.reset(platform::OpenFile(partial.c_str(), "wb"));
    if (!out.file) {
        *error = "cannot create " + partial + ": " + strerror(errno);
        return false;
    }
    // The close below runs whether or not this succeeded; its own error is reported only when
    // there is no earlier one to keep.
    bool ok = WriteAll(plan, &out, error);
    // Closed before the move: a close that fails has lost bytes, and Windows moves no open file.
    if (platform::CloseFile(out.file) != 0 && ok) {
        *error = "cannot write " + partial + ": " + strerror(errno);
        ok = false;
    }
    if (ok && platform::MoveReplace(partial.c_str(), plan.outFile.c_str()) != 0) {
        *error = "cannot move " + partial + " to " + plan.outFile + ": " + strerror(errno);
        ok = false;
    }
    if (!ok) {
        // By now the file has been closed, whichever step failed, so the partial file can be
        // removed on Windows too.
        platform::DeleteFilePath(partial.c_str());
        return false;
    }
    // The wrapper runs like its launcher did.
    std::error_code ignored;
    // Errors are dropped here: the finished file is already in place, and the result stays true.
    std::filesystem::permissions(
        plan.outFile, std::filesystem::status(plan.launcherFile, ignored).permissions(), ignored);
    return true;
}

// False is kept for a file that cannot be opened or has no tail marker. Damage found after that
// goes into `problems` and the result is still true, so callers have to look at both.
bool ReadWrapper(const std::string& path, WrapperContents* contents, std::string* error,
                 size_t keepPairs) {
    *contents = WrapperContents();
    platform::FileOwner owned(platform::OpenFile(path.c_str(), "rb"));
    FILE* file = owned.get();
    if (!file) {
        *error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    if (!SeekMarker(file, kWrapperTailMarker, kTailMarkerSize, &contents->tailMarkerOffset)) {
        *error = path + " holds no wrapper tail marker";
        return false;
    }
    // The launcher's own reading of both areas, fed from the file.
    const FieldPull next = [file](const FieldSpec& wanted, std::string* text) {
        // Each call carries on where the previous one stopped, so the tail and the params block
        // can share this reader once SeekMarker has placed the file.
        return ReadField(file, wanted.maxSize, text);
    };
    int endedAt = kTailFieldCount;
    // Records are read only after a complete set of fields; otherwise neither their number nor
    // their starting position would be known.
    if (ReadTailFields(next, contents->fields, &endedAt) == kTailFieldCount)
        ReadRecords(file, contents);
    else
        contents->problems.push_back(std::string("tail field ") + kTailFields[endedAt].label +
                                     " is missing or too long: the launcher ends the tail there");

    contents->haveParams =
        SeekMarker(file, kWrapperParamsMarker, kParamsMarkerSize, &contents->paramsMarkerOffset);
    if (!contents->haveParams)
        return true;  // not a problem of its own: the form that is signed before the block goes in
    const ParamsBlockRead read = ReadParamsBlockFields(
        next, nullptr,
        [contents, keepPairs](int, const std::string& name, const std::string& value) {
            // Pairs beyond the limit still return true, so reading goes on and they are counted.
            // With keepPairs 10 and 1000 pairs in the block, `params` holds 10 and paramsPairs is
            // 1000.
            if (contents->params.size() < keepPairs)
                contents->params.emplace_back(name, value);
            return true;
        });
    contents->paramsPairs = read.pairs;
    contents->paramsCount = read.countText;
    contents->paramsCountValue = read.count;
    if (!read.haveCount)
        contents->problems.push_back("the params count is missing or too long");
    else if (read.endedEarly)
        contents->problems.push_back("the params block ends after " + std::to_string(read.pairs) +
                                     " of " + std::to_string(read.count) + " pairs");
    return true;
}
