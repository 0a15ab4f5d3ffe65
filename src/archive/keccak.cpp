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

// One round reads the 25 lanes s<x><y> and writes d<x><y> (lane (x, y) of two sets). Theta's column
// parities first; then each output row y takes five lanes along the pi walk, each with its
// column's theta term and its rho rotation, and chi mixes them. Every lane is a named local, so
// the state stays in registers through the 24 rounds whatever the compiler's unrolling limits.
#define BV_KECCAK_CHI_ROW(d, y, v0, v1, v2, v3, v4) \
    b0 = v0;                                        \
    b1 = v1;                                        \
    b2 = v2;                                        \
    b3 = v3;                                        \
    b4 = v4;                                        \
    d##0##y = b0 ^ (~b1 & b2);                      \
    d##1##y = b1 ^ (~b2 & b3);                      \
    d##2##y = b2 ^ (~b3 & b4);                      \
    d##3##y = b3 ^ (~b4 & b0);                      \
    d##4##y = b4 ^ (~b0 & b1);

#define BV_KECCAK_ROUND(s, d, rc)                                                             \
    c0 = s##00 ^ s##01 ^ s##02 ^ s##03 ^ s##04;                                               \
    c1 = s##10 ^ s##11 ^ s##12 ^ s##13 ^ s##14;                                               \
    c2 = s##20 ^ s##21 ^ s##22 ^ s##23 ^ s##24;                                               \
    c3 = s##30 ^ s##31 ^ s##32 ^ s##33 ^ s##34;                                               \
    c4 = s##40 ^ s##41 ^ s##42 ^ s##43 ^ s##44;                                               \
    t0 = c4 ^ Rotl(c1, 1);                                                                    \
    t1 = c0 ^ Rotl(c2, 1);                                                                    \
    t2 = c1 ^ Rotl(c3, 1);                                                                    \
    t3 = c2 ^ Rotl(c4, 1);                                                                    \
    t4 = c3 ^ Rotl(c0, 1);                                                                    \
    BV_KECCAK_CHI_ROW(d, 0, s##00 ^ t0, Rotl(s##11 ^ t1, 44), Rotl(s##22 ^ t2, 43),           \
                      Rotl(s##33 ^ t3, 21), Rotl(s##44 ^ t4, 14))                             \
    d##00 ^= (rc);                                                                            \
    BV_KECCAK_CHI_ROW(d, 1, Rotl(s##30 ^ t3, 28), Rotl(s##41 ^ t4, 20), Rotl(s##02 ^ t0, 3),  \
                      Rotl(s##13 ^ t1, 45), Rotl(s##24 ^ t2, 61))                             \
    BV_KECCAK_CHI_ROW(d, 2, Rotl(s##10 ^ t1, 1), Rotl(s##21 ^ t2, 6), Rotl(s##32 ^ t3, 25),   \
                      Rotl(s##43 ^ t4, 8), Rotl(s##04 ^ t0, 18))                              \
    BV_KECCAK_CHI_ROW(d, 3, Rotl(s##40 ^ t4, 27), Rotl(s##01 ^ t0, 36), Rotl(s##12 ^ t1, 10), \
                      Rotl(s##23 ^ t2, 15), Rotl(s##34 ^ t3, 56))                             \
    BV_KECCAK_CHI_ROW(d, 4, Rotl(s##20 ^ t2, 62), Rotl(s##31 ^ t3, 55), Rotl(s##42 ^ t4, 39), \
                      Rotl(s##03 ^ t0, 41), Rotl(s##14 ^ t1, 2))

namespace {

// Absorbs `blocks` whole blocks from `in` (XOR into the first 17 lanes, then the permutation), or
// with `in` null runs the bare permutation once. The state stays in registers from one block to
// the next; only the ends load and store it.
// clang-format off
void AbsorbBlocks(uint64_t lanes[25], const uint8_t* in, size_t blocks) {
    // Lane (x, y) is lanes[x + 5 * y].
    uint64_t a00 = lanes[0],  a10 = lanes[1],  a20 = lanes[2],  a30 = lanes[3],  a40 = lanes[4];
    uint64_t a01 = lanes[5],  a11 = lanes[6],  a21 = lanes[7],  a31 = lanes[8],  a41 = lanes[9];
    uint64_t a02 = lanes[10], a12 = lanes[11], a22 = lanes[12], a32 = lanes[13], a42 = lanes[14];
    uint64_t a03 = lanes[15], a13 = lanes[16], a23 = lanes[17], a33 = lanes[18], a43 = lanes[19];
    uint64_t a04 = lanes[20], a14 = lanes[21], a24 = lanes[22], a34 = lanes[23], a44 = lanes[24];
    uint64_t e00, e10, e20, e30, e40, e01, e11, e21, e31, e41, e02, e12, e22, e32, e42;
    uint64_t e03, e13, e23, e33, e43, e04, e14, e24, e34, e44;
    uint64_t b0, b1, b2, b3, b4, c0, c1, c2, c3, c4, t0, t1, t2, t3, t4;
    for (size_t block = 0; block < blocks; ++block) {
        if (in != nullptr) {
            a00 ^= LoadLe64(in);       a10 ^= LoadLe64(in + 8);   a20 ^= LoadLe64(in + 16);
            a30 ^= LoadLe64(in + 24);  a40 ^= LoadLe64(in + 32);  a01 ^= LoadLe64(in + 40);
            a11 ^= LoadLe64(in + 48);  a21 ^= LoadLe64(in + 56);  a31 ^= LoadLe64(in + 64);
            a41 ^= LoadLe64(in + 72);  a02 ^= LoadLe64(in + 80);  a12 ^= LoadLe64(in + 88);
            a22 ^= LoadLe64(in + 96);  a32 ^= LoadLe64(in + 104); a42 ^= LoadLe64(in + 112);
            a03 ^= LoadLe64(in + 120); a13 ^= LoadLe64(in + 128);
            in += kKeccak256Rate;
        }
        // Two rounds per pass, from a.. to e.. and back, so no round copies the state.
        for (int round = 0; round < 24; round += 2) {
            BV_KECCAK_ROUND(a, e, kRoundConstants[round])
            BV_KECCAK_ROUND(e, a, kRoundConstants[round + 1])
        }
    }
    lanes[0] = a00;  lanes[1] = a10;  lanes[2] = a20;  lanes[3] = a30;  lanes[4] = a40;
    lanes[5] = a01;  lanes[6] = a11;  lanes[7] = a21;  lanes[8] = a31;  lanes[9] = a41;
    lanes[10] = a02; lanes[11] = a12; lanes[12] = a22; lanes[13] = a32; lanes[14] = a42;
    lanes[15] = a03; lanes[16] = a13; lanes[17] = a23; lanes[18] = a33; lanes[19] = a43;
    lanes[20] = a04; lanes[21] = a14; lanes[22] = a24; lanes[23] = a34; lanes[24] = a44;
}
// clang-format on

}  // namespace

#undef BV_KECCAK_ROUND
#undef BV_KECCAK_CHI_ROW

void KeccakF1600(uint64_t lanes[25]) {
    AbsorbBlocks(lanes, nullptr, 1);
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
    const size_t blocks = length / kKeccak256Rate;
    if (blocks > 0) {
        AbsorbBlocks(state->lanes, in, blocks);
        in += blocks * kKeccak256Rate;
        length -= blocks * kKeccak256Rate;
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
