/*
 * Gives RunExtractTest a fixed folder, independent of the user's temporary folder.
 */
#include "devtests.h"

const char* ExtractTestFolder() {
    return "C:\\TEMP";
}
