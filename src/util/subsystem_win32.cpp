#include "subsystem.h"

Result FixWindowsSubsystem(const std::string& exePath) {
    return PatchPeSubsystemToGui(exePath);
}
