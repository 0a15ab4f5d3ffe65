#include "unarchiver.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "archive_format.h"
#include "fs.h"
#include "log.h"
#include "pipeline.h"
#include "signature.h"
#include "spawner.h"
#include "subsystem.h"
#include "text.h"
#include "unarchiver_internal.h"

namespace {

// Process-wide inputs. The flow never runs two extractions that use them at once.
std::string g_unpack200Path;
std::atomic<bool> g_unpack200Switched{false};

const char* const kAsteriskLine =
    "***********************************************************************\n";

// The copy buffer of unverified single-record extractions, made on first use.
uint8_t* SharedCopyBuffer() {
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[kUnarchiverCopyBuffer]);
    return buffer.get();
}

void Hash(ExtractionState* state, const void* data, size_t length) {
    if (!state || length == 0)
        return;
    MixedHash_update(&state->hash, data, length);
    state->covered += length;
}

void HashPendingFields(ExtractionState* state) {
    if (!state)
        return;
    PendingFieldList& pending = state->pending;
    for (int i = 0; i < pending.count; ++i)
        Hash(state, pending.fields[i].get(), static_cast<size_t>(pending.lengths[i]));
    pending.clear();
}

// A header field, kept in the pending list when hashing. Null at end of stream.
const char* ReadHeaderField(RingBuffer* source, int maxLength, const char* label,
                            ExtractionState* state, Field* holder) {
    if (state)
        return RingBuffer_readUntil(source, maxLength, label, &state->pending);
    *holder = RingBuffer_readUntil(source, maxLength, label);
    return holder->get();
}

// Every failure inside an extraction ends here: nothing that was not verified may stay behind,
// so the target (a temporary folder) goes with whatever was written into it so far. Nothing
// writes into the target any more: a nested extraction has ended before its parent fails.
Result FailExtraction(const std::string& targetFolder, const char* reason) {
    LogMessage("\t[Unarchiver] *************************** Unable to extract archive file. %s\n",
               reason);
    LogMessage("[Unarchiver] Deleting the unfinished folder %s\n", targetFolder.c_str());
    DeleteFolder(targetFolder);
    return Result::Failed();
}

Result RefuseTargetFile(const std::string& targetFolder) {
    return FailExtraction(targetFolder, "Unable to open file for writing.");
}

// Whether the stream stopped where it may stop: not inside a field (bytes left without their
// NUL, or a field longer than its maximum) and not after its producer reported a broken stream.
bool EndedCleanly(RingBuffer* source) {
    platform::LockAcquire(source->lock);
    int left = RingBuffer_available(source);
    platform::LockRelease(source->lock);
    return left == 0 && !source->failed;
}

// Moves up to `length` bytes from `source` to `sink` through `buffer`, hashing them when
// verifying. Stops early at end of stream; a negative length copies nothing.
// Returns the number of bytes moved.
template <typename Sink>
int64_t CopyContent(RingBuffer* source, int32_t length, uint8_t* buffer, ExtractionState* state,
                    Sink sink) {
    int64_t remaining = length;
    while (remaining > 0) {
        // A read never gives more than the source's capacity: a state's buffer may be that small.
        const int chunk =
            std::min(state ? state->copyBufferSize : kUnarchiverCopyBuffer, source->capacity);
        int want = remaining < chunk ? static_cast<int>(remaining) : chunk;
        int n = RingBuffer_read(source, buffer, want);
        if (n < 0)
            break;
        sink(buffer, n);
        Hash(state, buffer, static_cast<size_t>(n));
        remaining -= n;
    }
    return length > 0 ? length - remaining : 0;
}

