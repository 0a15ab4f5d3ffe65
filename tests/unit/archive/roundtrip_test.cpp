// Whole archives: written by the maker's writer, compressed, then fed from a file through
// Streamer_extractFromBuffer as the launcher does, with and without the signature check.
#include <gtest/gtest.h>

#include <cstring>

#include "archive_format.h"
#include "archive_test_util.h"
#include "archive_writer.h"
#include "compressor.h"
#include "fs.h"
#include "log.h"
#include "pipeline.h"
#include "scoped.h"
#include "signature.h"
#include "stages.h"
#include "stages_testing.h"
#include "test_support.h"
#include "tree_walker.h"
#include "unarchiver.h"

using archivetest::BuildStream;
using archivetest::Compress;
using archivetest::ExtractLikeLauncher;
using archivetest::Item;
using bvtest::IsFolder;
using bvtest::PathExists;
using bvtest::ReadFile;

namespace {

std::string FormatName(const testing::TestParamInfo<ArchiveCompression>& info) {
    return archivetest::FormatName(info.param);
}

// Packs a folder tree the way brimvale-pack does: listing, pack200 mapping, writer, signature.
bool PackTree(const std::string& root, const std::string& out, ArchiveCompression format,
              const std::vector<std::pair<std::string, std::string>>& pack200, bool sign) {
    std::vector<ArchiveEntry> entries;
    std::string error;
    if (!CollectTree(root, &entries, &error) || !ApplyPack200(&entries, pack200, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    CompressedFile compressed;
    if (!CompressedFile_open(&compressed, out, format, 0, archivetest::kTestBlockSize)) {
        ADD_FAILURE() << compressed.error;
        return false;
    }
    ArchiveWriter writer;
    ArchiveWriter_init(&writer, CompressedFile_sink(&compressed));
    for (const ArchiveEntry& entry : entries) {
        if (!ArchiveWriter_addEntry(&writer, entry)) {
            ADD_FAILURE() << writer.error;
            CompressedFile_abandon(&compressed);
            return false;
        }
    }
    uint8_t digest[kMixedDigestSize];
    ArchiveWriter_digest(&writer, digest);
    if (sign && !ArchiveWriter_addSignature(&writer, archivetest::SignDigestHex(digest))) {
        ADD_FAILURE() << writer.error;
        return false;
    }
    if (!CompressedFile_close(&compressed)) {
        ADD_FAILURE() << compressed.error;
        return false;
    }
    return true;
}

class RoundTrip : public testing::TestWithParam<ArchiveCompression> {
protected:
    archivetest::TestExtraction extraction_;  // with the test key
    archivetest::SharedTempDir dir_;
};

// A tree with nested and empty folders, an empty file, files larger than the copy buffer, a
// pack200 file and a signed nested archive comes out byte for byte.
TEST_P(RoundTrip, SignedTreeWithNestedArchiveAndPack200) {
    std::string src = dir_ / "src";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"bin/run.txt", "run"},
        {"lib/big.bin", archivetest::MixedContent(2500000, 1)},
        {"lib/deep/er/x.cfg", "x=1\n"},
        {"lib/mid.bin", archivetest::MixedContent(1048576, 2)},
        {"root.txt", std::string("with\0nul", 8)},
    };
    for (const auto& f : files) {
        std::string path = src + "/" + f.first;
        ASSERT_TRUE(bvtest::MakeFolders(path.substr(0, path.find_last_of('/'))));
        ASSERT_TRUE(bvtest::WriteFile(path, f.second));
    }
    ASSERT_TRUE(bvtest::MakeFolders(src + "/empty/folder"));
    ASSERT_TRUE(bvtest::WriteFile(src + "/lib/empty.txt", ""));
    std::string jar = archivetest::MixedContent(70000, 3);
    ASSERT_TRUE(bvtest::WriteFile(src + "/lib/app.pack", archivetest::Pack200(jar)));
    // The nested archive is signed by the same key and holds a file of its own.
    std::string inner = Compress(
        BuildStream({{kRecordFolder, "plugins", ""}, {kRecordFile, "plugins/p.txt", "plugin"}},
                    true),
        GetParam());
    ASSERT_TRUE(bvtest::MakeFolders(src + "/sub"));
    ASSERT_TRUE(bvtest::WriteFile(src + "/sub/inner.p2.l2", inner));

    std::string archive = dir_ / "out.p2.l2";
    ASSERT_TRUE(PackTree(src, archive, GetParam(), {{"lib/app.jar", "lib/app.pack"}}, true));

    bvtest::TempDir tools;
    extraction_.setup.unpack200 = archivetest::CopyUnpack200Into(tools.path());
    std::string target = dir_ / "target";
    ASSERT_TRUE(bvtest::MakeFolders(target));
    bvtest::LogCapture log;
    EXPECT_TRUE(ExtractLikeLauncher(archive, target, extraction_.setup).ok());

    for (const auto& f : files)
        EXPECT_TRUE(ReadFile(target + "/" + f.first) == f.second) << f.first;
    EXPECT_FALSE(PathExists(target + "/lib/empty.txt"));
    EXPECT_TRUE(IsFolder(target + "/empty/folder"));
    EXPECT_TRUE(ReadFile(target + "/lib/app.jar") == jar);
    EXPECT_FALSE(PathExists(target + "/lib/app.jar.p2"));
    EXPECT_FALSE(PathExists(target + "/lib/app.pack"));
    EXPECT_EQ(ReadFile(target + "/plugins/p.txt"), "plugin");
    EXPECT_FALSE(PathExists(target + "/sub/inner.p2.l2"));
    EXPECT_EQ(log.count("[Unarchiver] Archive signature verified.\n"), 2);
    EXPECT_EQ(log.count("[Streamer] [UnLZMAer] Done (0).\n"), 2);
    EXPECT_EQ(log.count("[Unarchiver] [END] Extracting archive "), 2);
}

// The signature record's own length field is neither hashed nor used.
TEST_P(RoundTrip, SignatureRecordLengthFieldIsIgnored) {
    std::string stream = BuildStream({{kRecordFile, "a.txt", "alpha"}}, true);
    std::string field = std::string("bvArcSpBlock_DigitalSignature1") + '\0';
    size_t at = stream.find(field) + field.size();
    size_t end = stream.find('\0', at);
    stream.replace(at, end - at, "4242");
    ASSERT_TRUE(bvtest::WriteFile(dir_ / "a.l2", Compress(stream, GetParam())));
    std::string target = dir_ / "t";
    ASSERT_TRUE(bvtest::MakeFolders(target));
    bvtest::LogCapture log;
    EXPECT_TRUE(ExtractLikeLauncher(dir_ / "a.l2", target, extraction_.setup).ok());
    EXPECT_EQ(ReadFile(target + "/a.txt"), "alpha");
    EXPECT_TRUE(log.contains("[Unarchiver] Archive signature verified.\n"));
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip,
                         testing::Values(ArchiveCompression::kLzma, ArchiveCompression::kXz,
                                         ArchiveCompression::kXzBlocks),
                         FormatName);

// ------------------------------------------------------------------------ rejected archives

struct Tamper {
    const char* name;
    // Changes the signed stream in place; `covered` is where the signature record begins.
    void (*apply)(std::string* stream, size_t covered);
};

void FlipContentByte(std::string* s, size_t) {
    (*s)[s->find("payload") + 3] ^= 0x01;
}
void ChangePath(std::string* s, size_t) {
    (*s)[s->find("b.txt")] = 'c';
}
void ChangeType(std::string* s, size_t) {
    (*s)[s->find(std::string("0\0b.txt", 7))] = '7';
}
void ChangeFileLength(std::string* s, size_t) {
    // "7" becomes "6": the record loses its last byte, which is read as the next type field.
    (*s)[s->find(std::string("b.txt\0"
                             "7\0",
                             8)) +
         6] = '6';
}
void NulBeforeSignature(std::string* s, size_t covered) {
    s->insert(covered, 1, '\0');
}
// One byte short of the modulus length: the verification call itself fails.
void DropSignatureByte(std::string* s, size_t) {
    s->erase(s->size() - 3, 2);
}

class Rejected : public testing::TestWithParam<Tamper> {};

// Any change to a covered byte fails verification: the target folder is deleted and the
// extraction fails, once every stage has ended.
TEST_P(Rejected, DeletesTargetAndFails) {
    uint64_t covered = 0;
    std::string stream = BuildStream({{kRecordFolder, "d", ""},
                                      {kRecordFile, "d/a.txt", "the payload bytes"},
                                      {kRecordFile, "b.txt", "1234567"}},
                                     true, &covered);
    GetParam().apply(&stream, covered);
    archivetest::SharedTempDir dir;
    ASSERT_TRUE(bvtest::WriteFile(dir / "x.l2", Compress(stream, ArchiveCompression::kLzma)));
    std::string target = dir / "target";
    ASSERT_TRUE(bvtest::MakeFolders(target));
    archivetest::TestExtraction extraction;
    {
        bvtest::LogCapture log;
        EXPECT_EQ(ExtractLikeLauncher(dir / "x.l2", target, extraction.setup), Result::Failed());
        EXPECT_TRUE(
            log.contains("[Unarchiver] ERROR - unable to verify signature of hash of archive.\n"));
        EXPECT_FALSE(log.contains("[Unarchiver] [END] Extracting archive"));
    }
    EXPECT_FALSE(PathExists(target));
}

std::string TamperName(const testing::TestParamInfo<Tamper>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Changes, Rejected,
                         testing::Values(Tamper{"ContentByte", FlipContentByte},
                                         Tamper{"PathField", ChangePath},
                                         Tamper{"TypeField", ChangeType},
                                         Tamper{"LengthField", ChangeFileLength},
                                         Tamper{"NulBeforeSignatureRecord", NulBeforeSignature},
                                         Tamper{"ShortSignature", DropSignatureByte}),
                         TamperName);

// ------------------------------------------------------------------------ unsigned and broken

class ArchiveRules : public testing::Test {
protected:
    archivetest::TestExtraction keyed_{true};
    archivetest::TestExtraction unkeyed_{false};
    std::string Write(const std::string& name, const std::string& compressed) {
        std::string path = dir_ / name;
        EXPECT_TRUE(bvtest::WriteFile(path, compressed));
        return path;
    }
    std::string Target() {
        std::string target = dir_ / "target";
        EXPECT_TRUE(bvtest::MakeFolders(target));
        return target;
    }
    archivetest::SharedTempDir dir_;
};

TEST_F(ArchiveRules, UnsignedArchiveAcceptedWithoutKey) {
    std::string archive =
        Write("u.l2", Compress(BuildStream({{kRecordFile, "f.txt", "unsigned"}}, false),
                               ArchiveCompression::kXz));
    std::string target = Target();
    bvtest::LogCapture log;
    EXPECT_TRUE(ExtractLikeLauncher(archive, target, unkeyed_.setup).ok());
    EXPECT_EQ(ReadFile(target + "/f.txt"), "unsigned");
    EXPECT_TRUE(log.contains("[Unarchiver] [END] Extracting archive " + target + "\n"));
    EXPECT_FALSE(log.contains("ERROR"));
}

// The file pipeline closes its input at the end of the file: a whole archive extracts and is
// verified, a cut one (in either format, at any of a few places) fails within the test's time
// instead of waiting for bytes that never come.
TEST_F(ArchiveRules, FilePipelineEndsAtTheFilesEnd) {
    std::string stream = BuildStream({{kRecordFile, "a.bin", archivetest::MixedContent(200000, 21)},
                                      {kRecordFile, "b.txt", "second"}},
                                     true);
    for (ArchiveCompression format :
         {ArchiveCompression::kLzma, ArchiveCompression::kXz, ArchiveCompression::kXzBlocks}) {
        SCOPED_TRACE(archivetest::FormatName(format));
        std::string compressed = Compress(stream, format);
        std::string whole = Write("whole.l2", compressed);
        std::string target = Target();
        {
            bvtest::LogCapture log;
            platform::FileOwner file(platform::OpenFile(whole.c_str(), "rb"));
            EXPECT_TRUE(Streamer_extractFile(std::move(file), target, keyed_.setup).ok());
            EXPECT_TRUE(log.contains("[Unarchiver] Archive signature verified.\n"));
            // The file's reader logs its last line after the extraction: not into a log that
            // has ended.
            Streamer_waitForFileReadersForTesting(30000);
        }
        EXPECT_EQ(ReadFile(target + "/b.txt"), "second");
        ASSERT_EQ(DeleteFolder(target), 0);
        // (Cut after the signature record, the signed content is whole and verifies.)
        for (size_t cut : {size_t{20}, compressed.size() / 3, compressed.size() / 2}) {
            std::string path = Write("cut.l2", compressed.substr(0, cut));
            target = Target();
            SCOPED_TRACE(cut);
            bvtest::LogCapture log;
            platform::FileOwner file(platform::OpenFile(path.c_str(), "rb"));
            EXPECT_EQ(Streamer_extractFile(std::move(file), target, unkeyed_.setup),
                      Result::Failed());
            EXPECT_TRUE(log.contains("Deleting the unfinished folder"));
            Streamer_waitForFileReadersForTesting(30000);
            EXPECT_FALSE(PathExists(target));
        }
    }
}

TEST_F(ArchiveRules, UnsignedArchiveRejectedWithKey) {
    std::string archive =
        Write("u.l2", Compress(BuildStream({{kRecordFile, "f.txt", "unsigned"}}, false),
                               ArchiveCompression::kLzma));
    std::string target = Target();
    bvtest::LogCapture log;
    EXPECT_EQ(ExtractLikeLauncher(archive, target, keyed_.setup), Result::Failed());
    EXPECT_TRUE(log.contains("[Unarchiver] The archive carries no signature record.\n"));
    EXPECT_TRUE(log.contains("unable to verify signature of hash of archive"));
    EXPECT_FALSE(PathExists(target));
}

// A signature record that no key can check counts as a failed verification.
TEST_F(ArchiveRules, SignedArchiveWithoutKeyFails) {
    std::string archive = Write(
        "s.l2",
        Compress(BuildStream({{kRecordFile, "f.txt", "signed"}}, true), ArchiveCompression::kLzma));
    std::string target = Target();
    bvtest::LogCapture log;
    EXPECT_EQ(ExtractLikeLauncher(archive, target, unkeyed_.setup), Result::Failed());
    EXPECT_TRUE(log.contains("unable to verify signature of hash of archive"));
    EXPECT_FALSE(PathExists(target));
}

// A stream that ends cleanly before its first record extracted nothing; with a key it is let
// through and the caller learns of the failure elsewhere. (Corrupt data is a broken stream: see
// CorruptOrCutArchive.)
TEST_F(ArchiveRules, NothingExtractedIsNoVerificationFailure) {
    const std::string inputs[] = {Compress("", ArchiveCompression::kLzma),
                                  Compress("", ArchiveCompression::kXz), std::string()};
    for (const std::string& input : inputs) {
        std::string archive = Write("e.l2", input);
        std::string target = Target();
        bvtest::LogCapture log;
        EXPECT_TRUE(ExtractLikeLauncher(archive, target, keyed_.setup, -1, true).ok());
        EXPECT_TRUE(IsFolder(target));
        EXPECT_TRUE(log.contains("[Unarchiver] [END] Extracting archive "));
    }
}

// Corrupt data, from the first byte or after some records, or an archive cut short: rejected with
// the target deleted, with a key loaded and without one (the extraction itself fails). In blocks
// for the threaded decoder, so is a stream whose block headers ask for more memory than the
// decoder may use.
TEST_F(ArchiveRules, CorruptOrCutArchive) {
    std::string stream =
        BuildStream({{kRecordFile, "first.bin", archivetest::MixedContent(100000, 8)},
                     {kRecordFile, "second.bin", archivetest::MixedContent(300000, 9)}},
                    true);
    for (ArchiveCompression format : {ArchiveCompression::kXz, ArchiveCompression::kXzBlocks}) {
        std::string compressed = Compress(stream, format);
        std::string corrupt = compressed;
        corrupt[corrupt.size() * 3 / 4] ^= 0x40;
        std::string corruptPath = Write("corrupt.l2", corrupt);
        std::string cutPath = Write("cut.l2", compressed);
        int64_t half = static_cast<int64_t>(compressed.size() / 2);
        std::vector<std::string> paths = {cutPath, corruptPath};
        if (format == ArchiveCompression::kXzBlocks)
            paths.push_back(
                Write("hungry.l2", archivetest::WithBlockDictionary(compressed, 1u << 30)));

        paths.push_back(Write("garbage.l2", "\xFF garbage that is no stream"));
        for (bool withKey : {true, false}) {
            for (const std::string& path : paths) {
                SCOPED_TRACE(archivetest::FormatName(format) + " " + path +
                             (withKey ? " with key" : ""));
                std::string target = Target();
                const ExtractionSetup& setup = withKey ? keyed_.setup : unkeyed_.setup;
                bvtest::LogCapture log;
                EXPECT_EQ(
                    ExtractLikeLauncher(path, target, setup, path == cutPath ? half : -1, true),
                    Result::Failed());
                EXPECT_TRUE(log.contains("Deleting the unfinished folder"));
                EXPECT_FALSE(PathExists(target));
            }
        }
    }
}

}  // namespace
