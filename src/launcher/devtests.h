// Developer test options: each exercises one subsystem on its own and ends the run without
// touching any installation. The entry point offers the command line to them first.
#pragma once

// "--mkdir FOLDER": creates one folder level. Returns 0.
int RunMkdirTest(const char* folder);
// "--fennowdale-extracttest": extracts "test.p2.l2" (current folder), verified with the built-in
// test key, into the extract-test folder (C:\TEMP on Windows, the user's temporary folder
// elsewhere). Returns 0, or 1 when the archive was refused (logged).
int RunExtractTest();
// "--fennowdale-downloadtest2 URL": downloads and extracts an archive into the user's temporary
// folder. Returns 0, or 1 when the archive was refused (logged).
int RunDownloadAndExtractTest(const char* url);
// "--test-macos-arch": prints "INTEL". Returns 0.
int RunArchTest();

// Where the extract test writes.
const char* ExtractTestFolder();
// Bytes the extract test copies at most (the size of the archive it was made for).
constexpr long long kExtractTestBytes = 63586021;
// The hexadecimal DER public key the extract test verifies with.
extern const char* const kExtractTestKeyHex;
