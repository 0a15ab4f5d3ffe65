// The maker's side: record bytes, signature record, compressed containers, tree listing, and the
// parser the tools read archives back with.
#include "archive_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "archive_format.h"
#include "archive_reader.h"
#include "archive_records.h"
#include "archive_test_util.h"
#include "compressor.h"
#include "test_support.h"
#include "tree_walker.h"

using archivetest::BuildStream;
using archivetest::Compress;
using archivetest::Fields;
using archivetest::FileRecord;
using archivetest::FolderRecord;

namespace {

// Windows opens a device for these names in any folder, with any extension and in any case, and
// control characters have no place in a name (nor in the log lines that show it).
TEST(ArchiveFormat, DeviceNamesAndControlCharactersAreRefused) {
    // Near misses that must stay usable: two digits after COM, a device name as the extension
    // instead of the stem, LPT without a digit, CONIN without its dollar sign, and names that
    // merely begin with a device name.
    const char* safe[] = {"COM10", "nul-x",       "console.txt", "a.con",
                          "LPT",   "auxiliary/x", "CONIN",       "x/prn_1"};
    // The device name counts in a middle component, in any case, before an extension and with a
    // space or dot after it. The byte 0xB9 is the superscript one of Latin-1, which Windows
    // accepts as a port digit. The last entry holds an escape character, which could steer a
    // terminal that shows the log.
    const char* unsafe[] = {"COM1",  "lib/nul.txt", "a/Con.d/x", "conin$",    "LPT1 .x",
                            "aux",   "PRN.",        "com0",      "lpt\xB9",   "CONOUT$.log",
                            "a\x01", "a\x7f",       "a\tb",      "x/\x1b[31m"};
    for (const char* p : safe)
        EXPECT_TRUE(IsSafeRecordPath(p)) << p;
    for (const char* p : unsafe) {
        EXPECT_FALSE(IsSafeRecordPath(p)) << p;
        EXPECT_NE(RecordPathProblem(p), nullptr) << p;
    }
    // The exact texts show which rule refused the path; a refusal for another reason would pass
    // the loop above.
    EXPECT_STREQ(RecordPathProblem("lib/COM1"), "names a Windows device");
    EXPECT_STREQ(RecordPathProblem("a\x01"), "holds a control character");
    EXPECT_STREQ(RecordPathProblem("../a"), "leads outside the target folder");

    // The writer refuses them too.
    std::string out;
    ArchiveWriter writer;
    ArchiveWriter_init(&writer, [&](const uint8_t* b, size_t n) {
        out.append(reinterpret_cast<const char*>(b), n);
        return true;
    });
    EXPECT_FALSE(ArchiveWriter_addBytes(&writer, kRecordFile, "lib/nul.txt", "x", 1));
    EXPECT_NE(writer.error.find("unsafe record path"), std::string::npos) << writer.error;
}

// The stream is exactly the record layout; the signature record follows the covered bytes.
TEST(ArchiveWriter, WritesRecordsAndSignatureRecord) {
    uint64_t covered = 0;
    // The folder's content must leave no trace in the stream: a folder record has neither a length
    // field nor content, as FolderRecord builds it below.
    std::string stream = BuildStream({{kRecordFolder, "d", "ignored"},
                                      {kRecordFile, "d/f", "abc"},
                                      {kRecordPack200, "lib/a.jar", "P"},
                                      {kRecordFile, "e", ""}},
                                     true, &covered);
    std::string body = FolderRecord("d") + FileRecord("0", "d/f", "abc") +
                       FileRecord("2", "lib/a.jar", "P") + FileRecord("0", "e", "");
    // The four records take 4 + 11 + 15 + 6 = 36 bytes. Both checks are assertions because the
    // rest of the test cuts the stream at this point.
    ASSERT_EQ(covered, body.size());
    ASSERT_EQ(stream.compare(0, body.size(), body), 0);

    std::string rest = stream.substr(body.size());
    std::vector<std::string> fields;
    // Splits what follows the records into fields. Each field, the last one included, must end
    // with a NUL, so a signature record without its final NUL fails here.
    for (size_t at = 0; at < rest.size();) {
        size_t nul = rest.find('\0', at);
        ASSERT_NE(nul, std::string::npos);
        fields.push_back(rest.substr(at, nul - at));
        at = nul + 1;
    }
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0], "0");
    EXPECT_EQ(fields[1], "bvArcSpBlock_DigitalSignature1");
    // The length field counts the two content fields with their NULs. Here that is "36" and 1024
    // hexadecimal digits, so 2 + 1 + 1024 + 1 = 1028.
    EXPECT_EQ(fields[2], std::to_string(fields[3].size() + 1 + fields[4].size() + 1));
    EXPECT_EQ(fields[3], std::to_string(body.size()));
    EXPECT_EQ(fields[4].size(), 1024u);
    EXPECT_EQ(fields[4].find_first_not_of("0123456789ABCDEF"), std::string::npos);

    uint8_t digest[kMixedDigestSize];
    // The digest is computed afresh from the expected bytes and not taken from the writer, so a
    // match shows that the signature covers exactly the records before it.
    MixedDigest(body.data(), body.size(), digest);
    std::string error;
    PublicKeyPtr key = ImportPublicKeyHex(archivetest::TestPublicHex(), &error);
    ASSERT_TRUE(key) << error;
    EXPECT_EQ(CheckSignature(digest, fields[4].c_str(), key.get()), 1);
}

