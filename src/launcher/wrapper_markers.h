// The two marker patterns that start the params block and the wrapper tail. Both searches start
// at the beginning of the program's own file, so each pattern may occur in it exactly once: at
// its area. The launcher therefore never holds a marker as one contiguous constant; it builds
// each one at run time with one immediate store per byte.
#pragma once

#include <cstdint>
#include <memory>

#include "wrapper_layout.h"

// Fills the caller's 64-byte array with the params marker.
void AssembleParamsMarker(uint8_t (&marker)[kParamsMarkerSize]);
// A new 128-byte array holding the tail marker.
std::unique_ptr<uint8_t[]> AssembleTailMarker();
