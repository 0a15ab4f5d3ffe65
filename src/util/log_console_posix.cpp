/*
 * Settles the log's terminal stream once, on the first call, by an exact, case-sensitive match of
 * the variable.
 */
#include <cstring>

#include "log_console.h"
#include "platform.h"

namespace {

FILE* Choose() {
    const char* value = platform::GetEnv("BRIMVALE_LOG");
    return value && strcmp(value, "stderr") == 0 ? stderr : nullptr;
}

}  // namespace

FILE* LogConsoleStream() {
    static FILE* const stream = Choose();
    return stream;
}
