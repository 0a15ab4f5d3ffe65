// Test seams of the failure notice.
#pragma once

#include <string>

// Called with the title and text instead of showing anything (null: the system's way again).
using FatalNoticeHook = void (*)(const std::string& title, const std::string& text);
void SetFatalNoticeHookForTesting(FatalNoticeHook hook);
// Forgets the noted reason.
void ResetFatalReasonForTesting();
