// Placeholder until the wrapper command is assembled: it answers with a clear error.
#include <cstdio>

#include "commands.h"

int RunWrapper(int, char**) {
    fprintf(stderr, "brimvale-pack: wrapper: not available in this build yet\n");
    return 2;
}
