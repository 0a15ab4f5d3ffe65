// The properties handed to the Java side: one fixed array of NUL-terminated entries that
// alternate name, value, name, value ..., closed by a second NUL after the last entry.
#pragma once

#include <memory>

struct PropertyList {
    static constexpr int kCapacity = 200000;  // bytes, the closing NULs included
    // The entries and the closing NUL pair. The array grows with the list, up to kCapacity bytes
    // (most lists are a few hundred bytes); nothing after the closing pair is ever read.
    std::unique_ptr<char[]> data;
    int allocated = 0;  // bytes in `data`
    // Where the first NUL of the closing pair sits (0 for an empty list), kept so that adding an
    // entry costs its own length and not a scan of the list. Written only by the functions below.
    int end = 0;
    int refused = 0;  // entries and pairs that did not fit
};

// A new, empty list: the closing NUL pair alone.
std::unique_ptr<PropertyList> PropertyList_create();
// Adds `text` as a new entry; an empty text is stored as the single byte 0x04 so that no entry is
// empty. Returns 0, or -1 (logged, list unchanged) when the entry would not fit.
int PropertyList_add(PropertyList* list, const char* text);
// Extends the last entry by `text` (on an empty list it creates the first entry); an empty text
// changes nothing. Returns 0, or -1 (logged, list unchanged) when it would not fit.
int PropertyList_appendToLast(PropertyList* list, const char* text);
// Adds the pair ("bvstat_" + name, value) / ("bvdyna_" + name, value). The pair is added whole or,
// when it would not fit, not at all (logged, -1).
int PropertyList_addStatic(PropertyList* list, const char* name, const char* value);
int PropertyList_addDynamic(PropertyList* list, const char* name, const char* value);
// Bytes in use up to and including the closing NUL pair (2 for an empty list).
int PropertyList_size(const PropertyList* list);
