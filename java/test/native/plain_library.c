/* A library that loads but exports no version: what a GU folder holds when its utility library
   predates the version export. */
int kit_test_plain_library(void) { return 0; }
