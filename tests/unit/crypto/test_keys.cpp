#include "test_keys.h"

#include <cstdio>
#include <string>

#include "platform.h"
#include "test_support.h"

namespace cryptotest {

PrivateKey* SharedKey() {
    static PrivateKeyPtr key = [] {
        std::string error;
        PrivateKeyPtr cached = LoadPrivateKeyFile(BV_SHARED_KEY_FILE, &error);
        if (cached && PrivateKeyBits(cached.get()) == kSigningKeyBits)
            return cached;
        PrivateKeyPtr made = GenerateSigningKey(kSigningKeyBits, &error);
        if (!made) {
            fprintf(stderr, "key generation failed: %s\n", error.c_str());
            return made;
        }
        StoreSharedKey(made.get());
        return made;
    }();
    return key.get();
}

void StoreSharedKey(PrivateKey* key) {
    // Write aside and rename, so that a test process running at the same time never reads half
    // a key; if the rename loses a race, the other writer's key serves as well.
    std::string temporary =
        std::string(BV_SHARED_KEY_FILE) + "." + std::to_string(platform::TimerMs()) + ".tmp";
    if (!bvtest::WriteFile(temporary, ExportPrivateKeyPem(key)))
        return;
    remove(BV_SHARED_KEY_FILE);
    if (rename(temporary.c_str(), BV_SHARED_KEY_FILE) != 0)
        remove(temporary.c_str());
}

}  // namespace cryptotest
