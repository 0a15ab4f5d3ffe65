// Placeholder until the list command is assembled: it answers with a clear error.
#include <cstdio>

#include "commands.h"

int RunList(int, char**) {
    fprintf(stderr, "brimvale-pack: list: not available in this build yet\n");
    return 2;
}
