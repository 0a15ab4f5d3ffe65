// The properties handed to the Java side: one fixed array of NUL-terminated entries that
// alternate name, value, name, value ..., closed by a second NUL after the last entry.
#pragma once

#include <memory>

struct PropertyList {
    static constexpr int kCapacity = 200000;  // bytes, the closing NULs included
    std::unique_ptr<char[]> data;             // kCapacity bytes, zero-filled when created
};

// A new, empty list (all zero bytes).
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
