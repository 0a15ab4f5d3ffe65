// The launcher's side: loading the archive key, checking signatures, and the failure path that
// deletes what was extracted and ends the run.
#include "signature.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fs.h"
#include "log_testing.h"
#include "log.h"
#include "test_keys.h"
#include "test_support.h"

namespace {

using cryptotest::kReferenceMessage;
using cryptotest::kReferencePublicHex;
using cryptotest::kReferenceSignatureHex;

const char kAsterisks[] =
    "***********************************************************************\n";

// The array parameter is really a pointer, so the caller must supply room for kMixedDigestSize
// bytes.
void Digest(const std::string& data, uint8_t out[kMixedDigestSize]) {
    MixedDigest(data.data(), data.size(), out);
}

// ASSERT macros need a function returning void, so a failed import is recorded with EXPECT and an
// empty pointer returned. Callers assert on the key before using it.
PublicKeyPtr ReferenceKey() {
    std::string error;
    PublicKeyPtr key = ImportPublicKeyHex(kReferencePublicHex, &error);
    EXPECT_TRUE(key) << error;
    return key;
}

// Expects `needles` in `text` in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& needles) {
    size_t at = 0;
    for (const std::string& needle : needles) {
        size_t found = text.find(needle, at);
        ASSERT_NE(found, std::string::npos) << "missing (in order): " << needle << "\nin:\n"
                                            << text;
        // The search resumes behind the match, so a needle listed twice must occur twice. The
        // failure cases depend on this for the asterisk lines before and after the message.
        at = found + needle.size();
    }
}

class SignatureKeyTest : public testing::Test {
protected:
    ArchiveKey key_;
};

TEST_F(SignatureKeyTest, MissingOrEmptyTextLoadsNoKey) {
    // A key is loaded first so that the checks below prove that a missing text clears the earlier
    // key, including its id, and does not just leave a new object empty.
    ASSERT_TRUE(LoadSignatureKey(kReferencePublicHex, &key_).ok());
    ASSERT_TRUE(key_.loaded());
    {
        // This capture has its own scope so that it ends before the next one begins. Null and
        // empty text are told apart by the message they log, though both succeed and leave no key.
        bvtest::LogCapture log;
        EXPECT_TRUE(LoadSignatureKey(nullptr, &key_).ok());
        EXPECT_EQ(log.count("[Extractor] Public key empty (no public key)\n"), 1);
    }
    EXPECT_FALSE(key_.loaded());
    EXPECT_EQ(key_.id, 0u);

    bvtest::LogCapture log;
    EXPECT_TRUE(LoadSignatureKey("", &key_).ok());
    EXPECT_EQ(log.count("[Extractor] Public key length 0 (no public key)\n"), 1);
    EXPECT_FALSE(key_.loaded());
}

TEST_F(SignatureKeyTest, HexKeyIsImportedAndIdentified) {
    bvtest::LogCapture log;
    EXPECT_TRUE(LoadSignatureKey(kReferencePublicHex, &key_).ok());
    EXPECT_TRUE(log.contains("[Extractor] Processed public key of length 550\n"));
    EXPECT_TRUE(log.contains(std::string("[Extractor] Hex: ") + kReferencePublicHex + "\n"));
    ASSERT_TRUE(key_.loaded());
    uint32_t id = key_.id;
    EXPECT_NE(id, 0u);

    // Same key (a trailing line break in the text is harmless): same id.
    EXPECT_TRUE(LoadSignatureKey((std::string(kReferencePublicHex) + "\n").c_str(), &key_).ok());
    EXPECT_TRUE(key_.loaded());
    EXPECT_EQ(key_.id, id);

    // A second key, exported to hexadecimal and loaded over the first, must change the id.
    // Together with the reload above this shows that the id follows the key and not the number of
    // loads or the exact text.
    ASSERT_NE(cryptotest::SharedKey(), nullptr);
    EXPECT_TRUE(LoadSignatureKey(ExportPublicKeyHex(cryptotest::SharedKey()).c_str(), &key_).ok());
    EXPECT_TRUE(key_.loaded());
    EXPECT_NE(key_.id, id);
}

