// The class list the GU's class-data archive is dumped from, and the JVM options it is dumped
// with. Making and using the archive is tested end to end (tests/e2e/test_pack_build.py).
#include "gu_class_data.h"

#include <gtest/gtest.h>

namespace {

// The GU's names go in before the first line that begins with @, or at the end when there is none;
// if the list opens with such a line, they come first. A missing newline at the end of either list
// is added, so two names cannot run together.
TEST(GuClassData, TheGusNamesGoBeforeTheRuntimesFirstAtLine) {
    struct Case {
        const char* runtime;
        const char* gu;
        const char* merged;
    } cases[] = {
        {"java/lang/Object\n@lambda-form-invoker x\n@cp y\n", "gu/Main\n",
         "java/lang/Object\ngu/Main\n@lambda-form-invoker x\n@cp y\n"},
        {"java/lang/Object\n@x\n", "gu/Main", "java/lang/Object\ngu/Main\n@x\n"},
        {"@x\njava/lang/Object\n", "gu/Main\n", "gu/Main\n@x\njava/lang/Object\n"},
        {"java/lang/Object\n", "gu/Main\n", "java/lang/Object\ngu/Main\n"},
        {"java/lang/Object", "gu/Main\n", "java/lang/Object\ngu/Main\n"},
        {"", "gu/Main\n", "gu/Main\n"},
        {"java/lang/Object\n", "", "java/lang/Object\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MergedClassList(c.runtime, c.gu), c.merged) << c.runtime << "|" << c.gu;
}

// Heap sizes, compressed pointers, object alignment and the choice of collector pass, in their
// given order. The near misses matter: -XX:+UseSerialGC is kept, while -XX:+UseGC names no
// collector and -XX:+PrintGC does not begin with Use.
TEST(GuClassData, TheDumpGetsTheOptionsThatShapeAnArchive) {
    const std::vector<std::string> options = {
        "-Xmx64m", "-Xms16m", "-Dfoo=bar", "-XX:-UseCompressedOops",
        "-XX:+UseCompressedClassPointers", "-XX:+UseSerialGC", "-XX:ObjectAlignmentInBytes=16",
        "-XX:MaxHeapSize=1g", "-XX:+UseStringDeduplication", "-XX:+UseGC", "-Xlog:gc",
        "-javaagent:a.jar", "-XX:+PrintGC", "-Xss2m"};
    const std::vector<std::string> shaping = {
        "-Xmx64m", "-Xms16m", "-XX:-UseCompressedOops", "-XX:+UseCompressedClassPointers",
        "-XX:+UseSerialGC", "-XX:ObjectAlignmentInBytes=16", "-XX:MaxHeapSize=1g"};
    EXPECT_EQ(ArchiveShapingOptions(options), shaping);
}

}  // namespace
