// brimvale-pack build: one project file to the setups of both platforms, the update folder and
// a build report.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "build_project.h"
#include "cli.h"
#include "commands.h"
#include "platform.h"
#include "project_file.h"
#include "setup_parts.h"

namespace {

// The default for --out is set in RunBuild and those for --format and --threads in BuildOptions,
// so this text has to follow them.
const char kUsage[] =
    "usage: brimvale-pack build PROJECT.toml [--out DIR] [--parts DIR] [--format xz|lzma]\n"
    "                           [--threads N] [--quiet]\n"
    "\n"
    "Reads PROJECT.toml (docs/project-file.md) and makes, in DIR (default: dist beside the\n"
    "project file):\n"
    "  <App>-<version>-windows.exe, <App>-<version>-linux\n"
    "                 the setups; with a runtime shipped both ways, also ...-online setups\n"
    "                 that download it from the update folder\n"
    "  update/windows/, update/linux/\n"
    "                 the update folder of each platform: the runtime's, the GU's and the\n"
    "                 App's version files and signed archives, under the names the launcher\n"
    "                 asks for; upload update/ as it stands to the project's update URL\n"
    "  symbols/       the launchers' and libraries' debug information, for crash reports\n"
    "  build-report.json, build-report.txt\n"
    "                 every file with its size and SHA-256, and what each setup carries (for\n"
    "                 programs and for people)\n"
    "DIR is replaced whole, and only once everything is made: a failed build leaves it as it\n"
    "was. A DIR that holds files but no build-report.json is refused.\n"
    "  --parts DIR    take the launchers, utility libraries and the kit's jar from DIR\n"
    "                 (default: <prefix>/share/brimvale of the installation, or the build trees)\n"
    "  --format F     how the archives are compressed: xz (default), in 8 MiB blocks that the\n"
    "                 launcher decodes on up to 4 cores at once; lzma, one .lzma stream\n"
    "                 decoded on one core (a little smaller)\n"
    "  --threads N    compress on N threads (default: one per processor); the archives are\n"
    "                 the same whatever N is\n"
    "  --quiet        no progress line and no summary\n"
    "Exit status: 0 when DIR was written, 1 on an error, 2 for a usage error.\n";

const CommandText kCommand = {"build", kUsage, nullptr};

// Empty when the link cannot be read. The path goes to PartFolders together with the --parts
// folder.
std::string ToolPath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

}  // namespace

// The signal that asked the build to stop, or 0.
volatile sig_atomic_t g_stopSignal = 0;

