// The decoding stage of a pipeline: compressed bytes (.lzma or .xz) from one ring buffer become
// the decoded archive stream in another, chunk by chunk.
#pragma once

#include <lzma.h>

#include <cstdint>

#include "ring_buffer.h"

// Size of the stage's input and output chunks.
constexpr int kLzmaChunk = 51200;

// Most memory the decoder may use. The dictionary size in a stream's header is not covered by
// the archive's signature, so without a limit an unverified header decides the allocation.
constexpr uint64_t kLzmaMemoryLimit = 256ull << 20;

// An .xz stream is decoded on one thread per processor, at most this many: blocks beyond what
// a few threads keep busy only hold memory.
constexpr int kLzmaMaxThreads = 4;

// Memory at which the .xz decoder stops starting blocks on further threads and, for a block that
// alone needs more, decodes it on the stage's own thread. Each threaded block holds its
// dictionary, its compressed input and its whole decoded output, so this caps the decoder's
// share of a run's peak memory.
constexpr uint64_t kLzmaThreadingMemoryLimit = 64ull << 20;

// Threads the .xz decoder uses on this machine: the processors, from 1 to kLzmaMaxThreads.
int LzmaDecoderThreads();

// Starts `stream`'s decoder for a stream that begins with the byte `first`. .xz goes to the
// threaded decoder on LzmaDecoderThreads() threads within kLzmaThreadingMemoryLimit (it decodes a
// block on the caller's thread when the block does not state its sizes or needs more than that);
// anything else to the automatic decoder, which reads .lzma and refuses what it does not know.
// Both stop at kLzmaMemoryLimit.
lzma_ret StartLzmaDecoder(lzma_stream* stream, uint8_t first);

// Decodes `input` into `output` until the compressed stream ends, `input` ends (closed and
// drained) or the data is corrupt. An .xz stream whose blocks state their sizes (as the maker's
// tool and `xz -T` write them) is decoded on LzmaDecoderThreads() threads within
// kLzmaThreadingMemoryLimit; .lzma and other .xz streams on the calling thread. 0 when the
// compressed stream ended (or no byte ever came); 1 on a decoder error (reported on standard error
// only; a stream that needs more memory than kLzmaMemoryLimit is also logged) and when the input
// ended inside the compressed stream. Closes `output` on every exit, with RingBuffer_closeWithError
// when the result is 1; never closes `input` and never reads past the end of the compressed stream.
int DecodeLzmaStage(RingBuffer* input, RingBuffer* output);
