// The params block as the launcher reads it after its marker: count, name/value pairs, the
// dynamic properties acted on (URL, flags, Base64 splash image, JRE name, app ID) and the
// property list.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "ring_buffer.h"
#include "wrapper_tail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RewindLog();
    // Room for the whole input: a field too long for it ends the area here as one too long for
    // the reader's buffer does in the launcher (inputs are far below that buffer's size).
    int32_t capacity = static_cast<int32_t>(size) + 1;
    std::unique_ptr<RingBuffer> source = RingBuffer_create(3, capacity);
    RingBuffer_write(source.get(), data, static_cast<int>(size));
    RingBuffer_close(source.get());
    WrapperSettings settings;
    (void)ReadParamsFromSource(source.get(), static_cast<int64_t>(size), false, &settings);
    return 0;
}
