// DecodeBase64 on any text, by the rules of the params block's splash image and of PEM bodies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base64.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RewindLog();
    std::string text(reinterpret_cast<const char*>(data), size);  // cut at the first NUL
    for (const Base64Rules& rules : {Base64Rules{}, Base64Rules{true, true}}) {
        DecodedBytes decoded;
        DecodeBase64(text.c_str(), text.size(), rules, &decoded);
        // Every byte claimed must be readable.
        volatile uint8_t sum = 0;
        for (int i = 0; i < decoded.size; ++i)
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(decoded.bytes[i]));
        (void)sum;
    }
    return 0;
}
