// Placeholder until the verify command is assembled: it answers with a clear error.
#include <cstdio>

#include "commands.h"

int RunVerify(int, char**) {
    fprintf(stderr, "brimvale-pack: verify: not available in this build yet\n");
    return 2;
}
