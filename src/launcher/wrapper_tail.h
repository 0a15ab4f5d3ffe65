// Reading the launcher's own configuration: the params block (dynamic properties) and the wrapper
// tail (static properties followed by the archive records), both found inside the program's file
// by their markers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "result.h"
#include "settings.h"
#include "text.h"

// The install type that the tail's "Install Type" text names.
InstallType InstallTypeOf(const std::string& text);

// True when `text` is not empty and equals one of the arguments, ignoring letter case.
bool ArgumentPresent(const char* text, int argumentCount, char** arguments);

// Reads the params block of `programPath` into a new PropertyList and the dynamic part of
// `settings`. Fails (logged) when the file cannot be opened, holds no params marker or gives a
// JRE name that cannot be used; a truncated block only ends the list of pairs.
Result ReadParamsBlock(const char* programPath, bool prepareOnly, WrapperSettings* settings);

// Reads the fourteen static fields of the tail, settles the update URL and the silent, repair and
// reinstall flags against the arguments (those after the program path), adds the static
// properties, loads the signature key and leaves the tail source, positioned at the first
// archive record, in `settings`. Fails (logged) when the file cannot be opened, holds no tail
// marker, names an App that cannot be a folder name or carries a key that does not import. A
// field that is missing or too long ends the tail there: the remaining fields stay empty and the
// tail source is left empty.
Result ReadTailProperties(const char* programPath, int argumentCount, char** arguments,
                          WrapperSettings* settings);

// The field reading behind both, from an area's source: `size` bytes follow the marker in the
// file (INT64_MAX when unknown). ReadParamsFromSource closes `source` when done; the tail source
// is handed on in `settings` (or closed and replaced by an empty one). For the fuzzing harness,
// which feeds areas from memory.
struct RingBuffer;
Result ReadParamsFromSource(RingBuffer* source, int64_t size, bool prepareOnly,
                            WrapperSettings* settings);
Result ReadTailFromSource(RingBuffer* source, int64_t size, int argumentCount, char** arguments,
                          WrapperSettings* settings);
