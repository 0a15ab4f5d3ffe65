// Placeholder until the archive command is assembled: it answers with a clear error.
#include <cstdio>

#include "commands.h"

int RunArchive(int, char**) {
    fprintf(stderr, "brimvale-pack: archive: not available in this build yet\n");
    return 2;
}
