#include "unarchiver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive_format.h"
#include "fs.h"
#include "log.h"
#include "pipeline.h"
#include "scoped.h"
#include "signature.h"
#include "spawner.h"
#include "subsystem.h"
#include "text.h"
#include "unarchiver_internal.h"

namespace {

// The unpack200 program whose subsystem was last switched: each program is switched once,
// before its first use.
platform::Lock* SwitchedProgramLock() {
    static platform::Lock* lock = platform::LockCreate();
    return lock;
}
std::string g_switchedProgram;  // guarded by SwitchedProgramLock()

// Switches `program` to the console-less subsystem unless that was done already. Fails (logged)
// when it cannot be switched.
Result SwitchOnce(const std::string& program) {
    {
        platform::LockGuard hold(SwitchedProgramLock());
        if (g_switchedProgram == program)
            return Result::Ok();
        g_switchedProgram = program;
    }
    return FixWindowsSubsystem(program);
}

const char* const kAsteriskLine =
    "***********************************************************************\n";

// The copy buffer of unverified single-record extractions, made on first use.
uint8_t* SharedCopyBuffer() {
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[kUnarchiverCopyBuffer]);
    return buffer.get();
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

Result Unpack200(const std::string& program, const std::string& packedPath,
                 const std::string& unpackedPath, const std::string& displayName) {
    LogMessage("\t[Unarchiver] Requires unpacking200...\n");
    if (program.empty()) {
        // No runtime yet, so nothing can unpack it; the packed file stays for a later look.
        LogMessage("\t[Unarchiver] ERROR: no unpack200 program is known; cannot unpack %s\n",
                   displayName.c_str());
        return Result::Ok();
    }
    // A program that cannot be switched (logged) ends the run: its console would show.
    BV_RETURN_IF_FAILED(SwitchOnce(program));
    if (!FileExists(program))
        LogMessage("\t[Unarchiver] ERROR: unpack200 executable (%s) does not exist!\n",
                   program.c_str());
    SpawnerPtr spawner = CreateSpawner();
    SetExecutable(spawner.get(), program.c_str());
    AppendArgument(spawner.get(), packedPath.c_str());
    AppendArgument(spawner.get(), unpackedPath.c_str());
    runSpawnerAndWait(spawner.get());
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

std::unique_ptr<ExtractionState> ExtractionState_create(const ExtractionSetup& setup, int depth,
                                                        int sourceCapacity) {
    std::unique_ptr<ExtractionState> state(new ExtractionState);
    MixedHash_init(&state->hash);
    ArchiveRecords_init(&state->records, &state->hash, true, depth);
    state->copyBufferSize = sourceCapacity > 0 && sourceCapacity < kUnarchiverCopyBuffer
                                ? sourceCapacity
                                : kUnarchiverCopyBuffer;
    state->copyBuffer.reset(new uint8_t[state->copyBufferSize]);
    state->depth = depth;
    state->setup = &setup;
    return state;
}

namespace {

// What the extraction of one record does with what the parser reports: folders and files in the
// target folder, nested archives through a pipeline of their own, pack200 files through the
// runtime's program. A handler that fails records the failure and stops the parse.
class RecordExtractor {
public:
    RecordExtractor(const std::string& targetFolder, const ExtractionSetup& setup, int depth)
        : targetFolder_(targetFolder), setup_(setup), depth_(depth) {}

    Result failure() const { return failure_; }
    bool fileOpen() const { return file_ != nullptr; }
    bool nestedOpen() const { return nested_ != nullptr; }

    bool onPath(const ArchiveRecord& r) {
        const char* path = r.path.c_str();
        if (IsSpecialBlockPath(path))
            LogMessage("[Unarchiver] Found special block %s\n", PrintableText(path).c_str());
        std::string relativeName = r.path;
        for (char& c : relativeName)
            if (c == '/' || c == '\\')
                c = platform::kPathSep;
        LogMessage("[Unarchiver] Extracting %s (::%ld from %s)\n",
                   PrintableText(relativeName.c_str()).c_str(), r.type,
                   PrintableText(r.typeText.c_str()).c_str());

        targetPath_ = targetFolder_;
        AppendPath(targetPath_, relativeName.c_str());
        displayName_ = relativeName;
        unpackedPath_ = targetPath_;
        if (r.type == kRecordPack200) {
            targetPath_ += kPack200Suffix;
            displayName_ += kPack200Suffix;
        }

        if (r.refusal == RecordRefusal::kUnsafePath) {
            LogMessage(
                "\t[Unarchiver] The path %s leads outside the target folder or names a device.\n",
                PrintableText(path).c_str());
            return Fail(RefuseTargetFile(targetFolder_));
        }

        // Parent folders, outermost first.
        std::string base = targetFolder_;
        for (char& c : base)
            if (c == platform::kOtherSep)
                c = platform::kPathSep;
        if (!base.empty() && base.back() != platform::kPathSep)
            base += platform::kPathSep;
        // A level that cannot be made (a file of that name, a link put there) stops the
        // extraction: the files below it would otherwise land wherever the link points.
        // (An empty component, "a//b", names the level before it again: nothing to make.)
        for (size_t i = 0; i < relativeName.size(); ++i)
            if (relativeName[i] == platform::kPathSep && i > 0 &&
                relativeName[i - 1] != platform::kPathSep &&
                EnsureFolder(base + relativeName.substr(0, i)) != 0)
                return Fail(RefuseTargetFile(targetFolder_));

        if (r.type == kRecordFolder) {
            if (EnsureFolder(targetPath_) != 0)
                return Fail(RefuseTargetFile(targetFolder_));
            LogMessage("\t[Unarchiver] Created folder %s\n", displayName_.c_str());
        }
        return true;
    }

    bool onStart(const ArchiveRecord& r) {
        if (r.type == kRecordFolder)
            return true;
        if (r.length == 0) {
            LogMessage("\t[Unarchiver] Skipping empty file %s\n", displayName_.c_str());
            return true;
        }
        if (r.refusal == RecordRefusal::kNegativeLength)
            return Fail(FailExtraction(targetFolder_, "A record has a negative length."));
        length_ = r.length;
        pack200_ = r.type == kRecordPack200;
        if (r.nestedArchive) {
            LogMessage("\t[Unarchiver] .p2.l2 detected. Performing in sync unarchive.\n");
            if (r.refusal == RecordRefusal::kNestedTooDeeply)
                return Fail(FailExtraction(targetFolder_, "Archives are nested too deeply."));
            nested_ = RingBuffer_create(5, kNestedArchiveBuffer);
            threads_ = Streamer_extractFromBuffer(nested_.get(), targetFolder_, setup_, depth_ + 1);
            delivering_ = true;
            return true;
        }
        // Never through a link that something else placed in the folder being filled.
        file_.reset(platform::CreateFileNoFollow(targetPath_.c_str(), false));
        LogMessage("\t[Unarchiver] Extracting to file %s (length:%lld)\n", displayName_.c_str(),
                   static_cast<long long>(r.length));
        if (!file_)
            return Fail(RefuseTargetFile(targetFolder_));
        writeFailed_ = false;
        return true;
    }

    bool onContent(const uint8_t* bytes, size_t n) {
        if (nested_) {
            // Once the nested decoder has stopped (it closes its input), the rest of the record
            // is still read, so the outer stream stays in step, but goes nowhere.
            if (delivering_ && RingBuffer_write(nested_.get(), bytes, static_cast<int>(n)) < 0)
                delivering_ = false;
        } else if (file_ && !writeFailed_ && fwrite(bytes, 1, n, file_.get()) != n) {
            writeFailed_ = true;
        }
        return true;
    }

    bool onEnd(const ArchiveRecord&) {
        if (nested_)
            return FinishNested(true);
        if (file_)
            return FinishFile(true);
        return true;
    }

    // The record's content ended early, or it stopped: a file is closed, a nested pipeline is
    // told of the broken stream and waited for.
    bool FinishFile(bool complete) {
        bool failed = writeFailed_;
        if (fflush(file_.get()) != 0)
            failed = true;
        if (platform::CloseFile(file_) != 0)
            failed = true;
        // A file that silently misses bytes (a full disk) would pass verification, which covers
        // the stream and not the disk: fail like a file that cannot be opened.
        if (failed) {
            std::string reason = "Unable to write file " + displayName_ + ".";
            return Fail(FailExtraction(targetFolder_, reason.c_str()));
        }
        if (!complete)
            return Fail(FailExtraction(targetFolder_, "The archive ended inside a record."));
        LogMessage("[Unarchiver] Extracted %s length:%lld\n", displayName_.c_str(),
                   static_cast<long long>(length_));
        if (pack200_)
            return Fail(Unpack200(setup_.unpack200, targetPath_, unpackedPath_, displayName_));
        return true;
    }

    bool FinishNested(bool complete) {
        // The record's bytes are all there (or the source ended early): tell the nested
        // pipeline, which would otherwise wait for more whenever the record was shorter than its
        // stream. A record cut short is a broken nested stream, not a short one.
        if (complete)
            RingBuffer_close(nested_.get());
        else
            RingBuffer_closeWithError(nested_.get());
        const Result nested = Streamer_finishExtraction(&threads_);
        nested_.reset();
        // A nested archive that failed has logged and removed the target already.
        if (!nested.ok())
            return Fail(nested);
        if (!complete)
            return Fail(FailExtraction(targetFolder_, "The archive ended inside a record."));
        LogMessage("\t[Unarchiver] .p2.l2 in sync unarchive complete.\n");
        return true;
    }

private:
    bool Fail(Result result) {
        failure_ = result;
        return result.ok();
    }

    const std::string& targetFolder_;
    const ExtractionSetup& setup_;
    const int depth_;
    Result failure_;
    std::string targetPath_, displayName_, unpackedPath_;
    int64_t length_ = 0;
    bool pack200_ = false;
    platform::FileOwner file_;
    bool writeFailed_ = false;
    std::unique_ptr<RingBuffer> nested_;
    PipelineThreads threads_;
    bool delivering_ = false;
};

}  // namespace

namespace {

Result ExtractRecord(RingBuffer* source, const std::string& targetFolder,
                     const ExtractionSetup& setup, ExtractionState* state, bool* more) {
    bool ignored = false;
    if (!more)
        more = &ignored;
    *more = false;
    // Without a state the record is neither covered nor verified (the wrapper tail's records).
    ArchiveRecords single;
    if (!state)
        ArchiveRecords_init(&single, nullptr, false, 0);
    ArchiveRecords& records = state ? state->records : single;
    if (records.end != RecordsEnd::kRunning)
        return Result::Ok();

    RecordExtractor extractor(targetFolder, setup, state ? state->depth : 0);
    records.events.onPath = [&](const ArchiveRecord& r) { return extractor.onPath(r); };
    records.events.onStart = [&](const ArchiveRecord& r) { return extractor.onStart(r); };
    records.events.onContent = [&](const uint8_t* b, size_t n) {
        return extractor.onContent(b, n);
    };
    records.events.onEnd = [&](const ArchiveRecord& r) { return extractor.onEnd(r); };

    uint8_t* buffer = state ? state->copyBuffer.get() : SharedCopyBuffer();
    // A read never gives more than the source's capacity: a state's buffer may be that small.
    const int chunk =
        std::min(state ? state->copyBufferSize : kUnarchiverCopyBuffer, source->capacity);
    ArchiveRecords_pullRecord(&records, source, buffer, chunk);
    // The handlers refer to this call's extractor.
    records.events = ArchiveRecordEvents();

    switch (records.end) {
        case RecordsEnd::kRunning:  // one record done
            *more = true;
            return Result::Ok();
        case RecordsEnd::kStopped:
            return extractor.failure();
        case RecordsEnd::kBrokenOff:
            // A type without its path, bytes without a NUL, an over-long field, a broken stream
            // below, or bytes after an empty first type field: the archive did not end, it
            // broke off.
            if (records.endedInHeader)
                LogMessage("[Unarchiver] WARNING. EOF encountered.\n");
            if (extractor.nestedOpen())
                extractor.FinishNested(false);
            else if (extractor.fileOpen())
                extractor.FinishFile(false);
            else
                return FailExtraction(targetFolder, "The archive ended inside a record.");
            return extractor.failure();
        case RecordsEnd::kEndMarker:
            LogMessage("[Unarchiver] WARNING. EOF encountered.\n");
            return Result::Ok();
        case RecordsEnd::kSignature:
            return Result::Ok();
    }
    return Result::Ok();
}

}  // namespace

Result Unarchiver_extractRecord(RingBuffer* source, const std::string& targetFolder,
                                ExtractionState* state, bool* more) {
    return ExtractRecord(source, targetFolder, *state->setup, state, more);
}

Result Unarchiver_extractNext(RingBuffer* source, const std::string& targetFolder,
                              const ExtractionSetup& setup, bool* more) {
    return ExtractRecord(source, targetFolder, setup, nullptr, more);
}

Result Unarchiver_extractArchive(RingBuffer* source, const std::string& targetFolder,
                                 const ExtractionSetup& setup, int depth) {
    LogMessage("[Unarchiver] [START] Extracting archive %s\n", targetFolder.c_str());
    fflush(stdout);
    RegisterArchiveHashes();
    std::unique_ptr<ExtractionState> state = ExtractionState_create(setup, depth, source->capacity);

    for (bool more = true; more;)
        BV_RETURN_IF_FAILED(Unarchiver_extractRecord(source, targetFolder, state.get(), &more));

    const ArchiveRecords& records = state->records;
    if (records.end == RecordsEnd::kSignature && records.signatureLengthPresent) {
        // Without a loaded key this cannot verify and fails like a bad signature.
        const PublicKey* key = setup.key ? setup.key->key.get() : nullptr;
        BV_RETURN_IF_FAILED(
            VerifyArchiveSignature(&state->hash, records.signatureHex.c_str(), key, targetFolder));
    } else if (setup.key && setup.key->loaded() && records.begun > 0) {
        return RejectUnsignedArchive(targetFolder);
    }
    LogMessage("[Unarchiver] [END] Extracting archive %s\n", targetFolder.c_str());
    return Result::Ok();
}
