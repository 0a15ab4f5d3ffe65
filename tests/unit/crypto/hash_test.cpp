// Keccak-256 (pre-FIPS padding), the `mixed` digest and their libtomcrypt descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "keccak.h"
#include "mixed_hash.h"

namespace {

// Writes the high four bits of a byte first, in lower case, to match the digest literals: 0x4e
// becomes "4e", and 32 bytes become 64 digits.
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
    // The value wraps after 255, so byte 256 is 0 again and byte 272 would be 16. The first byte
    // is zero, so the message has to travel with its length and cannot be treated as a C string.
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>(i & 0xFF);
    return data;
}

// The name becomes the suffix of the test's name. The message is a std::string because the
// counting messages contain zero bytes, which a plain character pointer could not carry without a
// separate length.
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

// Hashes the message in one call, then again from a new state for every chunk size, and compares
// both with the same literal. A fault in buffering therefore shows up as a chunk size in the
// failure message, while a fault in the permutation or padding also breaks the one-shot check.
TEST_P(KeccakVectors, OneShotAndEveryChunkingGiveTheKnownDigest) {
    const KeccakCase& c = GetParam();
    uint8_t out[32];
    Keccak256(c.message.data(), c.message.size(), out);
    EXPECT_EQ(Hex(out, 32), c.digest);

    // The partial-block path and the whole-lane path must agree wherever the cuts fall.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{64}, size_t{135}, size_t{136}, size_t{137}}) {
        KeccakState state;
        Keccak256_init(&state);
        // The last piece is cut to what remains: 272 bytes in chunks of 137 are fed as 137 and
        // 135. For the empty message the loop does not run, so the digest comes from init followed
        // directly by finish.
        for (size_t at = 0; at < c.message.size(); at += chunk)
            Keccak256_update(&state, c.message.data() + at, std::min(chunk, c.message.size() - at));
        Keccak256_finish(&state, out);
        EXPECT_EQ(Hex(out, 32), c.digest) << "chunk " << chunk;
    }
}

// The generator turns the case name into the test name, which GoogleTest requires to be unique
// within the suite and made of letters, digits or underscores. A new row must follow that.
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
    // Finish has to reset the sponge itself, since no init runs between the two calls. This and
    // later tests pick the table rows by index, so "Empty" must stay at 0 and "Abc" at 1.
    EXPECT_EQ(Hex(second, 32), kKeccakCases[0].digest);
}

TEST(Keccak, FipsSha3DiffersFromPreFipsKeccak) {
    // libtomcrypt's FIPS 202 SHA3-256 pads with 0x06; our descriptor must not be that.
    hash_state md;
    uint8_t fips[32], ours[32];
    sha3_256_init(&md);
    sha3_process(&md, reinterpret_cast<const unsigned char*>("abc"), 3);
    sha3_done(&md, fips);
    // Checking the FIPS digest against its known value first makes the inequality below
    // meaningful: it shows that the library produced real SHA3-256 and not merely some other
    // bytes.
    EXPECT_EQ(Hex(fips, 32), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
    Keccak256("abc", 3, ours);
    EXPECT_NE(Hex(fips, 32), Hex(ours, 32));
}

// Fixes the layout of the 64-byte digest: SHA-256 in bytes 0 to 31 and Keccak-256 in bytes 32 to
// 63, both over the same message. Swapping the halves would change every signature check built on
// it.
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
    // 997 is a multiple of neither 64 nor 136, so the cuts drift through the blocks of both
    // hashes. The 100000 bytes arrive as 100 full pieces and a last one of 300.
    for (size_t at = 0; at < data.size(); at += 997)
        ASSERT_EQ(
            MixedHash_update(&hash, data.data() + at, std::min<size_t>(997, data.size() - at)),
            CRYPT_OK);
    ASSERT_EQ(MixedHash_finish(&hash, streamed), CRYPT_OK);
    EXPECT_EQ(Hex(streamed, 64), Hex(oneShot, 64));

    // libtomcrypt drives the descriptor through its own hash_state (PSS and MGF1 do the same).
    int index = RegisterArchiveHashes();
    ASSERT_GE(index, 0);
    // hash_memory reads this as the buffer's capacity and overwrites it with the number of bytes
    // it stored.
    unsigned long length = sizeof viaRegistry;
    ASSERT_EQ(hash_memory(index, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                          viaRegistry, &length),
              CRYPT_OK);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(Hex(viaRegistry, 64), Hex(oneShot, 64));

    // The descriptor registered under the name "sha3_256" computes the pre-FIPS Keccak digest, as
    // the comparison with the "Abc" row confirms. Code that looks this name up gets that padding
    // and not the FIPS one.
    int keccakIndex = find_hash("sha3_256");
    ASSERT_GE(keccakIndex, 0);
    uint8_t keccak[32];
    // The previous call left 64 here, more than the 32 bytes this buffer holds, so the capacity
    // must be set again.
    length = sizeof keccak;
    ASSERT_EQ(
        hash_memory(keccakIndex, reinterpret_cast<const unsigned char*>("abc"), 3, keccak, &length),
        CRYPT_OK);
    EXPECT_EQ(Hex(keccak, 32), kKeccakCases[1].digest);
}

