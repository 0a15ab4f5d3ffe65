// Joining path components with the platform's separator. Kept apart from the file-system helpers
// because the log builds its file's path with it, and those helpers log.
#pragma once

#include <string>

// Turns every foreign separator into the platform's one in `base` and `component` (both in
// place), adds one separator unless `base` already ends with one, then appends `component`.
// An empty base yields the component alone.
std::string& AppendPath(std::string& base, std::string& component);
std::string& AppendPath(std::string& base, const char* component);
// output = base, then AppendPath with `first` and with `second` (skipped when null).
std::string& JoinPath(std::string& output, const std::string& base, const char* first,
                      const char* second = nullptr);
