// Keccak-256 as submitted to the SHA-3 competition: Keccak-f[1600], rate 136 bytes, padding
// pad10*1 without the domain bits that FIPS 202 later added (first pad byte 0x01, not 0x06).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kKeccak256DigestSize = 32;
constexpr int kKeccak256Rate = 136;

// The sponge state; plain data so that it can live inside libtomcrypt's hash_state.
struct KeccakState {
    uint64_t lanes[25];
    uint32_t position;  // bytes of the current block absorbed so far, 0..135
};

void Keccak256_init(KeccakState* state);
void Keccak256_update(KeccakState* state, const void* data, size_t length);
// Pads, squeezes the 32-byte digest and leaves the state re-initialised.
void Keccak256_finish(KeccakState* state, uint8_t out[kKeccak256DigestSize]);

// The bare permutation, exposed for the tests.
void KeccakF1600(uint64_t lanes[25]);
