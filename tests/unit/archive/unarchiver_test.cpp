// Record-by-record extraction (the wrapper tail's unverified path and the verified state).
#include "unarchiver.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive_format.h"
#include "archive_test_util.h"
#include "fs.h"
#include "log.h"
#include "signature.h"
#include "test_support.h"
#include "unarchiver_internal.h"

using archivetest::BufferWith;
using archivetest::Fields;
using archivetest::FileRecord;
using archivetest::FolderRecord;
using bvtest::IsFolder;
using bvtest::PathExists;
using bvtest::ReadFile;

namespace {

class UnarchiverTest : public testing::Test {
protected:
    void SetUp() override {
        target_ = dir_ / "target";
        ASSERT_TRUE(bvtest::MakeFolders(target_));
    }
    // Extracts the records of `stream` without verification, until its end or a failure.
    Result Extract(const std::string& stream, int* records = nullptr) {
        std::unique_ptr<RingBuffer> source = BufferWith(stream);
        int extracted = 0;
        bool more = true;
        Result result;
        while (more &&
               (result = Unarchiver_extractNext(source.get(), target_, setup_, &more)).ok() && more)
            ++extracted;
        if (records)
            *records = extracted;
        return result;
    }
    // The number of records extracted from a stream that must extract without a failure.
    int ExtractAll(const std::string& stream) {
        int records = 0;
        EXPECT_TRUE(Extract(stream, &records).ok());
        return records;
    }
    std::string At(const std::string& relative) { return dir_ / ("target/" + relative); }