TEST(ArchiveWriter, RefusesRecordsTheReaderWouldRefuseOrMisread) {
    ArchiveWriter writer;
    ArchiveWriter_init(&writer, [](const uint8_t*, size_t) { return true; });
    // Besides the paths that leave the target folder, the list holds the empty path, the signature
    // record's own name, another name with the same reserved prefix, and a path one character over
    // the limit.
    const std::string bad[] = {"",
                               "../x",
                               "/abs",
                               "C:x",
                               "bvArcSpBlock_DigitalSignature1",
                               "bvArcSpBlock_Other",
                               std::string(1024, 'a')};
    for (const std::string& path : bad) {
        EXPECT_FALSE(ArchiveWriter_addBytes(&writer, kRecordFile, path, "x", 1)) << path;
        EXPECT_FALSE(writer.error.empty());
    }
    // The longest accepted path, written with the same writer: a refused record does not put it
    // out of use.
    EXPECT_TRUE(ArchiveWriter_addBytes(&writer, kRecordFile, std::string(1023, 'a'), "x", 1));
    // Only the accepted record counts: 2 bytes of type, 1023 + 1 of path, 2 of length and 1 of
    // content make 1029. A refused record that had written some of its fields would raise the sum.
    EXPECT_EQ(writer.covered, 2u + 1024u + 2u + 1u);
}

TEST(ArchiveWriter, SinkFailureStopsTheWriter) {
    ArchiveWriter writer;
    // A sink that returns false stands for a failed write; the writer must hand that on as its own
    // result and leave a text in error.
    ArchiveWriter_init(&writer, [](const uint8_t*, size_t) { return false; });
    EXPECT_FALSE(ArchiveWriter_addFolder(&writer, "d"));
    EXPECT_FALSE(writer.error.empty());
}

// The legacy header the launcher's archives carry: properties 0x5D, an 8 MiB dictionary and the
// exact decoded size, and no end marker after the last byte.
TEST(CompressedFile, LzmaHeaderStatesTheExactSize) {
    std::string original = archivetest::MixedContent(777777, 3);
    std::string compressed = Compress(original, ArchiveCompression::kLzma);
    // The header is 13 bytes: one of properties, four of dictionary size and eight of decoded
    // size. Anything beyond it is compressed data.
    ASSERT_GT(compressed.size(), 13u);
    EXPECT_EQ(static_cast<uint8_t>(compressed[0]), 0x5D);
    uint32_t dictionary = 0;
    // Both numbers are stored with the lowest byte first, so 8 MiB reads 00 00 80 00. The cast to
    // uint8_t keeps a byte of 0x80 or more from being sign-extended where char is signed.
    for (int i = 0; i < 4; ++i)
        dictionary |= uint32_t{static_cast<uint8_t>(compressed[1 + i])} << (8 * i);
    EXPECT_EQ(dictionary, 8u << 20);
    uint64_t size = 0;
    // The 777777 bytes are 0xBDE31, stored as 31 DE 0B and five zero bytes. An encoder that left
    // the size unknown would store eight FF bytes here.
    for (int i = 0; i < 8; ++i)
        size |= uint64_t{static_cast<uint8_t>(compressed[5 + i])} << (8 * i);
    EXPECT_EQ(size, original.size());
    EXPECT_EQ(archivetest::Decompress(compressed), original);
    // Decoding ends at the stated size even with bytes after it.
    EXPECT_EQ(archivetest::Decompress(compressed + "junk"), original);
}

