// The wrapper tail as the launcher reads it after its marker: the fourteen static fields, the
// version and name checks, the switches against an argument list, the static properties and the
// signature key.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "ring_buffer.h"
#include "signature.h"
#include "wrapper_tail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RewindLog();
    // Room for the whole input (see fuzz_params_block.cpp).
    int32_t capacity = static_cast<int32_t>(size) + 1;
    std::unique_ptr<RingBuffer> source = RingBuffer_create(3, capacity);
    RingBuffer_write(source.get(), data, static_cast<int>(size));
    RingBuffer_close(source.get());
    static char arg0[] = "/s", arg1[] = "/REPAIR", arg2[] = "other";
    char* arguments[] = {arg0, arg1, arg2};
    WrapperSettings settings;
    (void)ReadTailFromSource(source.get(), static_cast<int64_t>(size), 3, arguments, &settings);
    return 0;
}
