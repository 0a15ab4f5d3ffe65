// brimvale-pack verify: checks an archive's signature, and those of the archives nested in it,
// exactly as the launcher would.
#include <cstdio>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "cli.h"
#include "commands.h"
#include "platform.h"
#include "scoped.h"
#include "signer.h"
#include "text.h"

namespace {

// Walks an archive with two callbacks and turns what they saw into the exit status. The public key
// is read and imported before the walk, so a bad key fails before any archive line is printed.
// During the walk onRecord counts refused records per nesting level in refusedAt, and onArchiveEnd
// takes the count of its own level, combines it with the signature check and prints the verdict.
// The totals `archives` and `good` decide the result at the end.
const char kUsage[] =
    "usage: brimvale-pack verify --public NAME.pub.hex FILE\n"
    "\n"
    "Decompresses the archive FILE, computes the digest of the bytes before its signature\n"
    "record as the launcher does, and checks the signature with the public key (the\n"
    "hexadecimal DER text that 'brimvale-pack keygen' writes). Nested *.p2.l2 archives are\n"
    "checked the same way, with the same key. Prints one line per archive.\n"
    "Records that the launcher would refuse (a path leaving the target folder or naming a\n"
    "device, a negative length, archives nested too deeply) are reported, signed or not.\n"
    "Exit status: 0 when every archive is complete, validly signed and acceptable to the\n"
    "launcher; 1 when one is unsigned, badly signed, damaged or refused; 2 for a usage error.\n";

// A usage error shows the whole (short) usage.
const CommandText kCommand = {"verify", kUsage, kUsage};

// Appends to `text`, so the caller passes an empty string. Returns false when the file cannot be
// opened.
bool ReadText(const std::string& path, std::string* text) {
    platform::FileOwner file(platform::OpenFile(path.c_str(), "rb"));
    if (!file)
        return false;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file.get())) > 0)
        text->append(chunk, n);
    return true;
}

}  // namespace

int RunVerify(int argc, char** argv) {
    std::string publicPath, path;
    int status;
    // False means that the command is finished and `status` is its exit status.
    if (!ReadOperandAndOptions(kCommand, argc, argv,
                               {{"--public", "--public needs a key file", &publicPath}}, "FILE",
                               &path, &status))
        return status;
    if (publicPath.empty())
        return Fail(kCommand, 2, "--public HEXFILE is required");
    if (path.empty())
        return Fail(kCommand, 2, "FILE is required");

    std::string hex, error;
    if (!ReadText(publicPath, &hex))
        return Fail(kCommand, 1, "cannot read public key '" + publicPath + "'");
    PublicKeyPtr key = ImportPublicKeyHex(hex, &error);
    if (!key)
        return Fail(kCommand, 1, "'" + publicPath + "' holds no usable public key: " + error);

    int archives = 0, good = 0;
    std::vector<int> refusedAt;  // refused records per nesting level, of the archive being read
    ArchiveWalkCallbacks callbacks;
    // Runs for records at every level. It only prints and counts; the verdict waits for the end of
    // the archive that holds the record.
    callbacks.onRecord = [&](int depth, const ArchiveRecord& record) {
        std::string why = RecordRefusalText(record);
        if (why.empty())
            return;
        // Grows on demand: a first refusal at depth 2 makes three counters, with zeros for depths
        // 0 and 1.
        if (refusedAt.size() <= static_cast<size_t>(depth))
            refusedAt.resize(static_cast<size_t>(depth) + 1, 0);
        refusedAt[static_cast<size_t>(depth)] += 1;
        printf("%sREFUSED by the launcher: record '%s': %s\n",
               std::string(static_cast<size_t>(depth) * 4, ' ').c_str(),
               PrintableText(record.path.c_str()).c_str(), why.c_str());
    };
    callbacks.onArchiveEnd = [&](const ArchiveSummary& s) {
        ++archives;
        std::string indent(static_cast<size_t>(s.depth) * 4, ' ');
        std::string verdict;
        bool ok = false;
        int refused = 0;
        // The list may be shorter than this depth when nothing was refused so deep.
        if (refusedAt.size() > static_cast<size_t>(s.depth)) {
            refused = refusedAt[static_cast<size_t>(s.depth)];
            // Reset so that the next archive at the same depth does not inherit the refusals of
            // this one.
            refusedAt[static_cast<size_t>(s.depth)] = 0;
        }
        // Damage comes first: the digest of an archive that was not read to its end says nothing
        // about its signature.
        if (!s.complete) {
            verdict = "DAMAGED (" + s.problem + ")";
        } else if (!s.signatureLengthPresent) {
            verdict = "NOT SIGNED (no signature record)";
        } else {
            // 1 is a match and 0 a mismatch; other results mean that the text cannot be a
            // signature of this key.
            int r = CheckSignature(s.digest, s.signatureHex.c_str(), key.get());
            if (r == 1) {
                ok = true;
                verdict = "signature valid";
            } else if (r == 0) {
                verdict = "signature INVALID";
            } else {
                verdict = "signature INVALID (not a signature for this key's size)";
            }
        }
        // A valid signature over records the launcher refuses is no good archive.
        if (refused > 0) {
            // Reads for example "signature valid, but 2 records REFUSED by the launcher".
            verdict += ", but " + std::to_string(refused) + " record" + (refused == 1 ? "" : "s") +
                       " REFUSED by the launcher";
            ok = false;
        }
        printf("%s%s: %s, %d records, %llu bytes covered\n", indent.c_str(),
               PrintableText(s.name.c_str()).c_str(), verdict.c_str(), s.records,
               static_cast<unsigned long long>(s.covered));
        // Only a note, without effect on the verdict. A negative length turns into a huge unsigned
        // number in the cast and so counts as different too.
        if (s.signatureLengthPresent && static_cast<uint64_t>(s.signatureLength) != s.covered)
            printf("%s  note: its Signature Length field says %lld\n", indent.c_str(),
                   static_cast<long long>(s.signatureLength));
        if (ok)
            ++good;
    };
    // A walk that fails gives status 1 even when some archives were already reported.
    if (!WalkArchiveFile(path, callbacks, &error))
        return Fail(kCommand, 1, error);
    // Nested archives count like the outer one: a valid outer archive with one unsigned archive
    // inside gives good 1 of 2, hence status 1.
    return good == archives ? 0 : 1;
}
