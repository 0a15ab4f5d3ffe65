// The process's explicit application user model ID (the taskbar grouping on Windows).
#pragma once

// Sets the ID through the shell when the shell offers it, logging each step; a missing shell
// library or function leaves the run going without an ID. Does nothing where there is no such ID.
void SetProcessAppId(const char* appId);