// The digest literal has 128 digits, the SHA-256 half on its first line and the Keccak half on its
// second. The length also names the test, so two rows may not share one.
struct MixedCase {
    size_t length;  // of the counting message
    const char* digest;
};

// SHA-256 from Python's hashlib, Keccak-256 from tests/e2e/pss_reference.py. The lengths sit on
// both sides of the SHA-256 padding edges (55/56 bytes of a 64-byte block, 119/120 of two) and
// of the Keccak rate (135/136/137, 271/272/273); 4096 and 100003 run many whole blocks through
// the bulk paths, where the CPU-specific SHA-256 code works.
const MixedCase kMixedCases[] = {
    {0,
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
     "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
    {1,
     "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"
     "bc36789e7a1e281436464229828f817d6612f7b477d66591ff96a9e064bcc98a"},
    {55,
     "463eb28e72f82e0a96c0a4cc53690c571281131f672aa229e0d45ae59b598b59"
     "797f92d5e159d80a886c0a7802a255b475a1e8e473e8cf4345144824a2aee79c"},
    {56,
     "da2ae4d6b36748f2a318f23e7ab1dfdf45acdc9d049bd80e59de82a60895f562"
     "0d0bf4902a749dee22eae5f1b6e2b867ba696ce9be7632eba14315ac09bd1856"},
    {63,
     "29af2686fd53374a36b0846694cc342177e428d1647515f078784d69cdb9e488"
     "eed42da65350e8490c201e15dd3bdb8aeaab8618692db71db386a19b6578c59d"},
    {64,
     "fdeab9acf3710362bd2658cdc9a29e8f9c757fcf9811603a8c447cd1d9151108"
     "002030bde3d4cf89919649775cd71875c4d0ab1708a380e03fefc3a28aa24831"},
    {65,
     "4bfd2c8b6f1eec7a2afeb48b934ee4b2694182027e6d0fc075074f2fabb31781"
     "64578d7b8ae53c452c57b27375f3827854a7ead6448dc566d77a6673701f50d3"},
    {119,
     "da18797ed7c3a777f0847f429724a2d8cd5138e6ed2895c3fa1a6d39d18f7ec6"
     "c42f2d53209c66747e67ec100c88a38bd759ceffc3836df8d5dda8f068d91e87"},
    {120,
     "f52b23db1fbb6ded89ef42a23ce0c8922c45f25c50b568a93bf1c075420bbb7c"
     "16ed8ad21d9fd8f7141a03fd39fe7e181bb5cb89a54cd837b85bd53c8e4983bb"},
    {127,
     "92ca0fa6651ee2f97b884b7246a562fa71250fedefe5ebf270d31c546bfea976"
     "c52f0bd08793b9e8601b29753539e1bf47f8e483eed0a901e8761982449c9b4c"},
    {128,
     "471fb943aa23c511f6f72f8d1652d9c880cfa392ad80503120547703e56a2be5"
     "ed4c9adc183fb8cb025b1500ec3eeae1b45517314441a187605de1bb8a64726e"},
    {129,
     "5099c6a56203f9687f7d33f4bfdf576d31dc91f6b695ecea38b2770c87631135"
     "e075544a1759c383a96a47f831194f0cf55c96a46b0656547d2f8c6eb96be8d3"},
    {135,
     "6a053848cfe83c0fc8c8a81dd84f6b946c63193cd25cdd5dad45f08be8019e89"
     "cbdfd9dee5faad3818d6b06f95a219fd290b0e1706f6a82e5a595b9ce9faca62"},
    {136,
     "ffc555203945df4e81d75f316e4c25fdc0bc4e96412f4f469349eb716f001a7d"
     "7ce759f1ab7f9ce437719970c26b0a66ff11fe3e38e17df89cf5d29c7d7f807e"},
    {137,
     "81d45be06329d63a2d8a8599d445676933bea1678fc586795b4ecbb838d4d158"
     "ac73d4fae68b8453f764007c1a20ce95994187861f0c3227a3a8e99a73a3b1db"},
    {271,
     "ea27327d7e2dc4aa66201109068e4bf2f9995cb9e3051a4914f94162324e0ebc"
     "7c974895b2a88303ff2dc6b58f438ceb0b298cac91099ac0539cc0f477506191"},
    {272,
     "6aed54b2c80834cc921daeb23e938d39137f3c6878c1e56d8cbe176ac2bcd258"
     "fdf2ec49e749960d3c8521a0219af8d03e30e2b3bf19bd16150ee0eaf133d66e"},
    {273,
     "ca78ffe1c341194161183d4ee359a13c9cf0b4736a8870c0c06f25f269699d74"
     "4f707289a9c3ccd0c4a51f2f17339f5dd171d371c04ff7783b735b5b22682eaf"},
    {4096,
     "c8f5d0341d54d951a71b136e6e2afcb14d11ed8489a7ae126a8fee0df6ecf193"
     "1c85a3e5666494583f321cd54285cc17276acf9aea34b207d43005bfa69d0a86"},
    {100003,
     "cec3a8fe244db4929c2213d28d360391c86c847e5083efa2000597fb8671dc74"
     "aeadde88a13f044dc34b415fe9f9e8ac69e73ad2e704d61c7a7b77d771b7370a"},
};

class MixedVectors : public testing::TestWithParam<MixedCase> {};

TEST_P(MixedVectors, WholeAndInOddPiecesGiveTheKnownDigest) {
    const MixedCase& c = GetParam();
    const std::string data = Counting(c.length);
    uint8_t out[kMixedDigestSize];
    MixedDigest(data.data(), data.size(), out);
    EXPECT_EQ(Hex(out, kMixedDigestSize), c.digest);

    // Pieces that leave both halves with partial blocks at every cut, through the running hash
    // and through the descriptor that RSA-PSS drives.
    const int index = RegisterArchiveHashes();
    ASSERT_GE(index, 0);
    // 63 and 65 lie on either side of the SHA-256 block, and 137 is one more than the Keccak rate.
    // 4099 exceeds the 4096-byte message, which then arrives whole, while 100003 bytes split into
    // 24 such pieces and a last one of 1627.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{63}, size_t{65}, size_t{137}, size_t{4099}}) {
        MixedHash hash;
        ASSERT_EQ(MixedHash_init(&hash), CRYPT_OK);
        hash_state md;
        // The descriptor gets its own state and the same pieces as the direct hash. Calling its
        // function pointers, rather than hash_memory, keeps the piece sizes under the test's
        // control.
        ASSERT_EQ(hash_descriptor[index].init(&md), CRYPT_OK);
        for (size_t at = 0; at < data.size(); at += piece) {
            const size_t n = std::min(piece, data.size() - at);
            ASSERT_EQ(MixedHash_update(&hash, data.data() + at, n), CRYPT_OK);
            ASSERT_EQ(hash_descriptor[index].process(
                          &md, reinterpret_cast<const unsigned char*>(data.data()) + at, n),
                      CRYPT_OK);
        }
        ASSERT_EQ(MixedHash_finish(&hash, out), CRYPT_OK);
        EXPECT_EQ(Hex(out, kMixedDigestSize), c.digest) << "pieces of " << piece;
        ASSERT_EQ(hash_descriptor[index].done(&md, out), CRYPT_OK);
        EXPECT_EQ(Hex(out, kMixedDigestSize), c.digest) << "descriptor, pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Known, MixedVectors, testing::ValuesIn(kMixedCases),
                         [](const testing::TestParamInfo<MixedCase>& info) {
                             return "Len" + std::to_string(info.param.length);
                         });

// Registration order shows in the slot numbers, since libtomcrypt fills the first free slot:
// "mixed" comes first, then "sha256", then "sha3_256". The comparisons also prove that both
// lookups succeeded, because find_hash returns -1 for an unknown name.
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
    // Scans the whole table because find_hash stops at the first match and would hide a duplicate.
    // Free slots have a null name, which must be ruled out before strcmp.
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
    // The two descriptors differ in ID, digest size and the last number of the object identifier.
    // Both are expected to report a block size of 64, although Keccak absorbs 136 bytes at a time.
    for (const Expected& e : {Expected{mixed, 20, 64, 52}, Expected{keccak, 21, 32, 53}}) {
        const ltc_hash_descriptor& d = hash_descriptor[e.index];
        EXPECT_EQ(d.ID, e.id);
        EXPECT_EQ(d.hashsize, e.size);
        EXPECT_EQ(d.blocksize, 64u);
        ASSERT_EQ(d.OIDlen, 6u);
        const unsigned long oid[6] = {1, 3, 14, 3, 2, e.lastOid};
        // The length was asserted to be 6 above, so this compares exactly the used part of the OID
        // array.
        EXPECT_EQ(memcmp(d.OID, oid, sizeof oid), 0);
        EXPECT_EQ(d.test(), CRYPT_OK);
    }
}

}  // namespace