TEST(CompressedFile, XzUsesCrc64) {
    std::string original = archivetest::MixedContent(100000, 4);
    std::string compressed = Compress(original, ArchiveCompression::kXz);
    ASSERT_GT(compressed.size(), 12u);
    // The literal is split because the 7 is a hexadecimal digit and would otherwise join the
    // escape before it. The explicit length keeps the NUL that ends the magic bytes.
    EXPECT_EQ(compressed.substr(0, 6), std::string("\xFD"
                                                   "7zXZ\0",
                                                   6));
    EXPECT_EQ(compressed[7], 0x04);  // stream flags: CRC64
    EXPECT_EQ(archivetest::Decompress(compressed), original);
}

TEST(CompressedFile, EmptyStreamRoundTrips) {
    for (ArchiveCompression format : {ArchiveCompression::kLzma, ArchiveCompression::kXz}) {
        std::string compressed = Compress("", format);
        // Even for no data the container has a header, so an empty file would not be a valid
        // result.
        EXPECT_FALSE(compressed.empty());
        std::string error;
        bool called = false;
        StreamDecoder decoder;
        // The assignment notes the call and also yields the true that tells the decoder to go on.
        // Decompress cannot serve here, because it returns an empty string on failure as well.
        ArchiveSink sink = [&](const uint8_t*, size_t) { return called = true; };
        ASSERT_TRUE(StreamDecoder_init(&decoder));
        EXPECT_TRUE(StreamDecoder_feed(&decoder,
                                       reinterpret_cast<const uint8_t*>(compressed.data()),
                                       compressed.size(), sink));
        EXPECT_TRUE(StreamDecoder_finish(&decoder, sink));
        EXPECT_FALSE(called);
    }
}

TEST(CompressedFile, UnwritablePathFails) {
    bvtest::TempDir dir;
    CompressedFile compressed;
    // The folder "missing" does not exist, and opening the output must fail instead of creating
    // it.
    EXPECT_FALSE(
        CompressedFile_open(&compressed, dir / "missing/out.l2", ArchiveCompression::kLzma));
    EXPECT_FALSE(compressed.error.empty());
}

TEST(StreamDecoder, TruncatedAndCorruptInputFail) {
    std::string compressed = Compress(archivetest::MixedContent(50000, 5), ArchiveCompression::kXz);
    ArchiveSink sink = [](const uint8_t*, size_t) { return true; };
    {
        StreamDecoder decoder;
        ASSERT_TRUE(StreamDecoder_init(&decoder));
        // Ten bytes less cuts into the 12-byte stream footer but leaves the data whole. Feeding
        // therefore succeeds, and only the finish can notice that the stream has no proper end.
        EXPECT_TRUE(StreamDecoder_feed(&decoder,
                                       reinterpret_cast<const uint8_t*>(compressed.data()),
                                       compressed.size() - 10, sink));
        EXPECT_FALSE(StreamDecoder_finish(&decoder, sink));
        EXPECT_NE(decoder.error.find("cut short"), std::string::npos);
    }
    {
        std::string bad = "not compressed at all";
        StreamDecoder decoder;
        ASSERT_TRUE(StreamDecoder_init(&decoder));
        // Input that is no container at all is already refused while it is fed, without waiting
        // for the finish.
        EXPECT_FALSE(StreamDecoder_feed(&decoder, reinterpret_cast<const uint8_t*>(bad.data()),
                                        bad.size(), sink));
    }
}

