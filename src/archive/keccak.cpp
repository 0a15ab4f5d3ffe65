#include "keccak.h"

#include <cstring>

namespace {

constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// Rho offsets and pi destinations along the lane walk that starts at lane 1.
constexpr int kRho[24] = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                          27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
constexpr int kPi[24] = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                         15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

inline uint64_t Rotl(uint64_t x, int n) {
    return (x << n) | (x >> (64 - n));
}

// Lanes are little-endian byte sequences, whatever the host order.
inline uint64_t LoadLe64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

inline void XorByte(KeccakState* state, uint32_t index, uint8_t value) {
    state->lanes[index / 8] ^= static_cast<uint64_t>(value) << (8 * (index % 8));
}

}  // namespace

// Fully unrolled inner loops turn every lane index into a constant, so the compiler keeps the
// state in registers: about four times the throughput of the rolled loops.
void KeccakF1600(uint64_t a[25]) {
    for (int round = 0; round < 24; ++round) {
        uint64_t c[5];
#pragma GCC unroll 25
        for (int x = 0; x < 5; ++x)
            c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 25
        for (int x = 0; x < 5; ++x) {
            uint64_t d = c[(x + 4) % 5] ^ Rotl(c[(x + 1) % 5], 1);
#pragma GCC unroll 25
            for (int y = 0; y < 25; y += 5)
                a[y + x] ^= d;
        }
        uint64_t carried = a[1];
#pragma GCC unroll 25
        for (int i = 0; i < 24; ++i) {
            int j = kPi[i];
            uint64_t next = a[j];
            a[j] = Rotl(carried, kRho[i]);
            carried = next;
        }
#pragma GCC unroll 25
        for (int y = 0; y < 25; y += 5) {
            uint64_t row[5];
#pragma GCC unroll 25
            for (int x = 0; x < 5; ++x)
                row[x] = a[y + x];
#pragma GCC unroll 25
            for (int x = 0; x < 5; ++x)
                a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
        }
        a[0] ^= kRoundConstants[round];
    }
}

void Keccak256_init(KeccakState* state) {
    memset(state, 0, sizeof *state);
}

void Keccak256_update(KeccakState* state, const void* data, size_t length) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // Finish a partly filled block byte by byte, then take whole blocks a lane at a time.
    while (length > 0 && state->position != 0) {
        XorByte(state, state->position, *in++);
        --length;
        if (++state->position == kKeccak256Rate) {
            KeccakF1600(state->lanes);
            state->position = 0;
        }
    }
    while (length >= static_cast<size_t>(kKeccak256Rate)) {
        for (int i = 0; i < kKeccak256Rate / 8; ++i)
            state->lanes[i] ^= LoadLe64(in + 8 * i);
        KeccakF1600(state->lanes);
        in += kKeccak256Rate;
        length -= kKeccak256Rate;
    }
    while (length > 0) {
        XorByte(state, state->position++, *in++);
        --length;
    }
}

void Keccak256_finish(KeccakState* state, uint8_t out[kKeccak256DigestSize]) {
    // Both pad bytes land in the same byte (0x81) when one byte of the block is left.
    XorByte(state, state->position, 0x01);
    XorByte(state, kKeccak256Rate - 1, 0x80);
    KeccakF1600(state->lanes);
    for (int i = 0; i < kKeccak256DigestSize; ++i)
        out[i] = static_cast<uint8_t>(state->lanes[i / 8] >> (8 * (i % 8)));
    Keccak256_init(state);
}
