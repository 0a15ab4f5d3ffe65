// The `mixed` digest: SHA-256 followed by Keccak-256 (the padding from before FIPS 202), and
// their libtomcrypt hash descriptors "mixed" (id 20) and "sha3_256" (id 21).
#pragma once

#include <tomcrypt.h>

#include <cstddef>
#include <cstdint>

constexpr int kMixedDigestSize = 64;

extern const struct ltc_hash_descriptor mixed_desc;
extern const struct ltc_hash_descriptor keccak256_desc;  // registered as "sha3_256"

// Registers "mixed", libtomcrypt's "sha256" and "sha3_256", in that order (idempotent). Returns
// the registry index of "mixed", or -1.
int RegisterArchiveHashes();

// One-shot helpers.
void Keccak256(const void* data, size_t length, uint8_t out[32]);
void MixedDigest(const void* data, size_t length, uint8_t out[kMixedDigestSize]);

// A running `mixed` hash.
struct MixedHash {
    hash_state state;
};
int MixedHash_init(MixedHash* hash);
int MixedHash_update(MixedHash* hash, const void* data, size_t length);
int MixedHash_finish(MixedHash* hash, uint8_t out[kMixedDigestSize]);
