#include "property_list.h"

#include <cstring>
#include <utility>

#include "log.h"

namespace {

constexpr char kEmptyEntry = '\x04';

// Position of the first NUL of the closing pair: the end of the last entry, or 0 for an empty
// list.
int FirstNulOfEnd(const PropertyList* list) {
    return list->end;
}

// Where a new entry starts: the second NUL of the closing pair, or 0 for an empty list.
int NewEntryPosition(const PropertyList* list) {
    int first = FirstNulOfEnd(list);
    return list->data[0] == '\0' ? 0 : first + 1;
}

// A refusal is logged, but only the first few one by one: a block of many pairs must not turn
// into as many log lines once the list is full.
constexpr int kRefusalsLogged = 10;
void LogRefusal(PropertyList* list, const char* what, const char* prefix, const char* name) {
    if (list->refused < kRefusalsLogged)
        LogMessage("[Extractor] Property list is full, dropping %s %s%.40s\n", what, prefix, name);
    else if (list->refused == kRefusalsLogged)
        LogMessage(
            "[Extractor] Property list is full, dropping further entries without a line each\n");
    list->refused += 1;
}

bool Fits(int position, size_t length) {
    return static_cast<size_t>(position) + length + 2 <=
           static_cast<size_t>(PropertyList::kCapacity);
}

// Makes room for `needed` bytes (at most kCapacity, which Fits has checked), keeping the list.
void Reserve(PropertyList* list, size_t needed) {
    if (needed <= static_cast<size_t>(list->allocated))
        return;
    size_t size = static_cast<size_t>(list->allocated) * 2;
    if (size < needed)
        size = needed;
    if (size > static_cast<size_t>(PropertyList::kCapacity))
        size = PropertyList::kCapacity;
    std::unique_ptr<char[]> grown(new char[size]);
    memcpy(grown.get(), list->data.get(), static_cast<size_t>(list->allocated));
    list->data = std::move(grown);
    list->allocated = static_cast<int>(size);
}

void WriteAt(PropertyList* list, int position, const char* bytes, size_t length) {
    Reserve(list, static_cast<size_t>(position) + length + 2);
    memcpy(list->data.get() + position, bytes, length);
    list->data[position + length] = '\0';
    list->data[position + length + 1] = '\0';
    list->end = position + static_cast<int>(length);
}

int AddPair(PropertyList* list, const char* prefix, const char* name, const char* value) {
    // The whole pair must fit before any part is written, so a full list never holds a name
    // without its value.
    int position = NewEntryPosition(list);
    size_t nameLength = strlen(prefix) + strlen(name);
    size_t valueLength = value[0] ? strlen(value) : 1;
    if (!Fits(position, nameLength + 1 + valueLength)) {
        LogRefusal(list, "property", prefix, name);
        return -1;
    }
    PropertyList_add(list, prefix);
    PropertyList_appendToLast(list, name);
    PropertyList_add(list, value);
    return 0;
}

}  // namespace

std::unique_ptr<PropertyList> PropertyList_create() {
    std::unique_ptr<PropertyList> list(new PropertyList);
    list->allocated = 256;
    list->data.reset(new char[list->allocated]);
    list->data[0] = '\0';
    list->data[1] = '\0';
    return list;
}

int PropertyList_add(PropertyList* list, const char* text) {
    int position = NewEntryPosition(list);
    size_t length = text[0] ? strlen(text) : 1;
    if (!Fits(position, length)) {
        LogRefusal(list, "entry", "", text);
        return -1;
    }
    WriteAt(list, position, text[0] ? text : &kEmptyEntry, length);
    return 0;
}

int PropertyList_appendToLast(PropertyList* list, const char* text) {
    if (!text[0])
        return 0;
    int position = FirstNulOfEnd(list);
    size_t length = strlen(text);
    if (!Fits(position, length)) {
        LogRefusal(list, "entry", "", text);
        return -1;
    }
    WriteAt(list, position, text, length);
    return 0;
}

int PropertyList_addStatic(PropertyList* list, const char* name, const char* value) {
    return AddPair(list, "bvstat_", name, value);
}

int PropertyList_addDynamic(PropertyList* list, const char* name, const char* value) {
    return AddPair(list, "bvdyna_", name, value);
}

int PropertyList_size(const PropertyList* list) {
    if (list->data[0] == '\0')
        return 2;
    return FirstNulOfEnd(list) + 2;
}