// ------------------------------------------------------------------------ tree listing

TEST(CollectTree, SortedRecordsWithForwardSlashes) {
    bvtest::TempDir dir;
    ASSERT_TRUE(bvtest::MakeFolders(dir / "b/inner"));
    ASSERT_TRUE(bvtest::MakeFolders(dir / "a"));
    ASSERT_TRUE(bvtest::WriteFile(dir / "b/inner/z.txt", "z"));
    ASSERT_TRUE(bvtest::WriteFile(dir / "b/a.txt", "a"));
    ASSERT_TRUE(bvtest::WriteFile(dir / "b-c.txt", "c"));
    ASSERT_TRUE(bvtest::WriteFile(dir / "B.txt", "B"));
    std::vector<ArchiveEntry> entries;
    std::string error;
    ASSERT_TRUE(CollectTree(dir.path(), &entries, &error)) << error;
    std::vector<std::string> paths;
    for (const ArchiveEntry& e : entries)
        paths.push_back((e.type == kRecordFolder ? "D " : "F ") + e.recordPath);
    // The order is by the bytes of the whole path: B comes before a, and "b-c.txt" stands between
    // the folder b and its contents because the hyphen (0x2D) sorts before the slash (0x2F). A
    // folder still precedes what it holds, since its path is a prefix of theirs.
    EXPECT_EQ(paths, (std::vector<std::string>{"F B.txt", "D a", "D b", "F b-c.txt", "F b/a.txt",
                                               "D b/inner", "F b/inner/z.txt"}));
    // The root must be an existing folder; a plain file and a missing path are both errors and not
    // empty listings.
    EXPECT_FALSE(CollectTree(dir / "b-c.txt", &entries, &error));
    EXPECT_FALSE(CollectTree(dir / "nothing", &entries, &error));
}

TEST(CollectTree, Pack200MapsPackedFilesToTheirUnpackedNames) {
    bvtest::TempDir dir;
    ASSERT_TRUE(bvtest::MakeFolders(dir / "lib"));
    ASSERT_TRUE(bvtest::WriteFile(dir / "lib/app.pack", "P"));
    ASSERT_TRUE(bvtest::WriteFile(dir / "lib/other.jar", "J"));
    std::vector<ArchiveEntry> entries;
    std::string error;
    ASSERT_TRUE(CollectTree(dir.path(), &entries, &error)) << error;
    // Each pair gives the unpacked name first and the packed file second.
    ASSERT_TRUE(ApplyPack200(&entries, {{"lib/app.jar", "lib/app.pack"}}, &error)) << error;
    // The count stays at three, for the folder and two files: the packed file's entry is renamed
    // and retyped, and no entry is added for the unpacked name.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].recordPath, "lib/app.jar");
    EXPECT_EQ(entries[1].type, kRecordPack200);
    EXPECT_EQ(entries[2].recordPath, "lib/other.jar");

    // Lists the tree again because the call above has changed the first list. The two refusals are
    // a packed file that the tree does not hold, and an unpacked name that another file already
    // has.
    std::vector<ArchiveEntry> again;
    ASSERT_TRUE(CollectTree(dir.path(), &again, &error));
    EXPECT_FALSE(ApplyPack200(&again, {{"lib/x.jar", "lib/missing.pack"}}, &error));
    EXPECT_FALSE(ApplyPack200(&again, {{"lib/other.jar", "lib/app.pack"}}, &error));
}

// ------------------------------------------------------------------------ parser

struct Parsed {
    // One text per record in the form type:path:length, with a hyphen where the record has no
    // length field.
    std::vector<std::string> records;
    // The content of all records in a row, without separators.
    std::string content;
};

