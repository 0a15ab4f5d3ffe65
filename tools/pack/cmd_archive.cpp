// brimvale-pack archive: packs a folder into a compressed archive (.p2.l2), signed when a key is
// given.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive_file.h"
#include "cli.h"
#include "commands.h"
#include "platform.h"

namespace {

// The defaults named here are set at the top of RunArchive, and the thread limits and format names
// are checked in cli.cpp, so a change there has to be made here too.
const char kUsage[] =
    "usage: brimvale-pack archive [--key NAME.key] --out FILE.p2.l2 [--format xz|lzma]\n"
    "                             [--threads N] [--pack200 UNPACKED=PACKED ...] [--quiet] DIR\n"
    "\n"
    "Packs every folder and file under DIR into one compressed archive that the launcher\n"
    "extracts (a .l2 download, or a record of a wrapper):\n"
    "  --key NAME.key   sign the archive with this private key (from 'brimvale-pack keygen');\n"
    "                   without it the archive has no signature record, and a launcher that\n"
    "                   carries a public key refuses it\n"
    "  --out FILE       the archive to write (replaced if it exists; must not lie inside DIR)\n"
    "  --format F       xz (default): an .xz stream (CRC64) in blocks of 8 MiB that state their\n"
    "                   sizes, which the launcher decodes on up to 4 cores at once; lzma: the\n"
    "                   legacy single .lzma stream with the exact size in its header, decoded\n"
    "                   on one core (a little smaller)\n"
    "  --threads N      compress on N threads (default: one per processor); the archive is the\n"
    "                   same whatever N is\n"
    "  --pack200 UNPACKED=PACKED\n"
    "                   the file PACKED (a path relative to DIR) holds pack200 data; it is\n"
    "                   stored as a pack200 record named UNPACKED (relative to DIR), for which\n"
    "                   the launcher writes UNPACKED.p2 and runs the runtime's unpack200 to\n"
    "                   make UNPACKED. PACKED itself is not stored under its own name.\n"
    "  --quiet          no progress line and no summary\n"
    "\n"
    "Records use '/' separators and come in byte-wise sorted order, each folder before what it\n"
    "holds. Empty files are stored with length 0, which the launcher skips (it does not create\n"
    "them); empty folders are kept. A file named *.p2.l2 inside DIR is itself a compressed\n"
    "archive: the launcher extracts it into the same target while it passes.\n"
    "Exit status: 0 when FILE was written, 1 on an error, 2 for a usage error.\n";

// The null pointer makes Fail print its standard line about --help after a usage error.
const CommandText kCommand = {"archive", kUsage, nullptr};

// A leading slash or backslash, or a colon as second character ("C:"), counts as absolute. When
// the current directory is not known, the path comes back as given.
std::string Absolute(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':')))
        return path;
    const std::string cwd = platform::CurrentDirectory();
    if (cwd.empty())
        return path;
    return cwd + "/" + path;
}

// "a/./b//c/" -> "a/b/c": enough to tell whether the output lies inside the folder.
std::string Tidy(const std::string& path) {
    // Every part kept is added with a '/' before it, so the result is empty or starts with '/' and
    // never ends with one. That lets the caller compare folders by adding a single '/'.
    std::string out;
    size_t at = 0;
    std::string text = path;
    for (char& c : text)
        if (c == '\\')
            c = '/';
    // `at` may equal the size, which gives one last empty part that is skipped. The step past it,
    // to size + 1, ends the loop.
    while (at <= text.size()) {
        size_t slash = text.find('/', at);
        if (slash == std::string::npos)
            slash = text.size();
        std::string part = text.substr(at, slash - at);
        // Drops the last part: "/a/b" is cut at its second slash to "/a". When nothing is left to
        // drop, `out` stays empty, so ".." cannot climb above the root. This works on the text
        // alone and does not look at links on the disk.
        if (part == "..") {
            size_t cut = out.find_last_of('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (!part.empty() && part != ".") {
            out += "/" + part;
        }
        at = slash + 1;
    }
    return out;
}

}  // namespace

