// Commands not assembled yet answer with a clear error instead of pretending to work.
#include <cstdio>

#include "commands.h"

static int NotYet(const char* name) {
    fprintf(stderr, "brimvale-pack: %s: not available in this build yet\n", name);
    return 2;
}

int RunKeygen(int, char**) { return NotYet("keygen"); }
int RunArchive(int, char**) { return NotYet("archive"); }
int RunList(int, char**) { return NotYet("list"); }
int RunVerify(int, char**) { return NotYet("verify"); }
int RunWrapper(int, char**) { return NotYet("wrapper"); }
int RunInspect(int, char**) { return NotYet("inspect"); }