// A parser fed by pushing, as brimvale-pack feeds it, verified (the tool always hashes).
void ParserInto(ArchiveRecords* parser, Parsed* parsed, MixedHash* hash) {
    // Tests call this again on a used parser to begin a new stream, but parsed is not cleared and
    // keeps growing. The handlers hold the bare pointer, so parsed must outlive the feeding. The
    // hash may be null when a test compares no digest.
    ArchiveRecords_init(parser, hash, true, 0);
    parser->events.onStart = [parsed](const ArchiveRecord& r) {
        parsed->records.push_back(r.typeText + ":" + r.path + ":" +
                                  (r.hasLength ? std::to_string(r.length) : "-"));
        return true;
    };
    parser->events.onContent = [parsed](const uint8_t* d, size_t n) {
        parsed->content.append(reinterpret_cast<const char*>(d), n);
        return true;
    };
}

bool Feed(ArchiveRecords* parser, const std::string& bytes) {
    return ArchiveRecords_feed(parser, reinterpret_cast<const uint8_t*>(bytes.data()),
                               bytes.size());
}

// Pushed in chunks of any size, the parser sees the records the writer wrote and covers the
// bytes the launcher covers.
TEST(ArchiveRecords, ReadsWhatTheWriterWrote) {
    uint64_t covered = 0;
    std::string stream = BuildStream({{kRecordFolder, "d", ""},
                                      {kRecordFile, "d/f", "abc"},
                                      {kRecordFile, "e", ""},
                                      {7, "g", "xy"}},
                                     true, &covered);
    // Chunks of one byte split every field and number, chunks of three end at changing places
    // within the records, and the last size delivers everything in one call.
    for (size_t chunk : {size_t{1}, size_t{3}, stream.size()}) {
        Parsed parsed;
        MixedHash hash;
        MixedHash_init(&hash);
        ArchiveRecords parser;
        ParserInto(&parser, &parsed, &hash);
        for (size_t at = 0; at < stream.size(); at += chunk)
            ASSERT_TRUE(Feed(&parser, stream.substr(at, chunk)));
        EXPECT_TRUE(ArchiveRecords_finish(&parser));
        EXPECT_EQ(parser.end, RecordsEnd::kSignature);
        // Type 7 is reported like a file record, with its length and content; the parser leaves
        // the judgement of the type to the handler. The signature record does not appear in the
        // list.
        EXPECT_EQ(parsed.records, (std::vector<std::string>{"1:d:-", "0:d/f:3", "0:e:0", "7:g:2"}));
        EXPECT_EQ(parsed.content, "abcxy");
        EXPECT_EQ(parser.covered, covered);
        // The signature record states the signed length as text, and it must equal the parser's
        // own count: 4 + 11 + 6 + 8 = 29 bytes for these four records.
        EXPECT_EQ(parser.signatureLength, static_cast<int32_t>(covered));
        EXPECT_EQ(parser.signatureHex.size(), 1024u);
        uint8_t digest[kMixedDigestSize], expected[kMixedDigestSize];
        MixedHash_finish(&hash, digest);
        // Hashes just the first covered bytes in one go. Equality shows that the parser kept the
        // signature record out of its hash, even when that record came in the same chunk as the
        // signed ones.
        MixedDigest(stream.data(), covered, expected);
        EXPECT_EQ(memcmp(digest, expected, sizeof digest), 0);
    }
}

TEST(ArchiveRecords, TruncatedMalformedAndEndMarker) {
    Parsed parsed;
    ArchiveRecords parser;
    {
        ParserInto(&parser, &parsed, nullptr);
        // The record announces ten bytes and brings three. More could still follow, so the verdict
        // comes from the finish.
        Feed(&parser, Fields({"0", "f", "10"}) + "abc");
        EXPECT_FALSE(ArchiveRecords_finish(&parser));
        EXPECT_EQ(parser.end, RecordsEnd::kBrokenOff);
        EXPECT_EQ(parser.error, "the record stream stops inside a record");
    }
    {
        ParserInto(&parser, &parsed, nullptr);
        // A path of 1024 characters is one more than the longest that the writer accepts. The feed
        // itself fails here, and the error names the field that was too long.
        EXPECT_FALSE(Feed(&parser, Fields({"0", std::string(1024, 'p'), "1"}) + "x"));
        EXPECT_EQ(parser.end, RecordsEnd::kBrokenOff);
        EXPECT_NE(parser.error.find("Archive File Path"), std::string::npos);
    }
    {
        ParserInto(&parser, &parsed, nullptr);
        // After a complete record an empty type field, a lone NUL, is the end marker. What follows
        // it is ignored and does not make the feed fail.
        EXPECT_TRUE(
            Feed(&parser, FileRecord("0", "f", "1") + std::string(1, '\0') + "trailing junk"));
        EXPECT_TRUE(ArchiveRecords_finish(&parser));
        EXPECT_EQ(parser.end, RecordsEnd::kEndMarker);
        EXPECT_EQ(parser.records, 1);
        EXPECT_FALSE(parser.signatureSeen);
    }
}