int RunBuild(int argc, char** argv) {
    // ReadOperandAndOptions knows only options that take a value, so the --quiet switch is taken
    // out first and the other arguments are passed on in their order.
    std::vector<char*> rest;
    bool quiet = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quiet" || arg == "-q")
            quiet = true;
        else
            rest.push_back(argv[i]);
    }
    std::string path, out, partsDir, formatText, threadsText;
    // Set only when ReadOperandAndOptions returns false, so it must not be read after a success.
    int status;
    if (!ReadOperandAndOptions(
            kCommand, static_cast<int>(rest.size()), rest.data(),
            {{"--out", "--out needs a folder", &out},
             {"--parts", "--parts needs a folder", &partsDir},
             {"--format", "--format takes lzma or xz", &formatText},
             {"--threads", "--threads takes a number from 1 to 64", &threadsText}},
            "PROJECT.toml", &path, &status))
        return status;
    if (path.empty())
        return Fail(kCommand, 2, "PROJECT.toml is required");
    BuildOptions options;
    // An option left out has an empty text and is not parsed, which keeps the default of
    // BuildOptions. Both texts are parsed before the loop starts, and the first problem in this
    // order is the one reported.
    for (const std::string& problem :
         {formatText.empty() ? std::string() : ReadFormatOption(formatText, &options.format),
          threadsText.empty() ? std::string() : ReadThreadsOption(threadsText, &options.threads)})
        if (!problem.empty())
            return Fail(kCommand, 2, problem);

    // Taken before the project is read, so the time in the summary covers the whole command and
    // not just BuildProject.
    const uint32_t started = platform::TimerMs();
    Project project;
    std::string error;
    if (!ReadProjectFile(path, "linux", &project, &error))
        return Fail(kCommand, 1, error);
    // The default depends on the project's folder, so it can be set only after the project file
    // has been read.
    if (out.empty())
        out = (std::filesystem::path(project.folder) / "dist").string();

    SetupParts parts;
    if (!FindSetupParts(PartFolders(partsDir, ToolPath()), project.gu.kit, &parts, &error))
        return Fail(kCommand, 1, error);

    options.outDir = out;
    Progress progress;
    std::string current;
    // BuildProject reports running totals while Progress_add wants increments: 10 and then 25 adds
    // 10 and then 15. A new step name ends the old line and starts one with its own total. The
    // lambda refers to `progress` and `current`, so both must outlive the build.
    options.onProgress = [&](const std::string& step, uint64_t done, uint64_t total) {
        if (step != current) {
            if (!current.empty())
                Progress_end(&progress);
            current = step;
            Progress_start(&progress, "brimvale-pack build: " + step, total, quiet);
        }
        // The test also guards the unsigned subtraction: a `done` that repeats or falls back adds
        // nothing instead of wrapping to a huge number.
        if (done > progress.done)
            Progress_add(&progress, done - progress.done);
    };
    // Ctrl-C or a SIGTERM ends the build at its next step, which removes what it made; the
    // signal then ends the tool as it would have.
    struct sigaction action = {};
    // The handler only stores the number, because little else is allowed inside a signal handler.
    // The work of stopping is done by BuildProject, which asks stopRequested.
    action.sa_handler = [](int signal) { g_stopSignal = signal; };
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted go on after the signal instead of failing with EINTR, so
    // the build ends at its own check and not through a stray read error.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    options.stopRequested = [] { return g_stopSignal != 0; };
    BuildResult result;
    const bool built = BuildProject(project, parts, options, &result, &error);
    // Looked at before `built`, so a signal decides how the tool ends even if it came too late to
    // stop the build.
    if (g_stopSignal) {
        if (!current.empty())
            Progress_end(&progress);
        fprintf(stderr, "brimvale-pack: build: %s\n", error.c_str());
        // The default action has to be back before raise, or the handler would just store the
        // number again. The process then dies of the signal itself, which a calling shell can tell
        // from an ordinary exit status.
        signal(g_stopSignal, SIG_DFL);
        raise(g_stopSignal);
    }
    if (!current.empty())
        Progress_end(&progress);
    if (!built)
        return Fail(kCommand, 1, error);
    // Warnings and the list of kept files go to standard error even with --quiet, which silences
    // only the progress line and the summary.
    for (const std::string& warning : result.warnings)
        fprintf(stderr, "brimvale-pack: build: warning: %s\n", warning.c_str());
    if (!result.kept.empty()) {
        std::string kept;
        for (const std::string& path : result.kept)
            kept += (kept.empty() ? "" : ", ") + path;
        fprintf(stderr, "brimvale-pack: build: left in %s, not made by build: %s\n", out.c_str(),
                kept.c_str());
    }
    if (quiet)
        return 0;
    int setups = 0;
    uint64_t bytes = 0;
    for (const BuiltFile& f : result.files) {
        // The comparison adds 1 for a setup and 0 for any other kind, while `bytes` sums all
        // files.
        setups += f.kind == "setup";
        bytes += f.size;
    }
    printf("built %s %s into %s: %d setups, %zu files, %s in %.1f s (see build-report.json)\n",
           project.appName.c_str(), project.version.given.c_str(), out.c_str(), setups,
           result.files.size(), HumanBytes(bytes).c_str(),
           static_cast<double>(platform::TimerMs() - started) / 1000.0);
    return 0;
}
