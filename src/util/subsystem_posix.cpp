#include "subsystem.h"

// Executables here have no PE header and no console/GUI distinction: nothing to patch.
int FixWindowsSubsystem(const std::string&) {
    return 0;
}