// The rules the launcher and the tool share, pushed through the parser: before any record an
// empty type field ends a verified archive only at the stream's end; a signature record whose
// fields are missing or too long counts as one without a signature; and each record carries the
// launcher's refusal.
TEST(ArchiveRecords, SharedRules) {
    Parsed parsed;
    ArchiveRecords parser;
    ParserInto(&parser, &parsed, nullptr);
    // The same NUL at the very start, with a record after it, is refused; otherwise a single byte
    // put in front would make a full archive pass as an empty one.
    EXPECT_FALSE(Feed(&parser, std::string(1, '\0') + FileRecord("0", "f", "1")));
    EXPECT_EQ(parser.end, RecordsEnd::kBrokenOff);
    ParserInto(&parser, &parsed, nullptr);
    // With nothing after it the NUL is a valid end, so an archive without records is accepted.
    EXPECT_TRUE(Feed(&parser, std::string(1, '\0')));
    EXPECT_TRUE(ArchiveRecords_finish(&parser));
    EXPECT_EQ(parser.end, RecordsEnd::kEndMarker);

    // The three tails are no fields at all, a length field of 50 digits, and a valid length
    // followed by 5000 characters without a closing NUL.
    for (const std::string& tail :
         {std::string(), Fields({std::string(50, '7')}), Fields({"17"}) + std::string(5000, 'A')}) {
        ParserInto(&parser, &parsed, nullptr);
        // The result of the feed is left open on purpose of the loop: what counts for each tail is
        // the state after the finish.
        Feed(&parser, FileRecord("0", "f", "1") + Fields({"0", kSignatureBlockPath, "9"}) + tail);
        EXPECT_TRUE(ArchiveRecords_finish(&parser)) << tail.size();
        // The archive still ends as one with a signature record, and signatureSeen is set; only
        // signatureHexPresent tells that there is no signature to check.
        EXPECT_EQ(parser.end, RecordsEnd::kSignature) << tail.size();
        EXPECT_TRUE(parser.signatureSeen);
        EXPECT_FALSE(parser.signatureHexPresent) << tail.size();
    }

    std::vector<std::string> refusals;
    ParserInto(&parser, &parsed, nullptr);
    parser.depth = kMaxAcceptedArchiveNesting;  // the records of the deepest accepted archive
    // The handler returns true for refused records as well, so the parser goes on and one stream
    // can show the text for each case. An empty text means that the record is accepted.
    parser.events.onStart = [&](const ArchiveRecord& r) {
        refusals.push_back(r.path + ": " + RecordRefusalText(r));
        return true;
    };
    // The record with the negative length is made of fields alone, and the parser must find the
    // next record directly after it. The same .p2.l2 ending is refused for type 0 and accepted for
    // type 2, so at this depth the name alone does not make a nested archive.
    EXPECT_TRUE(Feed(&parser, FileRecord("0", "../x", "1") + Fields({"0", "neg", "-3"}) +
                                  FileRecord("0", "deep.p2.l2", "z") +
                                  FileRecord("2", "packed.p2.l2", "z") +
                                  FileRecord("0", "ok", "1")));
    EXPECT_EQ(refusals, (std::vector<std::string>{
                            "../x: its path leads outside the target folder",
                            "neg: it has a negative length",
                            "deep.p2.l2: it nests archives deeper than 4 levels",
                            "packed.p2.l2: ",
                            "ok: ",
                        }));
}

}  // namespace
