// Extracts archive streams (records of type, path, length and content) from a ring buffer into
// a folder; compressed archives nested as "*.p2.l2" records are extracted on the fly.
#pragma once

#include <string>

#include "archive_format.h"  // kMaxAcceptedArchiveNesting
#include "result.h"
#include "ring_buffer.h"
#include "signature.h"

// What a run's extractions verify and unpack with. The run owns it; it must outlive every
// extraction given it and must not change while one runs (nested archives read it from their
// own threads).
struct ExtractionSetup {
    // The wrapper's archive key; null or empty: archives need no signature, and one that
    // carries a signature cannot be verified and fails.
    const ArchiveKey* key = nullptr;
    // The unpack200 program for type 2 records; empty until a runtime exists.
    std::string unpack200;
};

struct ExtractionState;  // hash, pending header fields and signature of a verified extraction

// Extracts one record of the verified extraction `state` (ExtractionState_create), with the
// state's setup. kOk with *more true after a folder, file, skipped empty file or nested
// archive, false at end of stream or after a signature record (`more` may be null). Every
// failure on the way (a refused path, a file that cannot be created or written, a stream that
// breaks off or is malformed, archives nested more than kMaxAcceptedArchiveNesting deep, a nested
// archive that fails) is logged, deletes `targetFolder` and fails. The source is left as it is.
Result Unarchiver_extractRecord(RingBuffer* source, const std::string& targetFolder,
                                ExtractionState* state, bool* more = nullptr);
// One record without hashing or verification (the wrapper tail's file section); a nested
// archive in it is still extracted and verified with `setup`.
Result Unarchiver_extractNext(RingBuffer* source, const std::string& targetFolder,
                              const ExtractionSetup& setup, bool* more = nullptr);
// A whole compressed archive's stream, hashed and then verified; a failed verification deletes
// `targetFolder` and fails, like any failure of a record. `depth` counts the archives this one
// is nested in (0 for one read from a file or a download).
Result Unarchiver_extractArchive(RingBuffer* source, const std::string& targetFolder,
                                 const ExtractionSetup& setup, int depth = 0);
