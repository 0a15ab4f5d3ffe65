/*
 * Gives the log standard output unconditionally, without consulting the environment.
 */
#include "log_console.h"

FILE* LogConsoleStream() {
    return stdout;
}
