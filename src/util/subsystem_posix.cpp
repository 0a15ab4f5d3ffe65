#include "subsystem.h"

// Executables here have no PE header and no console/GUI distinction: nothing to patch.
Result FixWindowsSubsystem(const std::string&) {
    return Result::Ok();
}