Result ExtractNested(RingBuffer* source, const std::string& targetFolder, int32_t length,
                     uint8_t* buffer, ExtractionState* state, int depth) {
    LogMessage("\t[Unarchiver] .p2.l2 detected. Performing in sync unarchive.\n");
    // Each level costs two threads, two buffers and a decoder before anything is verified.
    if (depth > kMaxAcceptedArchiveNesting)
        return FailExtraction(targetFolder, "Archives are nested too deeply.");
    std::unique_ptr<RingBuffer> nested = RingBuffer_create(5, kNestedArchiveBuffer);
    PipelineThreads threads = Streamer_extractFromBuffer(nested.get(), targetFolder, depth);
    bool delivering = true;
    int64_t copied = CopyContent(source, length, buffer, state, [&](const uint8_t* bytes, int n) {
        // Once the nested decoder has stopped (it closes its input), the rest of the record is
        // still read, so the outer stream stays in step, but goes nowhere.
        if (delivering && RingBuffer_write(nested.get(), bytes, n) < 0)
            delivering = false;
    });
    // The record's bytes are all there (or the source ended early): tell the nested pipeline,
    // which would otherwise wait for more whenever the record was shorter than its stream.
    // A record cut short is a broken nested stream, not a short one.
    if (copied < length)
        RingBuffer_closeWithError(nested.get());
    else
        RingBuffer_close(nested.get());
    // A nested archive that failed has logged and removed the target already.
    BV_RETURN_IF_FAILED(Streamer_finishExtraction(&threads));
    if (copied < length)
        return FailExtraction(targetFolder, "The archive ended inside a record.");
    LogMessage("\t[Unarchiver] .p2.l2 in sync unarchive complete.\n");
    return Result::Ok();
}

Result ExtractToFile(RingBuffer* source, const std::string& targetFolder,
                     const std::string& targetPath, const std::string& displayName, int32_t length,
                     uint8_t* buffer, ExtractionState* state) {
    // Never through a link that something else placed in the folder being filled.
    FILE* file = platform::CreateFileNoFollow(targetPath.c_str(), false);
    LogMessage("\t[Unarchiver] Extracting to file %s (length:%ld)\n", displayName.c_str(),
               static_cast<long>(length));
    if (!file)
        return RefuseTargetFile(targetFolder);
    bool writeFailed = false;
    int64_t copied = CopyContent(source, length, buffer, state, [&](const uint8_t* bytes, int n) {
        if (!writeFailed &&
            fwrite(bytes, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n))
            writeFailed = true;
    });
    if (fflush(file) != 0)
        writeFailed = true;
    if (fclose(file) != 0)
        writeFailed = true;
    // A file that silently misses bytes (a full disk) would pass verification, which covers
    // the stream and not the disk: fail like a file that cannot be opened.
    if (writeFailed) {
        std::string reason = "Unable to write file " + displayName + ".";
        return FailExtraction(targetFolder, reason.c_str());
    }
    if (copied < length)
        return FailExtraction(targetFolder, "The archive ended inside a record.");
    LogMessage("[Unarchiver] Extracted %s length:%d\n", displayName.c_str(), length);
    return Result::Ok();
}

Result Unpack200(const std::string& packedPath, const std::string& unpackedPath,
                 const std::string& displayName) {
    LogMessage("\t[Unarchiver] Requires unpacking200...\n");
    const std::string& program = g_unpack200Path;
    if (program.empty()) {
        // No runtime yet, so nothing can unpack it; the packed file stays for a later look.
        LogMessage("\t[Unarchiver] ERROR: no unpack200 program is known; cannot unpack %s\n",
                   displayName.c_str());
        return Result::Ok();
    }
    // A program that cannot be switched (logged) ends the run: its console would show.
    if (!g_unpack200Switched.exchange(true))
        BV_RETURN_IF_FAILED(FixWindowsSubsystem(program));
    if (!FileExists(program))
        LogMessage("\t[Unarchiver] ERROR: unpack200 executable (%s) does not exist!\n",
                   program.c_str());
    Spawner* spawner = CreateSpawner();
    SetExecutable(spawner, program.c_str());
    AppendArgument(spawner, packedPath.c_str());
    AppendArgument(spawner, unpackedPath.c_str());
    runSpawnerAndWait(spawner);
    ReleaseSpawner(spawner);
    if (!FileExists(unpackedPath))
        LogMessage("\t[Unarchiver] ERROR: Unpacked target (%s) does not exist!\n",
                   unpackedPath.c_str());
    platform::DeleteFilePath(packedPath.c_str());
    return Result::Ok();
}

