// brimvale-pack params: gives a wrapper its params block. In a signed wrapper the block goes into
// the signature (an unauthenticated attribute of the first signer), so every download can carry
// its own settings while the signature stays valid; an unsigned wrapper gets it appended.
#include "cmd_params.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "cli.h"
#include "commands.h"
#include "name_rules.h"
#include "pe_image.h"
#include "platform.h"
#include "scoped.h"
#include "signed_wrapper.h"
#include "text.h"
#include "wrapper_format.h"

namespace {

// Works out a ParamsEdit, a plan that replaces one stretch of IN's bytes, and streams IN through
// it into a partial file. RunParams only parses options; SetWrapperParams reads the signature and
// the wrapper, merges the pairs and fills in the plan before it creates anything on disk.
// WriteEdit then sends headers, kept bytes and block through ParamsOutput, whose scans, checksum
// and byte count therefore describe the file as written. After that the order matters: patch the
// checksum, compare the marker positions, close, move into place.
const char kUsage[] =
    "usage: brimvale-pack params [--param NAME=VALUE ...] [--param-file NAME=FILE ...]\n"
    "                            [--clear] [--quiet] IN --out OUT\n"
    "\n"
    "Writes OUT: the wrapper IN with a new params block (the dynamic settings the launcher reads\n"
    "first: update_url, jre_name, splash_image, force_spawn ...). A jre_name holds letters,\n"
    "digits, ., _ and + only, at most 64 of them, and is neither Brimvale nor the wrapper's App\n"
    "Name, in any case.\n"
    "  --param NAME=VALUE    set NAME to VALUE: replaces the value of a pair of that name, or\n"
    "                        adds the pair at the end\n"
    "  --param-file NAME=FILE  the same with the whole content of FILE as the value (for long\n"
    "                        values such as a Base64 splash image)\n"
    "  --clear               start from no pairs instead of the pairs IN holds\n"
    "  --quiet               no progress line and no summary\n"
    "  --out OUT             the file to write; it may be IN itself. It is written beside its\n"
    "                        final name and moved into place only when complete.\n"
    "\n"
    "When IN carries an Authenticode signature (made with 'osslsigncode sign' from a wrapper\n"
    "built with 'brimvale-pack wrapper --no-params'), the block goes into the signature as an\n"
    "unauthenticated attribute of the first signer (object identifier 0.0.0.0.0.0.0, 204928\n"
    "bytes with its filler): the signature stays valid, other unauthenticated attributes such\n"
    "as a timestamp are kept, and the certificate length, the security directory and the PE\n"
    "checksum are brought up to date. When IN is not signed, the block is appended at the end,\n"
    "replacing the one IN ends with.\n"
    "Exit status: 0 when OUT was written, 1 on an error (OUT not written), 2 for a usage error.\n";

// The copy buffer is 1 MiB (1048576 bytes), too much to put on a thread's stack, so CopyRange
// takes it from the heap.
constexpr size_t kChunk = 1 << 20;

const CommandText kCommand = {"params", kUsage, nullptr};

// The new file, with the launcher's two marker searches and the PE checksum running over every
// byte written.
struct ParamsOutput {
    // Opened for writing by SetWrapperParams, which also closes it explicitly so that a failing
    // close can be reported.
    platform::FileOwner file;
    PeChecksum checksum;
    // Both scans need MarkerScan_init before the first write. Their `end` is the offset just past
    // the marker found, so it is compared with the marker's offset plus its size.
    MarkerScan tail;
    MarkerScan params;
    Progress progress;
    // Grows only in write(). The checksum patch overwrites four bytes in place and leaves it
    // alone, so it stays equal to the file's length and can serve to compute where an appended
    // block starts.
    uint64_t written = 0;
    // Set by whichever step fails; SetWrapperParams hands it to its caller after removing the
    // partial file.
    std::string error;

