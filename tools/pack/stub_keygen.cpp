// Placeholder until the keygen command is assembled: it answers with a clear error.
#include <cstdio>

#include "commands.h"

int RunKeygen(int, char**) {
    fprintf(stderr, "brimvale-pack: keygen: not available in this build yet\n");
    return 2;
}
