#include "subsystem.h"

int FixWindowsSubsystem(const std::string& exePath) {
    return PatchPeSubsystemToGui(exePath);
}
