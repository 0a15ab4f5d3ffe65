// brimvale-pack list: shows the records of a compressed archive, nested archives included.
#include <cstdio>
#include <string>

#include "archive_reader.h"
#include "cli.h"
#include "commands.h"
#include "text.h"

namespace {

const char kUsage[] =
    "usage: brimvale-pack list FILE\n"
    "\n"
    "Decompresses the archive FILE (.lzma or .xz) and prints one line per record: its type\n"
    "(folder, file, pack200, nested, or the number found), its length and its path, read by\n"
    "the launcher's rules. The records of nested *.p2.l2 archives follow their record,\n"
    "indented. Each archive ends with a line about its signature record and the number of\n"
    "bytes the signature covers. A record the launcher would refuse (a path leaving the target\n"
    "folder or naming a device, a negative length, archives nested too deeply) is marked\n"
    "REFUSED. Exit status 0 when every archive could be read to its end and nothing is\n"
    "refused, 1 otherwise.\n";

// A usage error shows the whole (short) usage.
const CommandText kCommand = {"list", kUsage, kUsage};

// The order of the tests matters. A record of type file named lib.p2.l2 with length 120 is shown
// as nested, so the suffix must be tested before the file type; with length 0 there is no archive
// to open and it stays a file.
std::string Kind(const ArchiveRecord& record) {
    if (record.type == kRecordFolder)
        return "folder";
    if (record.type == kRecordPack200)
        return "pack200";
    if (record.length != 0 && EndsWith(record.path, kNestedArchiveSuffix))
        return "nested";
    if (record.type == kRecordFile)
        return "file";
    return "type " + record.typeText;
}

}  // namespace

int RunList(int argc, char** argv) {
    std::string path;
    int status;
    if (!ReadOperandAndOptions(kCommand, argc, argv, {}, "FILE", &path, &status))
        return status;
    if (path.empty())
        return Fail(kCommand, 2, "FILE is required");

    bool allComplete = true;
    bool anyRefused = false;
    ArchiveWalkCallbacks callbacks;
    // The callbacks hold the flags by reference and run during WalkArchiveFile below, while both
    // are still alive. They print as the walk goes, so a long archive is never collected in memory
    // here.
    callbacks.onRecord = [&anyRefused](int depth, const ArchiveRecord& record) {
        std::string indent(static_cast<size_t>(depth) * 4, ' ');
        std::string length = record.hasLength ? std::to_string(record.length) : "-";
        // The record's path is the name after unpacking; the note adds the suffix back to show the
        // packed name.
        std::string note = record.type == kRecordPack200
                               ? "  (unpacked from " + record.path + kPack200Suffix + ")"
                               : "";
        // An empty text means the launcher would accept the record. A refusal is noted and the
        // listing goes on, so one run shows them all.
        std::string why = RecordRefusalText(record);
        if (!why.empty()) {
            note += "  REFUSED by the launcher: " + why;
            anyRefused = true;
        }
        // The length is passed as text so that a "-" can stand in the same column as the numbers.
        // The path comes from the archive and is made printable before it reaches the terminal.
        printf("%s%-8s %12s  %s%s\n", indent.c_str(), Kind(record).c_str(), length.c_str(),
               PrintableText(record.path.c_str()).c_str(), note.c_str());
    };
    callbacks.onArchiveEnd = [&allComplete](const ArchiveSummary& s) {
        std::string indent(static_cast<size_t>(s.depth) * 4, ' ');
        printf("%s%s: %d records, %llu bytes covered; ", indent.c_str(), s.name.c_str(), s.records,
               static_cast<unsigned long long>(s.covered));
        if (s.signatureLengthPresent) {
            // The stored length is signed and the covered count is not. Cast alone, -1 would
            // become 18446744073709551615, so the test for a negative value keeps it from ever
            // counting as equal. A difference is only shown and does not change the exit status.
            printf("signature record present (%zu hex digits, Signature Length %lld%s)\n",
                   s.signatureHex.size(), static_cast<long long>(s.signatureLength),
                   static_cast<uint64_t>(s.signatureLength) == s.covered && s.signatureLength >= 0
                       ? ""
                       : ", which differs from the covered count");
        } else if (s.signatureSeen) {
            printf("signature record without its body\n");
        } else {
            printf("no signature record\n");
        }
        // A damaged archive still gets its summary line first, with the records counted so far,
        // and then the reason. The flag makes the command end with 1 even if the other archives
        // are complete.
        if (!s.complete) {
            printf("%s  damaged: %s\n", indent.c_str(), s.problem.c_str());
            allComplete = false;
        }
    };
    std::string error;
    // This stands for a walk that failed as a whole; what the callbacks found in the archives is
    // judged by the two flags in the return below.
    if (!WalkArchiveFile(path, callbacks, &error))
        return Fail(kCommand, 1, error);
    return allComplete && !anyRefused ? 0 : 1;
}
