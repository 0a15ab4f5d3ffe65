#include "mixed_hash.h"

#include <cstring>

#include "keccak.h"
#include "platform.h"
#include "scoped.h"
#include "sha256.h"

namespace {

// Both hashes keep their state inside libtomcrypt's hash_state union, so that the descriptors
// work with every libtomcrypt routine that takes a hash index (PSS, MGF1, hash_memory).
struct MixedState {
    Sha256State sha256;
    KeccakState keccak;
};
static_assert(sizeof(MixedState) <= sizeof(hash_state), "mixed state must fit into hash_state");
static_assert(sizeof(KeccakState) <= sizeof(hash_state), "Keccak state must fit into hash_state");

MixedState* Mixed(hash_state* md) {
    return reinterpret_cast<MixedState*>(md);
}
KeccakState* Keccak(hash_state* md) {
    return reinterpret_cast<KeccakState*>(md);
}

int KeccakInit(hash_state* md) {
    if (md == nullptr)
        return CRYPT_INVALID_ARG;
    Keccak256_init(Keccak(md));
    return CRYPT_OK;
}

int KeccakProcess(hash_state* md, const unsigned char* in, unsigned long inlen) {
    if (md == nullptr || (in == nullptr && inlen != 0))
        return CRYPT_INVALID_ARG;
    Keccak256_update(Keccak(md), in, inlen);
    return CRYPT_OK;
}

int KeccakDone(hash_state* md, unsigned char* out) {
    if (md == nullptr || out == nullptr)
        return CRYPT_INVALID_ARG;
    Keccak256_finish(Keccak(md), out);
    return CRYPT_OK;
}

int MixedInit(hash_state* md) {
    if (md == nullptr)
        return CRYPT_INVALID_ARG;
    Sha256_init(&Mixed(md)->sha256);
    Keccak256_init(&Mixed(md)->keccak);
    return CRYPT_OK;
}

int MixedProcess(hash_state* md, const unsigned char* in, unsigned long inlen) {
    if (md == nullptr || (in == nullptr && inlen != 0))
        return CRYPT_INVALID_ARG;
    Sha256_update(&Mixed(md)->sha256, in, inlen);
    Keccak256_update(&Mixed(md)->keccak, in, inlen);
    return CRYPT_OK;
}

int MixedDone(hash_state* md, unsigned char* out) {
    if (md == nullptr || out == nullptr)
        return CRYPT_INVALID_ARG;
    Sha256_finish(&Mixed(md)->sha256, out);
    Keccak256_finish(&Mixed(md)->keccak, out + kSha256DigestSize);
    return CRYPT_OK;
}

// Known answers for the empty message and "abc".
const uint8_t kSha256Abc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
const uint8_t kKeccakEmpty[32] = {0xc5, 0xd2, 0x46, 0x01, 0x86, 0xf7, 0x23, 0x3c, 0x92, 0x7e, 0x7d,
                                  0xb2, 0xdc, 0xc7, 0x03, 0xc0, 0xe5, 0x00, 0xb6, 0x53, 0xca, 0x82,
                                  0x27, 0x3b, 0x7b, 0xfa, 0xd8, 0x04, 0x5d, 0x85, 0xa4, 0x70};
const uint8_t kKeccakAbc[32] = {0x4e, 0x03, 0x65, 0x7a, 0xea, 0x45, 0xa9, 0x4f, 0xc7, 0xd4, 0x7b,
                                0xa8, 0x26, 0xc8, 0xd6, 0x67, 0xc0, 0xd1, 0xe6, 0xe3, 0x3a, 0x64,
                                0xa0, 0x36, 0xec, 0x44, 0xf5, 0x8f, 0xa1, 0x2d, 0x6c, 0x45};

int KeccakSelfTest() {
    uint8_t out[32];
    Keccak256("", 0, out);
    if (memcmp(out, kKeccakEmpty, 32) != 0)
        return CRYPT_FAIL_TESTVECTOR;
    Keccak256("abc", 3, out);
    if (memcmp(out, kKeccakAbc, 32) != 0)
        return CRYPT_FAIL_TESTVECTOR;
    return CRYPT_OK;
}

int MixedSelfTest() {
    uint8_t out[kMixedDigestSize];
    MixedDigest("abc", 3, out);
    if (memcmp(out, kSha256Abc, 32) != 0 || memcmp(out + 32, kKeccakAbc, 32) != 0)
        return CRYPT_FAIL_TESTVECTOR;
    return KeccakSelfTest();
}

}  // namespace

// Fields: name, ID, digest size, block size, OID and its length, init, process, done, self-test,
// HMAC accelerator.
// clang-format off
const struct ltc_hash_descriptor mixed_desc = {
    "mixed", 20, kMixedDigestSize, 64, {1, 3, 14, 3, 2, 52}, 6,
    MixedInit, MixedProcess, MixedDone, MixedSelfTest, nullptr,
};

const struct ltc_hash_descriptor keccak256_desc = {
    "sha3_256", 21, kKeccak256DigestSize, 64, {1, 3, 14, 3, 2, 53}, 6,
    KeccakInit, KeccakProcess, KeccakDone, KeccakSelfTest, nullptr,
};
// clang-format on

int RegisterArchiveHashes() {
    // register_hash has no lock of its own in every build of libtomcrypt; nested extractions
    // register from their own threads. The lock is never destroyed, so no thread outlives it.
    static platform::Lock* const lock = platform::LockCreate();
    platform::LockGuard hold(lock);
    int mixed = register_hash(&mixed_desc);
    if (register_hash(&sha256_desc) < 0 || register_hash(&keccak256_desc) < 0)
        return -1;
    return mixed;
}

void Keccak256(const void* data, size_t length, uint8_t out[32]) {
    KeccakState state;
    Keccak256_init(&state);
    Keccak256_update(&state, data, length);
    Keccak256_finish(&state, out);
}

void MixedDigest(const void* data, size_t length, uint8_t out[kMixedDigestSize]) {
    MixedHash hash;
    MixedHash_init(&hash);
    MixedHash_update(&hash, data, length);
    MixedHash_finish(&hash, out);
}

int MixedHash_init(MixedHash* hash) {
    return MixedInit(&hash->state);
}

int MixedHash_update(MixedHash* hash, const void* data, size_t length) {
    // Both halves take size_t, so no cut into unsigned long pieces (32 bits on Windows) here.
    if (data == nullptr && length != 0)
        return CRYPT_INVALID_ARG;
    Sha256_update(&Mixed(&hash->state)->sha256, data, length);
    Keccak256_update(&Mixed(&hash->state)->keccak, data, length);
    return CRYPT_OK;
}

int MixedHash_finish(MixedHash* hash, uint8_t out[kMixedDigestSize]) {
    return MixedDone(&hash->state, out);
}