// A key field that is there but does not import fails, and the run ends: treating it as no key
// would switch verification off and let an unsigned archive install.
TEST_F(SignatureKeyTest, UnimportableKeyFails) {
    for (const char* text : {"3003020100", "zz", "00"}) {
        SCOPED_TRACE(text);
        // Each bad text follows a good load, so the last check shows that a failed import also
        // drops the key held before. Otherwise archives would go on being checked against the old
        // one.
        ASSERT_TRUE(LoadSignatureKey(kReferencePublicHex, &key_).ok());
        bvtest::LogCapture log;
        EXPECT_EQ(LoadSignatureKey(text, &key_), Result::Failed());
        EXPECT_TRUE(log.contains("the archive signature key in the wrapper cannot be imported"));
        EXPECT_FALSE(key_.loaded());
    }
}

TEST(CheckSignature, ReferenceSignatureFromIndependentImplementation) {
    PublicKeyPtr key = ReferenceKey();
    ASSERT_TRUE(key);
    uint8_t digest[kMixedDigestSize];
    Digest(kReferenceMessage, digest);
    // The result has three values: 1 for a valid signature, 0 for one that does not match the
    // digest, and -1 when the check cannot be carried out, as with a short signature or no key.
    EXPECT_EQ(CheckSignature(digest, kReferenceSignatureHex, key.get()), 1);
    // Lower-case digits are read the same way.
    std::string lower = kReferenceSignatureHex;
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(CheckSignature(digest, lower.c_str(), key.get()), 1);

    // Flips a single bit in the SHA-256 half. The same XOR afterwards restores the digest, so the
    // later -1 results come from the signature length and the missing key alone.
    digest[17] ^= 0x04;
    EXPECT_EQ(CheckSignature(digest, kReferenceSignatureHex, key.get()), 0);
    digest[17] ^= 0x04;
    // Two hexadecimal digits are one byte, so the signature ends one byte early.
    std::string shorter(kReferenceSignatureHex, strlen(kReferenceSignatureHex) - 2);
    EXPECT_EQ(CheckSignature(digest, shorter.c_str(), key.get()), -1);
    EXPECT_EQ(CheckSignature(digest, kReferenceSignatureHex, nullptr), -1);
}

TEST(CheckSignature, SecondHalfOfTheDigestIsKeccakNotSha3) {
    // A digest built with FIPS SHA3-256 in the second half must not verify.
    PublicKeyPtr key = ReferenceKey();
    ASSERT_TRUE(key);
    uint8_t digest[kMixedDigestSize];
    Digest(kReferenceMessage, digest);
    hash_state md;
    sha3_256_init(&md);
    sha3_process(&md, reinterpret_cast<const unsigned char*>(kReferenceMessage),
                 strlen(kReferenceMessage));
    // Overwrites bytes 32 to 63 and leaves the SHA-256 half correct, so the Keccak half alone
    // decides the outcome.
    sha3_done(&md, digest + 32);
    EXPECT_NE(CheckSignature(digest, kReferenceSignatureHex, key.get()), 1);
}

TEST(VerifyArchiveSignature, ValidSignatureReturnsAndKeepsTheFolder) {
    bvtest::TempDir dir;
    std::string target = dir / "extracted";
    // The folder must exist beforehand, or the final check could not show that a successful
    // verification leaves it in place.
    ASSERT_TRUE(bvtest::MakeFolders(target));
    ArchiveKey key;
    ASSERT_TRUE(LoadSignatureKey(kReferencePublicHex, &key).ok());
    MixedHash hash;
    MixedHash_init(&hash);
    // Fed in two pieces, as the unarchiver does record by record.
    MixedHash_update(&hash, kReferenceMessage, 7);
    MixedHash_update(&hash, kReferenceMessage + 7, strlen(kReferenceMessage) - 7);
    {
        bvtest::LogCapture log;
        EXPECT_TRUE(
            VerifyArchiveSignature(&hash, kReferenceSignatureHex, key.key.get(), target).ok());
        ExpectInOrder(log.text(), {"[Unarchiver] Verifying signature\n",
                                   "[Unarchiver] Produced a signature of length 512\n",
                                   "[Unarchiver] Archive signature verified.\n"});
        EXPECT_FALSE(log.contains("ERROR"));
    }
    EXPECT_TRUE(bvtest::IsFolder(target));
}

