// Switches a console program to the GUI subsystem, so that a child started by this GUI program
// gets no console window.
#pragma once

#include <string>

#include "result.h"

// Rewrites the low byte of the PE subsystem field of `exePath` to 2 (GUI), in place, logging the
// byte before and after. Fails (logged), without writing, when the file cannot be opened, holds
// no PE signature, or its first signature is not the one its DOS header points at with an
// optional header of a 32- or 64-bit image (long enough for the field) after it. Windows only:
// a no-op that succeeds on other platforms.
Result FixWindowsSubsystem(const std::string& exePath);
// The portable work behind it, also used by tests on every platform.
Result PatchPeSubsystemToGui(const std::string& exePath);
