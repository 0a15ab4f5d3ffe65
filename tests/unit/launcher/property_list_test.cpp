/*
 * Pins down the byte layout and the capacity rules of PropertyList, a fixed array of
 * NUL-terminated entries with one more NUL to close the list. The tests fill a list through the
 * add and append calls, then compare the raw bytes taken by Bytes, so a misplaced terminator shows
 * up as well as wrong text. The later tests push the list to its limit and check that a refused
 * entry or pair leaves the content as it was, and that mass refusals keep the log short.
 */
#include "property_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_support.h"

namespace {

// A byte string from a literal with embedded NULs.
#define B(literal) std::string(literal, sizeof(literal) - 1)

// The length comes from PropertyList_size, which counts the NULs: a list holding "a" gives 3
// bytes. Building the string from the pointer alone would stop at the first NUL.
std::string Bytes(const PropertyList* list) {
    return std::string(list->data.get(), static_cast<size_t>(PropertyList_size(list)));
}

TEST(PropertyList, EntriesAreLaidOutByteForByte) {
    struct Case {
        const char* what;
        std::function<void(PropertyList*)> build;
        std::string bytes;
    } cases[] = {
        {"empty list", [](PropertyList*) {}, B("\0\0")},
        {"one entry", [](PropertyList* l) { PropertyList_add(l, "a"); }, B("a\0\0")},
        {"empty entry becomes 0x04",
         [](PropertyList* l) {
             PropertyList_add(l, "a");
             // An empty entry would be a lone NUL right after the previous one, which is how the
             // list ends, so a 0x04 byte stands in for it.
             PropertyList_add(l, "");
         },
         B("a\0\x04\0\0")},
        {"first entry empty", [](PropertyList* l) { PropertyList_add(l, ""); }, B("\x04\0\0")},
        {"append extends the last entry",
         [](PropertyList* l) {
             PropertyList_add(l, "a");
             PropertyList_add(l, "b");
             // The text starts on the NUL of "b", so the entry grows to "bcd" and no new entry
             // begins.
             PropertyList_appendToLast(l, "cd");
         },
         B("a\0bcd\0\0")},
        {"append on an empty list creates the first entry",
         [](PropertyList* l) { PropertyList_appendToLast(l, "x"); }, B("x\0\0")},
        {"appending nothing changes nothing",
         [](PropertyList* l) {
             PropertyList_add(l, "a");
             PropertyList_appendToLast(l, "");
         },
         B("a\0\0")},
        {"static and dynamic pairs",
         [](PropertyList* l) {
             PropertyList_addDynamic(l, "jre_name", "J");
             PropertyList_addStatic(l, "app_name", "");
         },
         B("bvdyna_jre_name\0J\0bvstat_app_name\0\x04\0\0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = PropertyList_create();
        c.build(list.get());
        EXPECT_EQ(Bytes(list.get()), c.bytes);
    }
}

TEST(PropertyList, EntryThatDoesNotFitIsRefusedWithoutWritingPastTheArray) {
    bvtest::LogCapture log;
    auto list = PropertyList_create();
    const int capacity = PropertyList::kCapacity;
    // An entry of capacity - 2 bytes leaves exactly room for its NUL and the closing NUL.
    EXPECT_EQ(PropertyList_add(list.get(), std::string(capacity - 2, 'a').c_str()), 0);
    EXPECT_EQ(PropertyList_size(list.get()), capacity);
    // Even an empty entry takes two bytes, 0x04 and its NUL, and none are left.
    EXPECT_EQ(PropertyList_add(list.get(), ""), -1);
    EXPECT_EQ(PropertyList_appendToLast(list.get(), "b"), -1);
    EXPECT_EQ(list->data[capacity - 2], '\0');
    EXPECT_EQ(list->data[capacity - 1], '\0');
    EXPECT_TRUE(log.contains("Property list is full"));

    auto fresh = PropertyList_create();
    // Here capacity - 1 letters and two NULs make one byte too many. The size stays 2, that of an
    // empty list.
    EXPECT_EQ(PropertyList_add(fresh.get(), std::string(capacity - 1, 'a').c_str()), -1);
    EXPECT_EQ(PropertyList_size(fresh.get()), 2);
}

TEST(PropertyList, PairIsAddedWholeOrNotAtAll) {
    bvtest::LogCapture log;
    auto list = PropertyList_create();
    // The size is now capacity - 28, which leaves 28 bytes. "bvstat_name" takes 12 with its NUL,
    // the 40-byte value 41 more.
    ASSERT_EQ(PropertyList_add(list.get(), std::string(PropertyList::kCapacity - 30, 'a').c_str()),
              0);
    std::string before = Bytes(list.get());
    // The name would fit, the value would not: neither is written.
    EXPECT_EQ(PropertyList_addStatic(list.get(), "name", std::string(40, 'v').c_str()), -1);
    EXPECT_EQ(Bytes(list.get()), before);
    EXPECT_TRUE(log.contains("dropping property bvstat_name"));
    EXPECT_EQ(PropertyList_addDynamic(list.get(), "n", "v"), 0);
    // The new pair starts on the old closing NUL, so that byte is cut from the expected text and
    // the literal brings a new one.
    EXPECT_EQ(Bytes(list.get()), before.substr(0, before.size() - 1) + B("bvdyna_n\0v\0\0"));
}

// Once the list is full, a block of many more pairs costs no more than a few lines in the log.
TEST(PropertyList, ManyRefusalsAreLoggedOnce) {
    bvtest::LogCapture log;
    auto list = PropertyList_create();
    int added = 0;
    for (int i = 0; i < 20000; ++i)
        added += PropertyList_addDynamic(list.get(), ("name" + std::to_string(i)).c_str(),
                                         "some value of a few bytes") == 0;
    EXPECT_GT(added, 0);
    EXPECT_LT(added, 20000);
    // A refused pair counts once, not once for its name and once for its value.
    EXPECT_EQ(list->refused, 20000 - added);
    EXPECT_EQ(log.count("[Extractor] Property list is full, dropping property bvdyna_name"), 10);
    EXPECT_EQ(log.count("dropping further entries without a line each\n"), 1);
    // Every pair that went in is there, in order, and the list still ends with its NUL pair.
    std::string bytes = Bytes(list.get());
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
    EXPECT_NE(bytes.find(B("bvdyna_name0\0some value of a few bytes\0")), std::string::npos);
    // Names don't get shorter as i grows, so after the first refusal the rest are refused too and
    // the last pair stored is number added - 1. The NUL in the search keeps name12 from matching
    // name123.
    std::string last = "bvdyna_name" + std::to_string(added - 1);
    EXPECT_NE(bytes.find(last + std::string(1, '\0')), std::string::npos);
}

}  // namespace