// The flag callFails separates the two ways to fail: false expects the plain mismatch, true
// expects an extra error line in the log. signatureBytes is the length the log should report, 511
// for the shortened signature.
struct FailureCase {
    const char* name;
    bool keyLoaded;
    std::string data;       // what was hashed
    std::string signature;  // hexadecimal text
    int signatureBytes;
    bool callFails;  // the verification call itself fails (versus reporting "invalid")
};

const FailureCase kFailures[] = {
    {"OtherContent", true, std::string(kReferenceMessage) + "!", kReferenceSignatureHex, 512,
     false},
    {"SignatureOneByteShort", true, kReferenceMessage,
     std::string(kReferenceSignatureHex, strlen(kReferenceSignatureHex) - 2), 511, true},
    {"NoKeyLoaded", false, kReferenceMessage, kReferenceSignatureHex, 512, true},
};

class VerifyFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(VerifyFailure, DeletesTargetAndFails) {
    const FailureCase& c = GetParam();
    bvtest::TempDir dir;
    std::string target = dir / "target";
    // The file sits one level down, so deleting the target has to work recursively.
    ASSERT_TRUE(bvtest::MakeFolders(target + "/sub"));
    ASSERT_TRUE(bvtest::WriteFile(target + "/sub/file.txt", "extracted before the check"));
    ArchiveKey key;
    // Without a load the key stays empty and key.key.get() passes a null pointer, which must end
    // in failure, not in a skipped check.
    if (c.keyLoaded) {
        ASSERT_TRUE(LoadSignatureKey(kReferencePublicHex, &key).ok());
    }
    MixedHash hash;
    MixedHash_init(&hash);
    MixedHash_update(&hash, c.data.data(), c.data.size());

    // The log and the one line written to standard output directly, in the order they came.
    // (The Linux build keeps the log off standard output: it is sent there for the capture.)
    testing::internal::CaptureStdout();
    SetLogStdoutForTesting(stdout);
    const Result result = VerifyArchiveSignature(&hash, c.signature.c_str(), key.key.get(), target);
    fflush(stdout);
    SetLogStdoutForTesting(nullptr);
    const std::string captured = testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, Result::Failed());
    EXPECT_FALSE(bvtest::PathExists(target)) << target;
    std::string text;
    for (char ch : captured)  // standard output is in text mode on Windows
        if (ch != '\r')
            text += ch;
    std::vector<std::string> expected = {
        "[Unarchiver] Verifying signature\n",
        "[Unarchiver] Produced a signature of length " + std::to_string(c.signatureBytes) + "\n"};
    // The extra line belongs between the reported length and the asterisks, so it is added at this
    // point. For a mismatch its absence is checked separately below, since ExpectInOrder ignores
    // text between its needles.
    if (c.callFails)
        expected.push_back("ERROR - signature verification failed.\n");
    for (const char* line :
         {kAsterisks, "[Unarchiver] ERROR - unable to verify signature of hash of archive.\n",
          "[Unarchiver] Brimvale will disregard this update.\n", kAsterisks})
        expected.push_back(line);
    ExpectInOrder(text, expected);
    if (!c.callFails) {
        EXPECT_EQ(text.find("ERROR - signature verification failed."), std::string::npos);
    }
    EXPECT_EQ(text.find("Archive signature verified"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