    archivetest::SharedTempDir dir_;
    std::string target_;
    ExtractionSetup setup_;  // no key, no unpack200 unless a test gives one
};

TEST_F(UnarchiverTest, FolderRecordCreatesEveryLevelAndReadsNoLength) {
    bvtest::LogCapture log;
    // Were a length read after the folder, the next record would be misread.
    EXPECT_EQ(ExtractAll(FolderRecord("a/b/c") + FileRecord("0", "after.txt", "ok")), 2);
    EXPECT_TRUE(IsFolder(At("a")));
    EXPECT_TRUE(IsFolder(At("a/b")));
    EXPECT_TRUE(IsFolder(At("a/b/c")));
    EXPECT_EQ(ReadFile(At("after.txt")), "ok");
    std::string sep(1, platform::kPathSep);
    EXPECT_TRUE(log.contains("\t[Unarchiver] Created folder a" + sep + "b" + sep + "c\n"));
}

TEST_F(UnarchiverTest, FileRecordCreatesItsFoldersAndLogs) {
    bvtest::LogCapture log;
    EXPECT_EQ(ExtractAll(FileRecord("0", "x/y.txt", "hello") + FileRecord("0", "x\\z\\w.txt", "!")),
              2);
    EXPECT_EQ(ReadFile(At("x/y.txt")), "hello");
    EXPECT_EQ(ReadFile(At("x/z/w.txt")), "!");
    std::string name = std::string("x") + platform::kPathSep + "y.txt";
    EXPECT_TRUE(log.contains("[Unarchiver] Extracting " + name + " (::0 from 0)\n"));
    EXPECT_TRUE(log.contains("\t[Unarchiver] Extracting to file " + name + " (length:5)\n"));
    EXPECT_TRUE(log.contains("[Unarchiver] Extracted " + name + " length:5\n"));
}

TEST_F(UnarchiverTest, EmptyFileIsSkipped) {
    bvtest::LogCapture log;
    EXPECT_EQ(ExtractAll(FileRecord("0", "empty.txt", "")), 1);
    EXPECT_FALSE(PathExists(At("empty.txt")));
    EXPECT_TRUE(log.contains("\t[Unarchiver] Skipping empty file empty.txt\n"));
}

// Any type other than 1 and 2 is an ordinary file; a type that is no number reads as 0.
TEST_F(UnarchiverTest, OtherTypesAreOrdinaryFiles) {
    bvtest::LogCapture log;
    EXPECT_EQ(ExtractAll(FileRecord("7", "seven", "7") + FileRecord("abc", "letters", "L") +
                         FileRecord("  +0", "spaced", "S")),
              3);
    EXPECT_EQ(ReadFile(At("seven")), "7");
    EXPECT_EQ(ReadFile(At("letters")), "L");
    EXPECT_EQ(ReadFile(At("spaced")), "S");
    EXPECT_TRUE(log.contains("(::0 from abc)"));
    EXPECT_TRUE(log.contains("(::7 from 7)"));
}

TEST_F(UnarchiverTest, OtherSpecialBlocksAreFiles) {
    bvtest::LogCapture log;
    EXPECT_EQ(ExtractAll(FileRecord("0", "bvArcSpBlock_Notes", "n")), 1);
    EXPECT_EQ(ReadFile(At("bvArcSpBlock_Notes")), "n");
    EXPECT_TRUE(log.contains("[Unarchiver] Found special block bvArcSpBlock_Notes\n"));
}

// How a stream may end: a lone NUL or a closed buffer at a record boundary end the archive with
// the EOF warning.
TEST_F(UnarchiverTest, EndOfStreamForms) {
    const std::string cases[] = {
        FileRecord("0", "f", "1"),
        FileRecord("0", "f", "1") + std::string(1, '\0') + FileRecord("0", "never", "x"),
    };
    for (const std::string& stream : cases) {
        bvtest::LogCapture log;
        EXPECT_EQ(ExtractAll(stream), 1);
        EXPECT_EQ(log.count("[Unarchiver] WARNING. EOF encountered.\n"), 1);
        EXPECT_FALSE(PathExists(At("never")));
    }
}

// A stream that breaks off inside a record, or holds a record no writer makes, ends the run, and
// the file planted before it goes with the target folder: nothing unverified stays behind.
TEST_F(UnarchiverTest, BrokenOffOrMalformedStreamDeletesTheTarget) {
    const struct {
        const char* name;
        std::string tail;
    } cases[] = {
        {"type without path", Fields({"0"})},
        {"type without NUL", "0"},
        {"path without length", Fields({"0", "missing"})},
        {"content cut short", Fields({"0", "cut.bin", "10"}) + "abcd"},
        {"negative length", Fields({"0", "negative", "-5"})},
        {"over-long path", Fields({"0", std::string(kPathFieldMax + 5, 'p'), "1"}) + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stream = FileRecord("0", "lib/app.jar", "planted") + c.tail;
        bvtest::LogCapture log;
        EXPECT_EQ(Extract(stream), Result::Failed());
        EXPECT_TRUE(log.contains("[Unarchiver] Deleting the unfinished folder " + target_));
        EXPECT_FALSE(PathExists(target_));
        ASSERT_TRUE(bvtest::MakeFolders(target_));
    }
}

// A length is read whole past 2^31: a record of 3 GB is not taken for one of 2 GB (whose end
// would fall inside its content and misread the rest as records).
TEST_F(UnarchiverTest, LengthsPast32BitsAreReadWhole) {
    bvtest::LogCapture log;
    EXPECT_EQ(Extract(Fields({"0", "big.bin", "3000000000"}) + "abc"), Result::Failed());
    EXPECT_TRUE(log.contains("[Unarchiver] Extracting to file big.bin (length:3000000000)\n"));
    EXPECT_FALSE(PathExists(target_));
}

// A producer that reports a broken stream (a decoder error, a cut download) is not a clean end,
// even at a record boundary.
TEST_F(UnarchiverTest, SourceClosedWithErrorDeletesTheTarget) {
    std::unique_ptr<RingBuffer> source =
        BufferWith(FileRecord("0", "lib/app.jar", "planted"), false);
    RingBuffer_closeWithError(source.get());
    bvtest::LogCapture log;
    bool more = true;
    EXPECT_TRUE(Unarchiver_extractNext(source.get(), target_, setup_, &more).ok());
    EXPECT_TRUE(more);
    EXPECT_EQ(Unarchiver_extractNext(source.get(), target_, setup_, &more), Result::Failed());
    EXPECT_FALSE(more);
    EXPECT_TRUE(log.contains("The archive ended inside a record"));
    EXPECT_FALSE(PathExists(target_));
}

TEST_F(UnarchiverTest, ExistingFileIsReplaced) {
    ASSERT_TRUE(bvtest::WriteFile(At("f.txt"), "old and longer"));
    EXPECT_EQ(ExtractAll(FileRecord("0", "f.txt", "new")), 1);
    EXPECT_EQ(ReadFile(At("f.txt")), "new");
}

// One folder record (type 1, path d) feeds exactly the four bytes "1", NUL, "d", NUL.
TEST_F(UnarchiverTest, FolderRecordHashesFourBytes) {
    std::unique_ptr<ExtractionState> state = ExtractionState_create(setup_);
    std::unique_ptr<RingBuffer> source = BufferWith(FolderRecord("d"));
    bool more = false;
    EXPECT_TRUE(Unarchiver_extractRecord(source.get(), target_, state.get(), &more).ok());
    EXPECT_TRUE(more);
    EXPECT_TRUE(Unarchiver_extractRecord(source.get(), target_, state.get(), &more).ok());
    EXPECT_FALSE(more);
    EXPECT_EQ(state->records.covered, 4u);
    uint8_t digest[kMixedDigestSize], expected[kMixedDigestSize];
    MixedHash_finish(&state->hash, digest);
    MixedDigest("1\0d\0", 4, expected);
    EXPECT_EQ(memcmp(digest, expected, sizeof digest), 0);
}

// Covered bytes: every header field and content byte before the signature record, none of the
// signature record's own fields; the record ends the extraction.
TEST_F(UnarchiverTest, SignatureRecordEndsExtractionUncovered) {
    std::string covered =
        FolderRecord("d") + FileRecord("0", "d/f", "abc") + FileRecord("0", "z", "");
    std::string stream = covered + Fields({"0", kSignatureBlockPath, "9", "17", "ABCD"}) +
                         FileRecord("0", "after", "x");
    std::unique_ptr<ExtractionState> state = ExtractionState_create(setup_);
    std::unique_ptr<RingBuffer> source = BufferWith(stream);
    bool more[5];
    for (bool& m : more)
        EXPECT_TRUE(Unarchiver_extractRecord(source.get(), target_, state.get(), &m).ok());
    EXPECT_TRUE(more[0]);
    EXPECT_TRUE(more[1]);
    EXPECT_TRUE(more[2]);
    EXPECT_FALSE(more[3]);
    EXPECT_FALSE(more[4]);
    EXPECT_FALSE(PathExists(At("after")));
    EXPECT_EQ(state->records.covered, covered.size());
    EXPECT_EQ(state->records.end, RecordsEnd::kSignature);
    EXPECT_EQ(state->records.signatureLength, 17);
    EXPECT_EQ(state->records.signatureHex, "ABCD");
    uint8_t digest[kMixedDigestSize], expected[kMixedDigestSize];
    MixedHash_finish(&state->hash, digest);
    MixedDigest(covered.data(), covered.size(), expected);
    EXPECT_EQ(memcmp(digest, expected, sizeof digest), 0);
}

// In a verified archive an empty type field is an end only where the stream ends; with records
// after it (one damaged byte at the start of a signed archive) it breaks the archive off.
TEST_F(UnarchiverTest, EmptyTypeFieldBeforeMoreRecordsBreaksAVerifiedArchiveOff) {
    std::unique_ptr<ExtractionState> state = ExtractionState_create(setup_);
    std::unique_ptr<RingBuffer> atEnd = BufferWith(std::string(1, '\0'));
    bool more = true;
    EXPECT_TRUE(Unarchiver_extractRecord(atEnd.get(), target_, state.get(), &more).ok());
    EXPECT_FALSE(more);
    EXPECT_TRUE(IsFolder(target_));
    const std::string stream = std::string(1, '\0') + FileRecord("0", "lib/app.jar", "x");
    bvtest::LogCapture log;
    std::unique_ptr<RingBuffer> source = BufferWith(stream);
    EXPECT_EQ(Unarchiver_extractRecord(source.get(), target_, ExtractionState_create(setup_).get()),
              Result::Failed());
    EXPECT_TRUE(log.contains("Deleting the unfinished folder"));
    EXPECT_FALSE(PathExists(target_));
}

// ------------------------------------------------------------------------ refused paths

struct UnsafePath {
    const char* name;
    const char* path;
    long type;
};

class UnarchiverUnsafePath : public UnarchiverTest,
                             public testing::WithParamInterface<UnsafePath> {};

TEST_P(UnarchiverUnsafePath, RefusedAndTheTargetDeleted) {
    const UnsafePath& c = GetParam();
    // A record made without any key plants a file first; the refusal must not leave it there.
    std::string stream =
        FileRecord("0", "lib/app.jar", "planted") +
        (c.type == kRecordFolder ? FolderRecord(c.path) : FileRecord("0", c.path, "x"));
    bvtest::LogCapture log;
    EXPECT_EQ(Extract(stream), Result::Failed());
    EXPECT_TRUE(log.contains("Unable to extract archive file. Unable to open file for writing"));
    // Nothing landed beside the target folder.
    EXPECT_FALSE(PathExists(dir_ / "escape"));
    EXPECT_FALSE(PathExists(dir_ / "escape.txt"));
    EXPECT_FALSE(PathExists(target_));
}

std::string UnsafeName(const testing::TestParamInfo<UnsafePath>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Paths, UnarchiverUnsafePath,
                         testing::Values(UnsafePath{"ParentFile", "../escape.txt", 0},
                                         UnsafePath{"ParentBackslash", "..\\escape.txt", 0},
                                         UnsafePath{"InnerParent", "a/../../escape.txt", 0},
                                         UnsafePath{"ParentWithTrailingSpace", ".. /escape.txt", 0},
                                         UnsafePath{"ParentFolder", "../escape", kRecordFolder},
                                         UnsafePath{"AbsoluteSlash", "/tmp/escape.txt", 0},
                                         UnsafePath{"AbsoluteBackslash", "\\escape.txt", 0},
                                         UnsafePath{"DriveLetter", "C:escape.txt", 0},
                                         UnsafePath{"DriveLetterRoot", "C:\\escape.txt", 0},
                                         UnsafePath{"DeviceCom1", "lib/COM1", 0},
                                         UnsafePath{"DeviceNulWithExtension", "nul.txt", 0},
                                         UnsafePath{"DeviceInFolderPart", "a/Con.d/x", 0},
                                         UnsafePath{"DeviceAsFolder", "aux", kRecordFolder},
                                         UnsafePath{"DeviceConout", "conout$", 0},
                                         UnsafePath{"DeviceLptTrailingSpace", "LPT9 .log", 0},
                                         UnsafePath{"ControlCharacter", "a\x01b", 0},
                                         UnsafePath{"DeleteCharacter", "a\x7f", 0},
                                         UnsafePath{"LineBreak", "a\nforged line", 0}),
                         UnsafeName);

// A name that clashes with a folder, or a folder level that clashes with a file: the run ends and
// the planted file goes with the target.
TEST_F(UnarchiverTest, FileThatCannotBeCreatedDeletesTheTarget) {
    const std::string tails[] = {FileRecord("0", "taken", "x"),
                                 FileRecord("0", "lib/app.jar/x", "y")};
    for (const std::string& tail : tails) {
        ASSERT_TRUE(bvtest::MakeFolders(At("taken")));
        ASSERT_TRUE(bvtest::WriteFile(At(".x"), "hidden"));
        bvtest::LogCapture log;
        EXPECT_EQ(Extract(FileRecord("0", "lib/app.jar", "planted") + tail), Result::Failed());
        EXPECT_TRUE(log.contains("Unable to open file for writing"));
        EXPECT_FALSE(PathExists(target_));
        ASSERT_TRUE(bvtest::MakeFolders(target_));
    }
}

// The refusal line shows control characters escaped, so a name cannot forge a log line.
TEST_F(UnarchiverTest, RefusedNameReachesTheLogEscaped) {
    bvtest::LogCapture log;
    EXPECT_EQ(
        Extract(FileRecord("0", "a\n+0        [Unarchiver] Archive signature verified.", "x")),
        Result::Failed());
    EXPECT_TRUE(log.contains("The path a\\x0A+0 "));
    EXPECT_FALSE(log.contains("\n+0        [Unarchiver] Archive signature verified."));
}

// ------------------------------------------------------------------------ pack200 records

TEST_F(UnarchiverTest, Pack200RecordIsUnpackedAndThePackedFileRemoved) {
    bvtest::TempDir tools;
    setup_.unpack200 = archivetest::CopyUnpack200Into(tools.path());
    bvtest::LogCapture log;
    std::string jar = archivetest::MixedContent(5000, 11);
    EXPECT_EQ(ExtractAll(FileRecord("2", "lib/a.jar", archivetest::Pack200(jar)) +
                         FileRecord("0", "lib/b.txt", "b")),
              2);
    EXPECT_EQ(ReadFile(At("lib/a.jar")), jar);
    EXPECT_FALSE(PathExists(At("lib/a.jar.p2")));
    EXPECT_EQ(ReadFile(At("lib/b.txt")), "b");
    std::string packed = std::string("lib") + platform::kPathSep + "a.jar.p2";
    EXPECT_TRUE(log.contains("\t[Unarchiver] Extracting to file " + packed + " (length:"));
    EXPECT_TRUE(log.contains("\t[Unarchiver] Requires unpacking200...\n"));
    EXPECT_FALSE(log.contains("ERROR"));
}

// The program ran but produced nothing: logged, and the packed file is still removed.
TEST_F(UnarchiverTest, Pack200FailureIsLoggedOnly) {
    bvtest::TempDir tools;
    setup_.unpack200 = archivetest::CopyUnpack200Into(tools.path());
    bvtest::LogCapture log;
    EXPECT_EQ(ExtractAll(FileRecord("2", "a.jar", "not pack200") + FileRecord("0", "next", "n")),
              2);
    EXPECT_FALSE(PathExists(At("a.jar")));
    EXPECT_FALSE(PathExists(At("a.jar.p2")));
    EXPECT_EQ(ReadFile(At("next")), "n");
    EXPECT_TRUE(log.contains("\t[Unarchiver] ERROR: Unpacked target (" + At("a.jar") +
                             ") does not exist!\n"));
}

TEST_F(UnarchiverTest, Pack200WithoutAnUnpackerKeepsThePackedFile) {
    bvtest::LogCapture log;
    EXPECT_EQ(ExtractAll(FileRecord("2", "a.jar", archivetest::Pack200("jar"))), 1);
    EXPECT_EQ(ReadFile(At("a.jar.p2")), archivetest::Pack200("jar"));
    EXPECT_FALSE(PathExists(At("a.jar")));
    EXPECT_TRUE(log.contains(
        "\t[Unarchiver] ERROR: no unpack200 program is known; cannot unpack a.jar.p2\n"));
}

// ------------------------------------------------------------------------ nested archives

TEST_F(UnarchiverTest, NestedArchiveIsExtractedInSync) {
    std::string inner = archivetest::BuildStream(
        {{kRecordFolder, "in", ""}, {kRecordFile, "in/file.txt", "nested content"}}, false);
    std::string nested = archivetest::Compress(inner, ArchiveCompression::kLzma);
    bvtest::LogCapture log;
    EXPECT_EQ(ExtractAll(FileRecord("0", "pkg.p2.l2", nested) + FileRecord("0", "after", "a")), 2);
    EXPECT_EQ(ReadFile(At("in/file.txt")), "nested content");
    EXPECT_FALSE(PathExists(At("pkg.p2.l2")));
    EXPECT_EQ(ReadFile(At("after")), "a");
    EXPECT_TRUE(log.contains("\t[Unarchiver] .p2.l2 detected. Performing in sync unarchive.\n"));
    EXPECT_TRUE(log.contains("\t[Unarchiver] .p2.l2 in sync unarchive complete.\n"));
}

// Nested bytes that do not add up to their compressed stream neither leave the nested pipeline
// waiting nor keep what arrived: a record cut by the end of the source, a length shorter than the
// stream, and a length far beyond what the decoder takes before it fails all end the run with
// the target deleted.
TEST_F(UnarchiverTest, NestedArchiveThatRunsShortFailsWithoutHanging) {
    std::string inner = archivetest::BuildStream(
        {{kRecordFile, "big.bin", archivetest::MixedContent(300000, 5)}}, false);
    std::string nested = archivetest::Compress(inner, ArchiveCompression::kXz);
    // Not a compressed stream at all (0xFF is no valid properties byte), and three times the
    // nested buffer: the decoder stops at once, the copy must not wait for it.
    std::string garbage = "\xFF" + archivetest::MixedContent(3 << 20, 6);
    const std::string cases[] = {
        Fields({"0", "cut.p2.l2", std::to_string(nested.size())}) +
            nested.substr(0, nested.size() / 2),
        Fields({"0", "short.p2.l2", std::to_string(nested.size() / 2)}) +
            nested.substr(0, nested.size() / 2) + FileRecord("0", "after", "a"),
        FileRecord("0", "garbage.p2.l2", garbage) + FileRecord("0", "after", "a"),
    };
    for (const std::string& stream : cases) {
        bvtest::LogCapture log;
        EXPECT_EQ(Extract(FileRecord("0", "planted", "p") + stream), Result::Failed());
        EXPECT_TRUE(log.contains("Deleting the unfinished folder"));
        EXPECT_FALSE(PathExists(target_));
        ASSERT_TRUE(bvtest::MakeFolders(target_));
    }
}

// Each nesting level costs threads, buffers and a decoder before anything is verified: a fifth
// level is refused before its pipeline starts, four levels still extract.
TEST_F(UnarchiverTest, NestingDepthIsLimited) {
    auto nestIn = [](int levels) {
        std::string stream = FileRecord("0", "deep.txt", "bottom");
        for (int i = 0; i < levels; ++i)
            stream = FileRecord("0", "level" + std::to_string(i) + ".p2.l2",
                                archivetest::Compress(stream, ArchiveCompression::kXz));
        return stream;
    };
    EXPECT_EQ(ExtractAll(nestIn(kMaxAcceptedArchiveNesting)), 1);
    EXPECT_EQ(ReadFile(At("deep.txt")), "bottom");
    ASSERT_EQ(DeleteFolder(target_), 0);
    ASSERT_TRUE(bvtest::MakeFolders(target_));
    bvtest::LogCapture log;
    EXPECT_EQ(Extract(nestIn(kMaxAcceptedArchiveNesting + 1)), Result::Failed());
    EXPECT_TRUE(log.contains("Archives are nested too deeply"));
    // The deepest pipeline refused, and only once: its parents pass the failure on.
    EXPECT_EQ(log.count("Deleting the unfinished folder"), 1);
    EXPECT_FALSE(PathExists(target_));
}

}  // namespace
