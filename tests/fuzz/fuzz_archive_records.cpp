// The unarchiver on a raw (decoded) archive stream: records, paths, lengths, special blocks and
// the signature record, extracted into a scratch folder and verified against no key.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fs.h"
#include "fuzz_support.h"
#include "ring_buffer.h"
#include "unarchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RewindLog();
    static const std::string target = fuzz::ScratchFolder() + "/records";
    EnsureFolder(target);
    std::unique_ptr<RingBuffer> source = RingBuffer_create(1, static_cast<int32_t>(size) + 1);
    RingBuffer_write(source.get(), data, static_cast<int>(size));
    RingBuffer_close(source.get());
    // At the deepest level a nested record is refused on this thread, so an input costs no
    // pipeline threads (the LZMA target covers nested decoding). A refusal is an outcome, not
    // a finding.
    static const ExtractionSetup noKey;
    (void)Unarchiver_extractArchive(source.get(), target, noKey, kMaxAcceptedArchiveNesting);
    DeleteFolder(target);
    return 0;
}