    // The scans and the checksum take the bytes before fwrite does, so after a failed write they
    // are ahead of the file. Callers must stop at the first false and give up the output.
    bool write(const uint8_t* data, size_t length) {
        MarkerScan_feed(&tail, data, length);
        MarkerScan_feed(&params, data, length);
        PeChecksum_feed(&checksum, data, length);
        if (length && fwrite(data, 1, length, file.get()) != length) {
            error = std::string("cannot write the output: ") + strerror(errno);
            return false;
        }
        written += length;
        Progress_add(&progress, length);
        return true;
    }
    // Goes by the string's size, not by a terminator: headers, table and block all hold zero
    // bytes.
    bool write(const std::string& bytes) {
        return write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
};

// Copies bytes [from, to) of `in`.
bool CopyRange(FILE* in, uint64_t from, uint64_t to, ParamsOutput* out) {
    // Also guards the unsigned subtraction below, which would wrap to a huge length. An appended
    // block takes this way out for its second range, where `resume` is the file size.
    if (from >= to)
        return true;
    // Each call seeks for itself, because the second range starts beyond the stretch that is
    // dropped.
    if (platform::Seek64(in, static_cast<int64_t>(from), SEEK_SET) != 0) {
        out->error = "cannot read the input";
        return false;
    }
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
    uint64_t left = to - from;
    while (left > 0) {
        // A range of 2500000 bytes goes in pieces of 1048576, 1048576 and 402848.
        size_t want = left < kChunk ? static_cast<size_t>(left) : kChunk;
        // The range comes from the layout read earlier, so a short read is an error here and not a
        // normal end of file.
        if (fread(chunk.get(), 1, want, in) != want) {
            out->error = "cannot read the input (did it change while being read?)";
            return false;
        }
        if (!out->write(chunk.get(), want))
            return false;
        left -= want;
    }
    return true;
}

// What goes into OUT: IN's bytes up to `cut` (with its headers patched), `inserted`, then IN's
// bytes from `resume` to its end.
struct ParamsEdit {
    // Says that there are headers to patch and a checksum to fill in; a wrapper that is not a
    // Windows executable is copied without either.
    bool pe = false;
    // True only together with `pe`.
    bool signedFile = false;
    PeLayout layout;
    // IN's bytes from `cut` up to `resume` are dropped. An unsigned IN of 10000 bytes whose old
    // block starts at 9000 has cut 9000 and resume 10000; without an old block both are 10000.
    uint64_t cut = 0;
    std::string inserted;
    uint64_t resume = 0;
    // Used for signed files only; it goes into the size half of the security directory entry.
    uint32_t newTableSize = 0;
    uint64_t markerOffset = 0;  // where the new block's marker will lie (signed files)
};

// Writes strictly front to back, since the scans and the checksum need the bytes in file order.
// For a PE the headers go out whole, so `cut` must not lie before headersEnd. After a failure `ok`
// keeps the later steps from writing, and the first error text stays.
bool WriteEdit(const std::string& inPath, const ParamsEdit& edit, ParamsOutput* out) {
    platform::FileOwner in(platform::OpenFile(inPath.c_str(), "rb"));
    if (!in) {
        out->error = "cannot read " + inPath + ": " + strerror(errno);
        return false;
    }
    bool ok = true;
    uint64_t copied = 0;
    if (edit.pe) {
        // The checksum is summed with its own field as zero and filled in at the end.
        std::string headers(edit.layout.headersEnd, '\0');
        // When this read fails, the patches below still land in the buffer, which has its full
        // size already, but `ok` keeps it from being written.
        ok = fread(&headers[0], 1, headers.size(), in.get()) == headers.size();
        if (!ok)
            out->error = "cannot read the headers of " + inPath;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&headers[0]);
        WriteLe32(bytes + edit.layout.checksumOffset, 0);
        // A directory entry holds the table's offset first and its size four bytes on. Only the
        // size changes, because the new table starts where the old one did.
        if (edit.signedFile)
            WriteLe32(bytes + edit.layout.securityEntryOffset + 4, edit.newTableSize);
        ok = ok && out->write(headers);
        copied = headers.size();
    }
    // Starts after the headers for a PE and at 0 for other files.
    ok = ok && CopyRange(in.get(), copied, edit.cut, out);
    if (ok && !edit.signedFile) {
        // Zero bytes where the bytes before the marker would hide it from the launcher's search.
        static const uint8_t zero = 0;
        // Each zero passes through the scan too, so the loop ends as soon as no partial match is
        // pending. If 1000 kept bytes need one zero, the block starts at 1001. A signed file gets
        // no such filler, as its table has to stay at its recorded offset.
        while (ok && out->params.matched != 0)
            ok = out->write(&zero, 1);
    }
    ok = ok && out->write(edit.inserted);
    // Copies what follows the old certificate table in a signed file; for an appended block the
    // range is empty.
    ok = ok && CopyRange(in.get(), edit.resume, edit.layout.fileSize, out);
    return ok;
}

// Keeps `message` as the error; false, for `return Refuse(...)`.
bool Refuse(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

}  // namespace

// Expects argv to start at the command's own first argument. Everything wrong with the options is
// reported before IN is opened.
int RunParams(int argc, char** argv) {
    std::string inPath, outPath;
    ParamPairs changes;
    bool clear = false, quiet = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // Options are handled from left to right, so a mistake before the help option is reported
        // instead of the help.
        if (ShowHelp(kCommand, arg)) {
            return 0;
        } else if (arg == "--clear") {
            clear = true;
        } else if (arg == "--quiet" || arg == "-q") {
            quiet = true;
        } else if (arg == "--out" || arg == "--param" || arg == "--param-file") {
            if (i + 1 >= argc)
                return Fail(kCommand, 2, arg + " needs a value");
            // The next argument is taken as it is, even when it starts with a dash. A repeated
            // --out keeps the last path, while --param and --param-file collect in `changes` in
            // the order given.
            std::string value = argv[++i];
            std::string error;
            if (arg == "--out")
                outPath = value;
            else if (int status = AddParamOption(arg, value, &changes, &error))
                return Fail(kCommand, status, error);
        } else if (!arg.empty() && arg[0] == '-') {
            // A lone dash ends up here as well, so it cannot stand for standard input.
            return Fail(kCommand, 2, "unknown option '" + arg + "'");
        } else if (inPath.empty()) {
            inPath = arg;
        } else {
            return Fail(kCommand, 2, "more than one IN given ('" + inPath + "', '" + arg + "')");
        }
    }
    if (inPath.empty())
        return Fail(kCommand, 2, "IN is required");
    if (outPath.empty())
        return Fail(kCommand, 2, "--out OUT is required");

