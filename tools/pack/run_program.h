// Runs a helper program of the build (jlink, osslsigncode) and keeps what it prints, so that the
// tool's own output stays one line per step and a failure can show the helper's words.
#pragma once

#include <string>
#include <vector>

// Runs `argv` (argv[0] is looked up on PATH when it has no '/') with standard input from
// /dev/null and standard output and error gathered into `output`. Gives the exit status, 128 + the
// signal for a program that a signal ended, or -1 (with `output` saying why) when it could not
// start.
int RunProgram(const std::vector<std::string>& argv, std::string* output);
// The same, with `secret` readable by the program from descriptor 3 ("/dev/fd/3"), through a
// pipe: it never lies in a file that a killed build could leave behind.
int RunProgramWithSecret(const std::vector<std::string>& argv, const std::string& secret,
                         std::string* output);

// The last `lines` lines of `text`, joined with "; ", for a one-line error.
std::string LastLines(const std::string& text, int lines);
