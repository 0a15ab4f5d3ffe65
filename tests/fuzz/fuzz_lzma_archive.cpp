// A compressed archive as the launcher extracts one: the LZMA stage (.lzma or .xz, memory limit
// in force) on its own thread, the unarchiver reading what it decodes, and the signature checked
// against a fixed key (the seed archives are signed with it).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fs.h"
#include "fuzz_public_key.h"
#include "fuzz_support.h"
#include "lzma_stage.h"
#include "pipeline.h"
#include "ring_buffer.h"
#include "signature.h"
#include "unarchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RewindLog();
    static ArchiveKey key;
    static const bool keyLoaded = LoadSignatureKey(kFuzzPublicKeyHex, &key).ok() && key.loaded();
    (void)keyLoaded;
    static ExtractionSetup setup;
    setup.key = &key;
    static const std::string target = fuzz::ScratchFolder() + "/lzma";
    EnsureFolder(target);
    std::unique_ptr<RingBuffer> input = RingBuffer_create(1, static_cast<int32_t>(size) + 1);
    RingBuffer_write(input.get(), data, static_cast<int>(size));
    RingBuffer_close(input.get());
    std::unique_ptr<RingBuffer> between = RingBuffer_create(2, kExtractBufferCapacity);
    fuzz::StartOnWorker([&] { DecodeLzmaStage(input.get(), between.get()); });
    (void)Unarchiver_extractArchive(between.get(), target, setup, kMaxAcceptedArchiveNesting);
    // The archive may end before the decoded stream does: let the decoder finish.
    RingBuffer_close(between.get());
    fuzz::WaitForWorker();
    DeleteFolder(target);
    return 0;
}
