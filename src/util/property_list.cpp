#include "property_list.h"

#include <cstring>

#include "log.h"

namespace {

constexpr char kEmptyEntry = '\x04';

// Position of the first NUL of the first pair of consecutive NULs: the end of the last entry, or
// 0 for an empty list.
int FirstNulOfEnd(const PropertyList* list) {
    const char* d = list->data.get();
    if (d[0] == '\0')
        return 0;
    for (int i = 1; i + 1 < PropertyList::kCapacity; ++i)
        if (d[i] == '\0' && d[i + 1] == '\0')
            return i;
    return PropertyList::kCapacity - 2;  // unreachable: every write leaves a closing pair
}

// Where a new entry starts: the second NUL of the closing pair, or 0 for an empty list.
int NewEntryPosition(const PropertyList* list) {
    int first = FirstNulOfEnd(list);
    return list->data[0] == '\0' ? 0 : first + 1;
}

bool Fits(int position, size_t length) {
    return static_cast<size_t>(position) + length + 2 <=
           static_cast<size_t>(PropertyList::kCapacity);
}

void WriteAt(PropertyList* list, int position, const char* bytes, size_t length) {
    memcpy(list->data.get() + position, bytes, length);
    list->data[position + length] = '\0';
    list->data[position + length + 1] = '\0';
}

int AddPair(PropertyList* list, const char* prefix, const char* name, const char* value) {
    // The whole pair must fit before any part is written, so a full list never holds a name
    // without its value.
    int position = NewEntryPosition(list);
    size_t nameLength = strlen(prefix) + strlen(name);
    size_t valueLength = value[0] ? strlen(value) : 1;
    if (!Fits(position, nameLength + 1 + valueLength)) {
        LogMessage("[Extractor] Property list is full, dropping property %s%s\n", prefix, name);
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
    list->data.reset(new char[PropertyList::kCapacity]());
    return list;
}

int PropertyList_add(PropertyList* list, const char* text) {
    int position = NewEntryPosition(list);
    size_t length = text[0] ? strlen(text) : 1;
    if (!Fits(position, length)) {
        LogMessage("[Extractor] Property list is full, dropping entry %.40s\n", text);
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
        LogMessage("[Extractor] Property list is full, dropping entry %.40s\n", text);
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
