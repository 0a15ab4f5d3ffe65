/*
 * Runs SHA-256 by passing each step to nettle, whose context lives directly in the caller's opaque
 * bytes, so init must precede update and finish.
 */
#include "sha256.h"

#include <nettle/sha2.h>

#include <type_traits>

namespace {

// A nettle context larger than the 128 opaque bytes stops the build here instead of overrunning
// the caller's state.
static_assert(sizeof(sha256_ctx) <= sizeof(Sha256State::opaque), "nettle's context must fit");
static_assert(alignof(sha256_ctx) <= alignof(Sha256State), "nettle's context must be aligned");
static_assert(std::is_trivially_copyable<sha256_ctx>::value, "the context is copied as bytes");

sha256_ctx* Context(Sha256State* state) {
    return reinterpret_cast<sha256_ctx*>(state->opaque);
}

}  // namespace

void Sha256_init(Sha256State* state) {
    sha256_init(Context(state));
}

void Sha256_update(Sha256State* state, const void* data, size_t length) {
    sha256_update(Context(state), length, static_cast<const uint8_t*>(data));
}

void Sha256_finish(Sha256State* state, uint8_t out[kSha256DigestSize]) {
    // Requesting all 32 bytes yields the full digest; a smaller length would truncate it.
    sha256_digest(Context(state), kSha256DigestSize, out);
}
