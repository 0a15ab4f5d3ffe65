// What the launcher would refuse in a wrapper that reads whole, so that `build` fails where the
// user's first start would, and `inspect` says so.
#pragma once

#include <string>
#include <vector>

#include "wrapper_format.h"

// What the launcher would refuse to run with, beyond `contents.problems` and a missing params
// block: an App Name or jre_name it refuses, an archive key that does not import. Empty when
// nothing.
std::vector<std::string> LauncherRefusals(const WrapperContents& contents);
