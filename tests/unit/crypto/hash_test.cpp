// Keccak-256 (pre-FIPS padding), the `mixed` digest and their libtomcrypt descriptors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keccak.h"
#include "mixed_hash.h"

namespace {

std::string Hex(const uint8_t* data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

// Bytes 0, 1, 2, ... (mod 256), the message used for the block-boundary vectors.
std::string Counting(size_t length) {
    std::string data(length, '\0');
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>(i & 0xFF);
    return data;
}

struct KeccakCase {
    const char* name;
    std::string message;
    const char* digest;
};

// The counting-message digests come from the independent Python implementation in
// tests/e2e/pss_reference.py; 135 bytes makes the two pad bits share one byte (0x81), 136 needs
// a whole padding block, 137 and 272 cross block boundaries.
const KeccakCase kKeccakCases[] = {
    {"Empty", "", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
    {"Abc", "abc", "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
    {"Len135", Counting(135), "cbdfd9dee5faad3818d6b06f95a219fd290b0e1706f6a82e5a595b9ce9faca62"},
    {"Len136", Counting(136), "7ce759f1ab7f9ce437719970c26b0a66ff11fe3e38e17df89cf5d29c7d7f807e"},
    {"Len137", Counting(137), "ac73d4fae68b8453f764007c1a20ce95994187861f0c3227a3a8e99a73a3b1db"},
    {"Len272", Counting(272), "fdf2ec49e749960d3c8521a0219af8d03e30e2b3bf19bd16150ee0eaf133d66e"},
};

class KeccakVectors : public testing::TestWithParam<KeccakCase> {};

TEST_P(KeccakVectors, OneShotAndEveryChunkingGiveTheKnownDigest) {
    const KeccakCase& c = GetParam();
    uint8_t out[32];
    Keccak256(c.message.data(), c.message.size(), out);
    EXPECT_EQ(Hex(out, 32), c.digest);

    // The partial-block path and the whole-lane path must agree wherever the cuts fall.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{64}, size_t{135}, size_t{136}, size_t{137}}) {
        KeccakState state;
        Keccak256_init(&state);
        for (size_t at = 0; at < c.message.size(); at += chunk)
            Keccak256_update(&state, c.message.data() + at, std::min(chunk, c.message.size() - at));
        Keccak256_finish(&state, out);
        EXPECT_EQ(Hex(out, 32), c.digest) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(Known, KeccakVectors, testing::ValuesIn(kKeccakCases),
                         [](const testing::TestParamInfo<KeccakCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Keccak, FinishLeavesAFreshState) {
    KeccakState state;
    Keccak256_init(&state);
    Keccak256_update(&state, "abc", 3);
    uint8_t first[32], second[32];
    Keccak256_finish(&state, first);
    Keccak256_finish(&state, second);  // nothing absorbed since: the empty message
    EXPECT_EQ(Hex(second, 32), kKeccakCases[0].digest);
}

TEST(Keccak, FipsSha3DiffersFromPreFipsKeccak) {
    // libtomcrypt's FIPS 202 SHA3-256 pads with 0x06; our descriptor must not be that.
    hash_state md;
    uint8_t fips[32], ours[32];
    sha3_256_init(&md);
    sha3_process(&md, reinterpret_cast<const unsigned char*>("abc"), 3);
    sha3_done(&md, fips);
    EXPECT_EQ(Hex(fips, 32), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
    Keccak256("abc", 3, ours);
    EXPECT_NE(Hex(fips, 32), Hex(ours, 32));
}

TEST(MixedHash, DigestIsSha256FollowedByKeccak) {
    uint8_t out[kMixedDigestSize];
    MixedDigest("", 0, out);
    EXPECT_EQ(Hex(out, 64),
              std::string("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855") +
                  kKeccakCases[0].digest);
    MixedDigest("abc", 3, out);
    EXPECT_EQ(Hex(out, 64),
              std::string("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") +
                  kKeccakCases[1].digest);
}

TEST(MixedHash, StreamingAndRegistryRoutesAgreeWithOneShot) {
    std::string data = Counting(100000);
    uint8_t oneShot[kMixedDigestSize], streamed[kMixedDigestSize], viaRegistry[kMixedDigestSize];
    MixedDigest(data.data(), data.size(), oneShot);

    MixedHash hash;
    ASSERT_EQ(MixedHash_init(&hash), CRYPT_OK);
    for (size_t at = 0; at < data.size(); at += 997)
        ASSERT_EQ(
            MixedHash_update(&hash, data.data() + at, std::min<size_t>(997, data.size() - at)),
            CRYPT_OK);
    ASSERT_EQ(MixedHash_finish(&hash, streamed), CRYPT_OK);
    EXPECT_EQ(Hex(streamed, 64), Hex(oneShot, 64));

    // libtomcrypt drives the descriptor through its own hash_state (PSS and MGF1 do the same).
    int index = RegisterArchiveHashes();
    ASSERT_GE(index, 0);
    unsigned long length = sizeof viaRegistry;
    ASSERT_EQ(hash_memory(index, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                          viaRegistry, &length),
              CRYPT_OK);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(Hex(viaRegistry, 64), Hex(oneShot, 64));

    int keccakIndex = find_hash("sha3_256");
    ASSERT_GE(keccakIndex, 0);
    uint8_t keccak[32];
    length = sizeof keccak;
    ASSERT_EQ(
        hash_memory(keccakIndex, reinterpret_cast<const unsigned char*>("abc"), 3, keccak, &length),
        CRYPT_OK);
    EXPECT_EQ(Hex(keccak, 32), kKeccakCases[1].digest);
}

TEST(HashRegistry, RegistersInOrderOnceWithTheAgreedIdentities) {
    int mixed = RegisterArchiveHashes();
    ASSERT_GE(mixed, 0);
    EXPECT_EQ(RegisterArchiveHashes(), mixed);  // a second registration reuses the slots
    EXPECT_EQ(find_hash("mixed"), mixed);
    int sha256 = find_hash("sha256");
    int keccak = find_hash("sha3_256");
    EXPECT_GT(sha256, mixed);
    EXPECT_GT(keccak, sha256);
    int registered = 0;
    for (int i = 0; i < TAB_SIZE; ++i)
        if (hash_descriptor[i].name != nullptr && strcmp(hash_descriptor[i].name, "mixed") == 0)
            ++registered;
    EXPECT_EQ(registered, 1);

    struct Expected {
        int index;
        unsigned char id;
        unsigned long size;
        unsigned long lastOid;
    };
    for (const Expected& e : {Expected{mixed, 20, 64, 52}, Expected{keccak, 21, 32, 53}}) {
        const ltc_hash_descriptor& d = hash_descriptor[e.index];
        EXPECT_EQ(d.ID, e.id);
        EXPECT_EQ(d.hashsize, e.size);
        EXPECT_EQ(d.blocksize, 64u);
        ASSERT_EQ(d.OIDlen, 6u);
        const unsigned long oid[6] = {1, 3, 14, 3, 2, e.lastOid};
        EXPECT_EQ(memcmp(d.OID, oid, sizeof oid), 0);
        EXPECT_EQ(d.test(), CRYPT_OK);
    }
}

}  // namespace