    ParamsRequest request;
    request.inPath = inPath;
    request.outPath = outPath;
    request.changes = changes;
    request.clear = clear;
    request.quiet = quiet;
    std::string error;
    if (!SetWrapperParams(request, &error))
        return Fail(kCommand, 1, error);
    return 0;
}

// Every refusal up to the opening of the partial file leaves the disk as it was. `error` refers to
// the caller's string and is used as working space by the checks.
bool SetWrapperParams(const ParamsRequest& request, std::string* errorOut) {
    const std::string& inPath = request.inPath;
    const std::string& outPath = request.outPath;
    std::string& error = *errorOut;
    error = InputProblem(inPath);
    if (!error.empty())
        return false;
    // Read before the wrapper contents, since the PE check decides which message a file without a
    // tail gets.
    FileSignature signature;
    if (!ReadFileSignature(inPath, &signature, &error))
        return false;
    WrapperContents contents;
    if (!ReadWrapper(inPath, &contents, &error)) {
        // Depends on the wording of ReadWrapper's message: if "no wrapper tail" is reworded there,
        // this clearer refusal no longer appears.
        if (signature.pe == PeCheck::kNotPe && error.find("no wrapper tail") != std::string::npos)
            return Refuse(&error, inPath + " is neither a Windows executable nor a wrapper");
        return Refuse(&error, error + " (make it with 'brimvale-pack wrapper')");
    }

    // The launcher takes a params update_url only from a setup whose tail names no URL of its
    // own ("D"); anywhere else the pair would be carried and never used.
    for (const auto& change : request.changes)
        if (change.first == "update_url" && contents.fields[kUpdateUrl] != "D")
            return Refuse(&error, "update_url: " + inPath + " has the fixed update URL '" +
                                      UrlForLog(contents.fields[kUpdateUrl]) +
                                      "' in its tail, and the launcher reads update_url from the "
                                      "params only when that URL is D (build it with "
                                      "update_url = \"D\" to give each download its own)");
    // The changes are applied one after the other, so a name given twice on the command line ends
    // with its later value.
    ParamPairs pairs = request.clear ? ParamPairs() : contents.params;
    for (const auto& change : request.changes) {
        bool replaced = false;
        // The first pair of the name keeps its place and takes the new value, and further ones go.
        // With a=1, b=2, a=3 and the change a=9 the result is a=9, b=2.
        for (auto it = pairs.begin(); it != pairs.end();) {
            if (it->first != change.first) {
                ++it;
            } else if (!replaced) {
                it->second = change.second;
                replaced = true;
                ++it;
            } else {
                it = pairs.erase(it);  // the launcher would take the last one
            }
        }
        if (!replaced)
            pairs.push_back(change);
    }
    // Checks the merged list, so pairs carried over from IN must pass as well as the new ones.
    if (!CheckParamPairs(pairs, &error))
        return false;
    // Here too a jre_name that came from IN is held to the rules, even when this run did not
    // change it.
    for (const auto& pair : pairs) {
        if (pair.first != "jre_name")
            continue;
        if (!IsSafeJreName(pair.second.c_str()))
            return Refuse(&error,
                          "jre_name '" + pair.second +
                              "' must hold only letters, digits, ., _ and + (it names the JRE's "
                              "folders and its download)");
        std::string problem = NameLengthProblem("jre_name", pair.second);
        // The clash is looked at only when the length is fine, so the first problem found is the
        // one reported.
        if (problem.empty())
            problem =
                NameClashProblem("the wrapper's App Name", contents.fields[kAppName], pair.second);
        if (!problem.empty())
            return Refuse(&error, problem);
    }
    const std::string block = ParamsBlockBytes(pairs);

    ParamsEdit edit;
    edit.pe = signature.pe == PeCheck::kPe;
    edit.layout = signature.layout;
    edit.signedFile = edit.pe && signature.layout.signedFile();
    const PeLayout& layout = signature.layout;
    if (edit.signedFile) {
        // The launcher's search takes the first marker in the file. One before the table would win
        // over the new block, and it cannot be removed because the signature covers it. One inside
        // the table goes away with the old table.
        if (contents.haveParams && contents.paramsMarkerOffset < layout.tableOffset)
            return Refuse(&error,
                          inPath + " already holds a params block in its signed part (offset " +
                              std::to_string(contents.paramsMarkerOffset) +
                              "), which the launcher would read instead; build the wrapper with "
                              "'wrapper --no-params' and sign that");
        if (block.size() > kSignedParamsContentSize)
            return Refuse(&error, "the params block takes " + std::to_string(block.size()) +
                                      " bytes; inside a signature it holds at most " +
                                      std::to_string(kSignedParamsContentSize) +
                                      " (marker, count and pairs)");
        // Filled with zeros to a fixed size, so the content takes the same room whatever the pairs
        // are.
        std::string content = block;
        content.resize(kSignedParamsContentSize, '\0');
        std::string der;
        // The table starts with the entry of the first certificate, whose header precedes the DER
        // signature; only the DER goes to SetParamsAttribute.
        const uint8_t* entry = signature.table.data();
        if (!SetParamsAttribute(entry + kWinCertificateHeaderSize,
                                signature.entryLength - kWinCertificateHeaderSize, content, &der,
                                &error))
            return Refuse(&error, inPath + ": " + error);
        // Certificate entries end on 8-byte boundaries. With an 8-byte header, a signature of
        // 205001 bytes ends at 205009 and its entry takes 205016.
        const size_t entrySize =
            AlignedEntryEnd(static_cast<uint32_t>(kWinCertificateHeaderSize + der.size()));
        // Zero-filled from the start, so the bytes between the end of the DER and the entry's end
        // need no further step.
        std::string table(entrySize, '\0');
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&table[0]);
        // The length written covers header, DER and padding.
        WriteLe32(bytes, static_cast<uint32_t>(entrySize));
        WriteLe16(bytes + 4, kWinCertRevision2);
        WriteLe16(bytes + 6, kWinCertTypePkcsSignedData);
        memcpy(bytes + kWinCertificateHeaderSize, der.data(), der.size());
        // Further certificates of the table stay as they are.
        const uint32_t next = AlignedEntryEnd(signature.entryLength);
        if (next < signature.table.size())
            table.append(reinterpret_cast<const char*>(signature.table.data()) + next,
                         signature.table.size() - next);
        // Keeps the cast to the 32-bit newTableSize below from cutting off high bits.
        if (table.size() > 0xFFFFFFF0u)
            return Refuse(&error, "the new certificate table is too large");
        // The content must lie in the DER in one unbroken piece for the launcher to read it. It
        // begins with the marker, so its position is the marker's: table offset 500000, header 8
        // and position 7000 give 507008.
        const size_t contentAt = der.find(content);
        if (contentAt == std::string::npos)
            return Refuse(&error, "OpenSSL did not write the params block as it was given");
        edit.markerOffset = layout.tableOffset + kWinCertificateHeaderSize + contentAt;
        edit.newTableSize = static_cast<uint32_t>(table.size());
        // The old table is replaced as a whole; the kept further certificates are already part of
        // `table`.
        edit.cut = layout.tableOffset;
        edit.inserted = table;
        edit.resume = static_cast<uint64_t>(layout.tableOffset) + layout.tableSize;
    } else {
        // Appending drops everything from the old marker to the end of the file, which would take
        // the tail along here.
        if (contents.haveParams && contents.paramsMarkerOffset < contents.tailMarkerOffset)
            return Refuse(&error, inPath +
                                      " holds its params block before its tail; it cannot be "
                                      "replaced in place");
        edit.cut = contents.haveParams ? contents.paramsMarkerOffset : layout.fileSize;
        // WriteEdit sends the headers out whole, so a cut inside them could not be honoured.
        if (edit.pe && edit.cut < layout.headersEnd)
            return Refuse(&error, inPath + ": the params block overlaps the headers");
        edit.inserted = block;
        edit.resume = layout.fileSize;
    }

    std::error_code statError;
    const std::filesystem::perms inPermissions =
        std::filesystem::status(inPath, statError).permissions();

    // Written beside the target and moved into place at the end: a failure leaves no OUT and
    // never touches IN, which may be OUT itself.
    const std::string partial = outPath + ".part";
    // From here on a failure has a partial file to clean up.
    ParamsOutput out;
    MarkerScan_init(&out.tail, kWrapperTailMarker, kTailMarkerSize);
    MarkerScan_init(&out.params, kWrapperParamsMarker, kParamsMarkerSize);
    out.file.reset(platform::OpenFile(partial.c_str(), "w+b"));
    if (!out.file)
        return Refuse(&error, "cannot create " + partial + ": " + strerror(errno));
    // Kept front, inserted bytes and kept rest. Filler zeros written before an appended block are
    // not foreseen in this figure.
    const uint64_t total = edit.cut + edit.inserted.size() + (layout.fileSize - edit.resume);
    Progress_start(&out.progress, "brimvale-pack params", total, request.quiet);
    bool ok = WriteEdit(inPath, edit, &out);
    Progress_end(&out.progress);
    if (ok && edit.pe) {
        // The four bytes go straight to the file and not through write(), which would feed them to
        // the sum and the scans and count them as new length.
        uint8_t field[4];
        WriteLe32(field, PeChecksum_value(out.checksum));
        ok = platform::Seek64(out.file.get(), edit.layout.checksumOffset, SEEK_SET) == 0 &&
             fwrite(field, 1, sizeof field, out.file.get()) == sizeof field;
        if (!ok)
            out.error = std::string("cannot write the checksum: ") + strerror(errno);
    }
    // The launcher searches from the start of the file: it must land on the new block.
    const uint64_t expected =
        edit.signedFile ? edit.markerOffset : out.written - edit.inserted.size();
    // An appended block is the last thing written, so its start is the length less its size, with
    // filler zeros already counted.
    if (ok && (!out.params.found || out.params.end != expected + kParamsMarkerSize)) {
        out.error =
            "the launcher would not find the new params block: a params marker lies "
            "earlier in the file, at offset " +
            std::to_string(out.params.end - kParamsMarkerSize);
        ok = false;
    }
    // The bytes before the cut keep their offsets, so the first tail marker has to be found
    // exactly where ReadWrapper saw it.
    if (ok && (!out.tail.found || out.tail.end != contents.tailMarkerOffset + kTailMarkerSize)) {
        out.error = "the wrapper tail would move; nothing was written";
        ok = false;
    }
    // Closed before the move: a close that fails has lost bytes, and Windows moves no open file.
    if (platform::CloseFile(out.file) != 0 && ok) {
        out.error = "cannot write " + partial + ": " + strerror(errno);
        ok = false;
    }
    if (ok && platform::MoveReplace(partial.c_str(), outPath.c_str()) != 0) {
        out.error = "cannot move " + partial + " to " + outPath + ": " + strerror(errno);
        ok = false;
    }
    if (!ok) {
        // Comes after the close, since Windows would not delete the file while it is open here.
        platform::DeleteFilePath(partial.c_str());
        return Refuse(&error, out.error);
    }
    // The new file runs like the old one did.
    std::error_code ignored;
    // The permissions were read before the move, because OUT may have replaced IN by now. Failing
    // to set them does not fail the command: the file is complete and in place.
    std::filesystem::permissions(outPath, inPermissions, ignored);
    if (!request.quiet) {
        std::string where =
            edit.signedFile ? "inside the signature (signed by " +
                                  (signature.info.subject.empty() ? std::string("an unknown signer")
                                                                  : signature.info.subject) +
                                  ")"
                            : "appended (the file is not signed)";
        // The count is that of all pairs in the block, carried over ones included, not just those
        // set in this run.
        printf("wrote %s: %zu params %s; %s\n", outPath.c_str(), pairs.size(), where.c_str(),
               SummaryFigures(1, layout.fileSize, out.written, Progress_elapsedMs(out.progress))
                   .c_str());
    }
    return true;
}
