// brimvale-pack: makes signed archives and assembles wrappers for the launcher.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int, char**);
    const char* summary;
};

// One table drives both the help text and the dispatch, so an entry here makes a command listed
// and callable. Entries print in this order, and the first matching name wins, so names have to be
// unique.
const Command kCommands[] = {
    {"build", RunBuild,
     "build PROJECT.toml [--out DIR]  make the setups and the update folder of a project"},
    {"keygen", RunKeygen, "keygen --out NAME             make a 4096-bit RSA signing key pair"},
    {"archive", RunArchive,
     "archive --key KEY --out F.p2.l2 DIR   pack, sign and compress a folder"},
    {"list", RunList, "list FILE                       show the records of an archive"},
    {"verify", RunVerify, "verify --public HEXFILE FILE    check an archive's signature"},
    {"wrapper", RunWrapper, "wrapper --launcher EXE --out SETUP ...   assemble a wrapper"},
    {"params", RunParams,
     "params --param NAME=VALUE ... IN --out OUT   set a wrapper's params (signed or not)"},
    {"launch-file", RunLaunchFile,
     "launch-file --main-class CLASS ... OUTPUT   write a GU folder's launch file"},
    {"check-project", RunCheckProject,
     "check-project PROJECT.toml      read and check a project file, show what it describes"},
    {"inspect", RunInspect,
     "inspect FILE                    show a wrapper's signature, fields, records and params,\n"
     "                                  or the fields of a launch file"},
};

void Usage(FILE* out) {
    fprintf(out, "usage: brimvale-pack COMMAND [OPTIONS]\n\ncommands:\n");
    for (const Command& c : kCommands)
        fprintf(out, "  %s\n", c.summary);
    fprintf(out, "\nRun 'brimvale-pack COMMAND --help' for the options of one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Without a command argv[1] is null, so this test has to come before the comparisons below.
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    // Help that was asked for goes to standard output with status 0, while the usage shown after a
    // mistake goes to standard error with status 2.
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
        strcmp(argv[1], "help") == 0) {
        Usage(stdout);
        return 0;
    }
    // The program and command names are dropped: `brimvale-pack list F` calls RunList with argc 1
    // and argv[0] "F". With nothing after the command, argc is 0.
    for (const Command& c : kCommands)
        if (strcmp(argv[1], c.name) == 0)
            return c.run(argc - 2, argv + 2);
    fprintf(stderr, "brimvale-pack: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    return 2;
}