// Reads all arguments first, then loads the key, collects the tree, checks where the output lies
// and only then writes. Usage errors give 2 and later failures 1. `argv` starts with the first
// argument after the command's name, since the loop begins at 0.
int RunArchive(int argc, char** argv) {
    std::string keyPath, outPath, dir;
    ArchiveCompression format = ArchiveCompression::kXzBlocks;
    int threads = 0;
    std::vector<std::pair<std::string, std::string>> pack200;
    bool quiet = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument and moves `i` past it, so a value starting with '-' is not read
        // as an option. It gives nullptr when nothing follows. Only the "--key FILE" form is known
        // here; "--key=FILE" ends as an unknown option.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (ShowHelp(kCommand, arg)) {
            return 0;
        } else if (arg == "--quiet" || arg == "-q") {
            quiet = true;
        } else if (arg == "--key") {
            const char* v = value();
            if (!v)
                return Fail(kCommand, 2, "--key needs a private key file");
            keyPath = v;
        } else if (arg == "--out") {
            const char* v = value();
            if (!v)
                return Fail(kCommand, 2, "--out needs a file name");
            outPath = v;
        } else if (arg == "--format") {
            const char* v = value();
            // A missing value is passed on as an empty string, which ReadFormatOption refuses with
            // the same message as a wrong one. ReadThreadsOption is used in the same way.
            const std::string problem = ReadFormatOption(v ? v : "", &format);
            if (!problem.empty())
                return Fail(kCommand, 2, problem);
        } else if (arg == "--threads") {
            const char* v = value();
            const std::string problem = ReadThreadsOption(v ? v : "", &threads);
            if (!problem.empty())
                return Fail(kCommand, 2, problem);
        } else if (arg == "--pack200") {
            const char* v = value();
            std::string map = v ? v : "";
            size_t eq = map.find('=');
            // Both sides must be there: "=b" fails by eq == 0 and "a=" by eq + 1 == size. The
            // split is at the first '=', so PACKED may contain another one.
            if (eq == std::string::npos || eq == 0 || eq + 1 == map.size())
                return Fail(kCommand, 2, "--pack200 takes UNPACKED=PACKED");
            pack200.emplace_back(map.substr(0, eq), map.substr(eq + 1));
        } else if (!arg.empty() && arg[0] == '-') {
            return Fail(kCommand, 2, "unknown option '" + arg + "'");
        } else if (dir.empty()) {
            dir = arg;
        } else {
            return Fail(kCommand, 2, "more than one DIR given ('" + dir + "', '" + arg + "')");
        }
    }
    if (dir.empty())
        return Fail(kCommand, 2, "DIR is required");
    if (outPath.empty())
        return Fail(kCommand, 2, "--out FILE is required");

    std::string error;
    // Stays null without --key, and the archive is then written unsigned. Loading it before the
    // tree is read lets a bad key fail early.
    PrivateKeyPtr key;
    if (!keyPath.empty()) {
        key = LoadPrivateKeyFile(keyPath, &error);
        if (!key)
            return Fail(kCommand, 1, "cannot use key '" + keyPath + "': " + error);
    }

    std::vector<ArchiveEntry> entries;
    if (!CollectTree(dir, &entries, &error))
        return Fail(kCommand, 1, error);
    if (!ApplyPack200(&entries, pack200, &error))
        return Fail(kCommand, 1, error);
    std::string tidyDir = Tidy(Absolute(dir)), tidyOut = Tidy(Absolute(outPath));
    // The added slash makes this a test for whole folder names: for "/a/app" the output
    // "/a/app/x.p2.l2" is inside, while "/a/app2/x.p2.l2" is not. It has to come before
    // WriteArchiveFile, or the archive would be put into the folder it packs.
    if (tidyOut.compare(0, tidyDir.size() + 1, tidyDir + "/") == 0)
        return Fail(kCommand, 1,
                    "the output '" + outPath + "' lies inside the folder being packed");

    uint64_t bytesIn = 0;
    for (const ArchiveEntry& entry : entries) {
        // A fresh `ec` for each entry, so one failure does not blank the sizes after it. A size
        // that cannot be read counts as 0, as does an entry without a source path; this only
        // affects the progress total and the summary.
        std::error_code ec;
        uintmax_t size =
            entry.sourcePath.empty() ? 0 : std::filesystem::file_size(entry.sourcePath, ec);
        bytesIn += ec ? 0 : static_cast<uint64_t>(size);
    }

    Progress progress;
    Progress_start(&progress, "brimvale-pack archive", bytesIn, quiet);
    ArchiveCounts counts;
    bool written = WriteArchiveFile(
        entries, outPath, key.get(), format, threads, [&](size_t n) { Progress_add(&progress, n); },
        &counts, &error);
    // The line is wiped on success and failure alike, before Fail or the summary prints, so
    // neither lands behind a half-drawn line.
    Progress_end(&progress);
    if (!written)
        return Fail(kCommand, 1, error);
    if (quiet)
        return 0;
    std::error_code ec;
    uintmax_t bytesOut = std::filesystem::file_size(outPath, ec);
    // The strings built inside this call live until printf returns, which is what makes their
    // c_str() pointers valid. Folders have their own figure and are left out of the file count
    // given to SummaryFigures. If the output's size cannot be read, it is shown as 0.
    printf(
        "wrote %s (%s, %s): %d folders, %d files, %d pack200, %d nested archives; %llu bytes "
        "before compression, %llu covered; %s\n",
        outPath.c_str(), FormatName(format),
        key ? ("signed with a " + std::to_string(PrivateKeyBits(key.get())) + "-bit key").c_str()
            : "not signed",
        counts.folders, counts.files, counts.packed, counts.nested,
        static_cast<unsigned long long>(counts.uncompressed),
        static_cast<unsigned long long>(counts.covered),
        SummaryFigures(counts.files + counts.packed + counts.nested, bytesIn,
                       ec ? 0 : static_cast<uint64_t>(bytesOut), Progress_elapsedMs(progress))
            .c_str());
    return 0;
}