// The verification failure of an archive that a loaded key expected to be signed.
Result RejectUnsignedArchive(const std::string& targetFolder) {
    LogMessage("[Unarchiver] The archive carries no signature record.\n");
    LogMessage("%s", kAsteriskLine);
    LogMessage("[Unarchiver] ERROR - unable to verify signature of hash of archive.\n");
    LogMessage("[Unarchiver] Brimvale will disregard this update.\n");
    DeleteFolder(targetFolder);
    LogMessage("%s", kAsteriskLine);
    return Result::Failed();
}

}  // namespace

std::unique_ptr<ExtractionState> ExtractionState_create(int depth, int sourceCapacity) {
    std::unique_ptr<ExtractionState> state(new ExtractionState);
    MixedHash_init(&state->hash);
    state->copyBufferSize = sourceCapacity > 0 && sourceCapacity < kUnarchiverCopyBuffer
                                ? sourceCapacity
                                : kUnarchiverCopyBuffer;
    state->copyBuffer.reset(new uint8_t[state->copyBufferSize]);
    state->depth = depth;
    return state;
}

Result Unarchiver_extractRecord(RingBuffer* source, const std::string& targetFolder,
                                ExtractionState* state, bool* more) {
    bool ignored = false;
    if (!more)
        more = &ignored;
    *more = false;
    if (state && state->signatureRead)
        return Result::Ok();

    Field typeHolder, pathHolder, lengthHolder;
    const char* typeText = ReadHeaderField(source, kTypeFieldMax, kFieldType, state, &typeHolder);
    // A stream that stops between the type and the path fields ends the archive the same way.
    const char* path = (typeText && *typeText)
                           ? ReadHeaderField(source, kPathFieldMax, kFieldPath, state, &pathHolder)
                           : nullptr;
    if (!path) {
        LogMessage("[Unarchiver] WARNING. EOF encountered.\n");
        // A type without its path, bytes without a NUL, an over-long field or a broken stream
        // below: the archive did not end, it broke off. (The pending list owns `typeText`.)
        bool brokeOff = typeText ? *typeText != '\0' : !EndedCleanly(source);
        // An empty type field before any record ends a verified archive only where its stream
        // ends: otherwise one damaged byte would pass the rest off as an empty archive, which
        // needs no signature. (After a record, the missing signature refuses the archive.)
        uint8_t next;
        if (state && state->records == 0 && typeText && !brokeOff)
            brokeOff = RingBuffer_read(source, &next, 1) >= 0 || !EndedCleanly(source);
        if (state)
            state->pending.clear();
        if (brokeOff)
            return FailExtraction(targetFolder, "The archive ended inside a record.");
        return Result::Ok();
    }
    if (state)
        state->records += 1;

    bool signatureRecord = false;
    if (IsSpecialBlockPath(path)) {
        LogMessage("[Unarchiver] Found special block %s\n", PrintableText(path).c_str());
        signatureRecord = IsSignatureBlockPath(path);
    }

    long type = LeadingNumber(typeText);
    std::string relativeName = path;
    for (char& c : relativeName)
        if (c == '/' || c == '\\')
            c = platform::kPathSep;
    LogMessage("[Unarchiver] Extracting %s (::%ld from %s)\n",
               PrintableText(relativeName.c_str()).c_str(), type, PrintableText(typeText).c_str());

    std::string targetPath = targetFolder;
    AppendPath(targetPath, relativeName.c_str());
    std::string displayName = relativeName;
    std::string unpackedPath = targetPath;
    if (type == kRecordPack200) {
        targetPath += kPack200Suffix;
        displayName += kPack200Suffix;
    }

    if (!IsSafeRecordPath(path)) {
        LogMessage(
            "\t[Unarchiver] The path %s leads outside the target folder or names a device.\n",
            PrintableText(path).c_str());
        return RefuseTargetFile(targetFolder);
    }

    // Parent folders, outermost first.
    std::string base = targetFolder;
    for (char& c : base)
        if (c == platform::kOtherSep)
            c = platform::kPathSep;
    if (!base.empty() && base.back() != platform::kPathSep)
        base += platform::kPathSep;
    // A level that cannot be made (a file of that name, a link put there) stops the extraction:
    // the files below it would otherwise land wherever the link points.
    // (An empty component, "a//b", names the level before it again: nothing to make.)
    for (size_t i = 0; i < relativeName.size(); ++i)
        if (relativeName[i] == platform::kPathSep && i > 0 &&
            relativeName[i - 1] != platform::kPathSep &&
            EnsureFolder(base + relativeName.substr(0, i)) != 0)
            return RefuseTargetFile(targetFolder);

    if (type == kRecordFolder) {
        if (EnsureFolder(targetPath) != 0)
            return RefuseTargetFile(targetFolder);
        LogMessage("\t[Unarchiver] Created folder %s\n", displayName.c_str());
        HashPendingFields(state);
        *more = true;
        return Result::Ok();
    }

    const char* lengthText =
        ReadHeaderField(source, kLengthFieldMax, kFieldLength, state, &lengthHolder);
    if (!lengthText)
        return FailExtraction(targetFolder, "The archive ended inside a record.");
    int32_t length = LeadingNumber(lengthText);
    if (length == 0) {
        LogMessage("\t[Unarchiver] Skipping empty file %s\n", displayName.c_str());
        HashPendingFields(state);
        *more = true;
        return Result::Ok();
    }

    if (signatureRecord) {
        // Neither the record's header nor its body is covered by the signature.
        Field signatureLength =
            RingBuffer_readUntil(source, kSignatureLengthFieldMax, kFieldSignatureLength);
        Field signatureHex =
            RingBuffer_readUntil(source, kSignatureHexFieldMax, kFieldSignatureHex);
        if (state) {
            state->pending.clear();
            state->signatureRead = true;
            state->signatureLengthPresent = signatureLength != nullptr;
            state->signatureLength = signatureLength ? LeadingNumber(signatureLength.get()) : -1;
            state->signatureHex = std::move(signatureHex);
        }
        return Result::Ok();
    }

    if (length < 0)
        return FailExtraction(targetFolder, "A record has a negative length.");
    HashPendingFields(state);
    uint8_t* buffer = state ? state->copyBuffer.get() : SharedCopyBuffer();

    if (EndsWith(targetPath, kNestedArchiveSuffix)) {
        BV_RETURN_IF_FAILED(ExtractNested(source, targetFolder, length, buffer, state,
                                          (state ? state->depth : 0) + 1));
        *more = true;
        return Result::Ok();
    }

    BV_RETURN_IF_FAILED(
        ExtractToFile(source, targetFolder, targetPath, displayName, length, buffer, state));
    if (type == kRecordPack200)
        BV_RETURN_IF_FAILED(Unpack200(targetPath, unpackedPath, displayName));
    *more = true;
    return Result::Ok();
}

