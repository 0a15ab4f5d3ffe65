#include <string>

#include "devtests.h"
#include "platform.h"

// There is no C:\TEMP here; the user's temporary folder stands in for it.
const char* ExtractTestFolder() {
    static const std::string folder = platform::UserTempFolder();
    return folder.c_str();
}
