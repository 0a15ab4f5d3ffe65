// The decoding and extracting stages of the archive pipelines, and the pipeline that extracts a
// compressed archive written into a caller's ring buffer (nested archives, extract tests).
#pragma once

#include <string>

#include "ring_buffer.h"
#include "scoped.h"
#include "stages.h"
#include "unarchiver.h"

// Capacity of the buffer between the UnLZMAer and the UnArchiver of Streamer_extractFromBuffer.
constexpr int kExtractBufferCapacity = 102400;
// Capacity of the buffer that carries an archive file's bytes into Streamer_extractFile's stages.
constexpr int kFileExtractBuffer = 1048576;

// Stage procedures taking a DecodeArgs: the UnLZMAer decodes `input` into `output` (and closes
// `output`); the UnArchiver extracts and verifies the archive read from `output` into
// `targetFolder`, leaving its outcome in the record's `result`. Both log their start and end
// lines and return 0.
unsigned UnLZMAerStage(void* decodeArgs);
unsigned UnArchiverStage(void* decodeArgs);

// Starts an UnLZMAer reading `input` and an UnArchiver extracting into `targetFolder`, with a
// buffer (label 5) between them, and returns at once with both thread handles set (a slot is
// null when its thread could not start). The caller writes the compressed archive into `input`
// and waits for `unArchiver`; closing `input` is optional when the archive is complete.
// So that a feeder never waits on stages that have stopped reading, the UnLZMAer closes `input`
// when it ends and the UnArchiver closes its own input when it ends. `input` must stay alive
// until both threads have ended (Streamer_finishExtraction waits for both), and so must
// `setup`, with which the archive is verified and unpacked. `depth` counts the archives the
// extracted one is nested in.
PipelineThreads Streamer_extractFromBuffer(RingBuffer* input, const std::string& targetFolder,
                                           const ExtractionSetup& setup, int depth = 0);

// Extracts the compressed archive in the rest of `file` into `targetFolder`: a FileReader on the
// file, a 1048576-byte buffer (label 5) into Streamer_extractFromBuffer, every byte copied, then
// the buffer closed, so that an archive cut short ends the extraction (which then fails) instead
// of leaving the decoder waiting for more. Returns the extraction's outcome once both stages have
// ended (a failure has been logged and `targetFolder` deleted); takes `file`.
Result Streamer_extractFile(platform::FileOwner file, const std::string& targetFolder,
                            const ExtractionSetup& setup);

// Waits for the UnArchiver and then the UnLZMAer of `threads` and releases their handles.
// Returns the UnArchiver's outcome (kOk when it never started).
Result Streamer_finishExtraction(PipelineThreads* threads);
