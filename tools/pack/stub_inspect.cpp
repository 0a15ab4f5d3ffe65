// Placeholder until the inspect command is assembled: it answers with a clear error.
#include <cstdio>

#include "commands.h"

int RunInspect(int, char**) {
    fprintf(stderr, "brimvale-pack: inspect: not available in this build yet\n");
    return 2;
}