Result Unarchiver_extractNext(RingBuffer* source, const std::string& targetFolder, bool* more) {
    return Unarchiver_extractRecord(source, targetFolder, nullptr, more);
}

Result Unarchiver_extractArchive(RingBuffer* source, const std::string& targetFolder, int depth) {
    LogMessage("[Unarchiver] [START] Extracting archive %s\n", targetFolder.c_str());
    fflush(stdout);
    RegisterArchiveHashes();
    std::unique_ptr<ExtractionState> state = ExtractionState_create(depth, source->capacity);

    for (bool more = true; more;)
        BV_RETURN_IF_FAILED(Unarchiver_extractRecord(source, targetFolder, state.get(), &more));

    if (state->signatureRead && state->signatureLengthPresent) {
        // Without a loaded key this cannot verify and fails like a bad signature.
        BV_RETURN_IF_FAILED(VerifyArchiveSignature(
            &state->hash, state->signatureHex ? state->signatureHex.get() : "", targetFolder));
    } else if (SignatureKeyLoaded() && state->records > 0) {
        return RejectUnsignedArchive(targetFolder);
    }
    LogMessage("[Unarchiver] [END] Extracting archive %s\n", targetFolder.c_str());
    return Result::Ok();
}

void SetUnarchiverUnpack200Path(const std::string& path) {
    // The flag belongs to the program at the path: another program has not been switched yet.
    if (path != g_unpack200Path)
        g_unpack200Switched = false;
    g_unpack200Path = path;
}

const std::string& UnarchiverUnpack200Path() {
    return g_unpack200Path;
}
