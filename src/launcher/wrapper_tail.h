// Reading the launcher's own configuration: the params block (dynamic properties) and the wrapper
// tail (static properties followed by the archive records), both found inside the program's file
// by their markers.
#pragma once

#include <cstdio>
#include <memory>

#include "settings.h"
#include "text.h"

// True when `text` is not empty and equals one of the arguments, ignoring letter case.
bool ArgumentPresent(const char* text, int argumentCount, char** arguments);

// Reads the params block of `programPath` into a new PropertyList and the dynamic part of
// `settings`. Ends the process with status 1 when the file cannot be opened or holds no params
// marker; a truncated block only ends the list of pairs.
void ReadParamsBlock(const char* programPath, bool prepareOnly, WrapperSettings* settings);

// Reads the fourteen static fields of the tail, settles the update URL and the silent, repair and
// reinstall flags against the arguments (those after the program path), adds the static
// properties, loads the signature key and leaves the tail source, positioned at the first
// archive record, in `settings`. Ends the process with status 1 when the file cannot be opened or
// holds no tail marker. A field that is missing or too long ends the tail there: the remaining
// fields stay empty and the tail source is left empty.
void ReadTailProperties(const char* programPath, int argumentCount, char** arguments,
                        WrapperSettings* settings);
