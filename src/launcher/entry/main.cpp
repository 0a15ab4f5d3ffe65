// Entry point of the launcher: the developer test options, otherwise the whole run.
#include "entry.h"

int main(int argc, char** argv) {
    LauncherMain(argc, argv);
}
