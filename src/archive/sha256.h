// SHA-256 on nettle. nettle's fat build picks its compression function when the program starts:
// the CPU's SHA extensions where they exist, plain x86_64 code elsewhere (NETTLE_FAT_OVERRIDE
// masks the choice). nettle's headers clash with libtomcrypt's (sha256_init, struct sha3_state),
// so they stay inside sha256.cpp and the state here is opaque.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kSha256DigestSize = 32;

// Plain data, so that it can live inside libtomcrypt's hash_state.
struct Sha256State {
    alignas(8) unsigned char opaque[128];
};

void Sha256_init(Sha256State* state);
void Sha256_update(Sha256State* state, const void* data, size_t length);
// Pads, writes the digest and leaves the state re-initialised.
void Sha256_finish(Sha256State* state, uint8_t out[kSha256DigestSize]);
