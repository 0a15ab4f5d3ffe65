#include "launch_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"
#include "test_support.h"

namespace {

std::string Nul(std::initializer_list<std::string> fields) {
    std::string bytes;
    for (const std::string& f : fields)
        bytes.append(f).push_back('\0');
    return bytes;
}

// Contents with every field the version `v` has filled in.
LaunchFileContents Filled(int32_t v) {
    LaunchFileContents c;
    c.version = v;
    c.mainClass = "demo.gu.Main";
    c.appName = "Demo App";
    c.jvmMem = 256;
    c.jvmStack = 32;
    c.classPath = {"gu.jar", "lib/x y.jar"};
    c.extraArguments = {"--first", "", "caf\xE9"};
    if (v >= 3)
        c.compatibilityClass = "demo.gu.Compat";
    if (v >= 5)
        c.appJvmOptions = {"-Xss2m", "-Dname=a b"};
    return c;
}

void ExpectSameFields(const LaunchFileContents& read, const LaunchFileContents& written) {
    EXPECT_EQ(read.version, written.version);
    EXPECT_EQ(read.mainClass, written.mainClass);
    EXPECT_EQ(read.appName, written.appName);
    EXPECT_EQ(read.jvmMem, written.jvmMem);
    EXPECT_EQ(read.jvmStack, written.jvmStack);
    EXPECT_EQ(read.classPath, written.classPath);
    EXPECT_EQ(read.classPathCount, static_cast<int32_t>(written.classPath.size()));
    EXPECT_EQ(read.extraArguments, written.extraArguments);
    EXPECT_EQ(read.extraArgumentCount, static_cast<int32_t>(written.extraArguments.size()));
    EXPECT_EQ(read.compatibilityClass, written.compatibilityClass);
    EXPECT_EQ(read.appJvmOptions, written.appJvmOptions);
    EXPECT_EQ(read.appJvmOptionCount, static_cast<int32_t>(written.appJvmOptions.size()));
}

// Every version the writer makes reads back field for field, from memory and from a file, and
// the reader stops at the version's last field: what follows stays unread.
TEST(LaunchFile, EachVersionReadsBackWhatWasWritten) {
    const std::string after = Nul({"Compat", "PostInstall", "3"});
    struct Case {
        int32_t version;
        size_t fields;  // NUL-ended texts, with two class path entries and three arguments
    } cases[] = {{2, 15}, {3, 16}, {4, 18}, {5, 21}, {6, 22}};
    bvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        const LaunchFileContents written = Filled(c.version);
        std::string bytes, error;
        ASSERT_TRUE(WriteLaunchFile(written, &bytes, &error)) << error;
        EXPECT_EQ(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\0')), c.fields);

        LaunchFileContents read;
        EXPECT_EQ(ParseLaunchFileBytes(bytes + after, &read), bytes.size());
        ExpectSameFields(read, written);
        EXPECT_TRUE(read.cuts.empty());
        EXPECT_FALSE(read.endedEarly);

        const std::string path = dir / ("BrimvaleLaunch" + std::to_string(c.version));
        ASSERT_TRUE(bvtest::WriteFile(path, bytes + after));
        FILE* file = platform::OpenFile(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        LaunchFileContents fromFile;
        ParseLaunchFile(file, &fromFile);
        EXPECT_EQ(ftell(file), static_cast<long>(bytes.size()));
        fclose(file);
        ExpectSameFields(fromFile, written);
    }
}

// The byte layout, field by field, with the fields the writer always writes empty or "0".
TEST(LaunchFile, WritesTheFieldsInTheLaunchersOrder) {
    LaunchFileContents c;
    c.version = 6;
    c.mainClass = "M";
    c.appName = "A";
    c.jvmMem = 64;
    c.classPath = {"gu.jar"};
    c.extraArguments = {"x"};
    c.compatibilityClass = "C";
    c.appJvmOptions = {"-Xss2m"};
    std::string bytes, error;
    ASSERT_TRUE(WriteLaunchFile(c, &bytes, &error)) << error;
    EXPECT_EQ(bytes, Nul({"6", "M", "", "A", "", "0", "64", "0", "1", "gu.jar", "1", "x", "C", "",
                          "", "1", "-Xss2m", "0"}));
    c.version = 2;
    c.compatibilityClass.clear();
    c.appJvmOptions.clear();
    ASSERT_TRUE(WriteLaunchFile(c, &bytes, &error)) << error;
    EXPECT_EQ(bytes, Nul({"2", "M", "", "A", "", "0", "64", "0", "1", "gu.jar", "1", "x"}));
}

// A field that reaches its maximum - 1 bytes is cut there and its rest (at least its NUL) is read
// as the next field, shifting every later one; the cut is reported with what was kept.
TEST(LaunchFile, ReportsFieldsCutAtTheirMaximum) {
    const std::string long1023(1023, 'c');
    const std::string long1022(1022, 'c');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> cutLabels;
        std::vector<std::string> classPath;
        std::vector<std::string> extraArguments;
    } cases[] = {
        {"entry of 1022 bytes: whole",
         Nul({"2", "M", "", "A", "", "0", "0", "0", "1", long1022, "1", "x"}),
         {},
         {long1022},
         {"x"}},
        {"entry of 1023 bytes: cut, its NUL becomes the argument count",
         Nul({"2", "M", "", "A", "", "0", "0", "0", "1", long1023, "1", "x"}),
         {"Classpath Entry"},
         {long1023},
         {}},
        {"entry of 1030 bytes: its last 7 bytes become the argument count",
         Nul({"2", "M", "", "A", "", "0", "0", "0", "1", long1023 + "2tail12", "a", "b"}),
         {"Classpath Entry"},
         {long1023},
         {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchFileContents read;
        ParseLaunchFileBytes(c.bytes, &read);
        std::vector<std::string> labels;
        for (const LaunchFieldCut& cut : read.cuts) {
            labels.push_back(cut.label);
            EXPECT_EQ(cut.text.size(), static_cast<size_t>(cut.size - 1));
        }
        EXPECT_EQ(labels, c.cutLabels);
        EXPECT_EQ(read.classPath, c.classPath);
        EXPECT_EQ(read.extraArguments, c.extraArguments);
    }
    // A number field holds 39 bytes: a version of 39 digits is cut (and clamped), and its NUL is
    // read as the main class, so the main class's text lands in Class OnUpdate.
    LaunchFileContents read;
    ParseLaunchFileBytes(Nul({std::string(39, '7'), "M", "", "A", "", "0", "0", "0", "0", "0"}),
                         &read);
    ASSERT_EQ(read.cuts.size(), 1u);
    EXPECT_STREQ(read.cuts[0].label, "LaunchFile VER");
    EXPECT_EQ(read.cuts[0].size, kLaunchNumberMax);
    EXPECT_EQ(read.version, INT32_MAX);
    EXPECT_EQ(read.mainClass, "");
    EXPECT_EQ(read.appName, "");
}

// Counts: their leading digits, clamped; 0 or less gives no entries; a count beyond what the
// file holds stops at its end (the read that meets it gives one empty entry).
TEST(LaunchFile, CountsStopAtTheEndOfTheFile) {
    struct Case {
        std::string count;
        int32_t read;
        std::vector<std::string> classPath;
        bool endedEarly;
    } cases[] = {
        {"1", 1, {"one.jar"}, false},
        {"2147483647", INT32_MAX, {"one.jar", "0", ""}, true},
        {"99999999999999", INT32_MAX, {"one.jar", "0", ""}, true},
        {"3 jars", 3, {"one.jar", "0", ""}, true},
        {"0", 0, {}, false},
        {"-5", -5, {}, false},
        {"many", 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Version 2 ends with the extra arguments: one class path entry and no arguments.
        std::string bytes = Nul({"2", "M", "", "A", "", "0", "0", "0", c.count, "one.jar", "0"});
        LaunchFileContents read;
        size_t used = ParseLaunchFileBytes(bytes, &read);
        EXPECT_EQ(read.classPathCount, c.read);
        EXPECT_EQ(read.classPath, c.classPath);
        EXPECT_EQ(read.endedEarly, c.endedEarly);
        EXPECT_LE(used, bytes.size());
    }
}

// Every proper prefix of a launch file reads as one that ended early, without reading past its
// end; only the whole file reads as complete.
TEST(LaunchFile, EveryPrefixEndsEarly) {
    std::string bytes, error;
    ASSERT_TRUE(WriteLaunchFile(Filled(6), &bytes, &error)) << error;
    for (size_t n = 0; n < bytes.size(); ++n) {
        LaunchFileContents read;
        EXPECT_EQ(ParseLaunchFileBytes(bytes.substr(0, n), &read), n);
        EXPECT_TRUE(read.endedEarly) << n;
        EXPECT_TRUE(read.cuts.empty()) << n;
    }
    LaunchFileContents whole;
    EXPECT_EQ(ParseLaunchFileBytes(bytes, &whole), bytes.size());
    EXPECT_FALSE(whole.endedEarly);
}

// The writer refuses what the launcher would read back differently or refuse in part.
TEST(LaunchFile, WriterRefusesWhatCannotBeReadBack) {
    struct Case {
        const char* what;
        void (*change)(LaunchFileContents&);
        bool accepted;
        const char* errorPart;
    } cases[] = {
        {"as filled", [](LaunchFileContents&) {}, true, ""},
        {"version 1", [](LaunchFileContents& c) { c.version = 1; }, false, "format version 1"},
        {"version 7", [](LaunchFileContents& c) { c.version = 7; }, false, "format version 7"},
        {"NUL in the main class",
         [](LaunchFileContents& c) { c.mainClass = std::string("a\0b", 3); }, false,
         "main class holds a NUL"},
        {"NUL in a JVM option",
         [](LaunchFileContents& c) { c.appJvmOptions[1] = std::string("-D\0", 3); }, false,
         "JVM option 2 holds a NUL"},
        {"app name of 1022 bytes",
         [](LaunchFileContents& c) { c.appName = std::string(1022, 'a'); }, true, ""},
        {"app name of 1023 bytes",
         [](LaunchFileContents& c) { c.appName = std::string(1023, 'a'); }, false,
         "app name is 1023 bytes long"},
        {"class path entry of 5000 bytes",
         [](LaunchFileContents& c) { c.classPath[0] = std::string(5000, 'a'); }, false,
         "class path entry 1 is 5000 bytes long"},
        {"negative maximum heap", [](LaunchFileContents& c) { c.jvmMem = -1; }, false,
         "maximum heap is negative"},
        {"negative initial heap", [](LaunchFileContents& c) { c.jvmStack = -1; }, false,
         "initial heap is negative"},
        {"999 extra arguments", [](LaunchFileContents& c) { c.extraArguments.assign(999, "a"); },
         true, ""},
        {"1000 extra arguments", [](LaunchFileContents& c) { c.extraArguments.assign(1000, "a"); },
         false, "1000 extra arguments"},
        {"10000 class path entries",
         [](LaunchFileContents& c) { c.classPath.assign(10000, "a.jar"); }, true, ""},
        {"10001 class path entries",
         [](LaunchFileContents& c) { c.classPath.assign(10001, "a.jar"); }, false,
         "10001 class path entries; the kit's GU reads 10000"},
        {"998 JVM options beside two heap options",
         [](LaunchFileContents& c) { c.appJvmOptions.assign(998, "-Da"); }, true, ""},
        {"999 JVM options beside two heap options",
         [](LaunchFileContents& c) { c.appJvmOptions.assign(999, "-Da"); }, false,
         "999 JVM options; the launcher takes 998"},
        {"1000 JVM options without heap options",
         [](LaunchFileContents& c) {
             c.jvmMem = c.jvmStack = 0;
             c.appJvmOptions.assign(1000, "-Da");
         },
         true, ""},
        {"compatibility class in version 2",
         [](LaunchFileContents& c) {
             c.version = 2;
             c.appJvmOptions.clear();
         },
         false, "no compatibility class"},
        {"JVM options in version 4", [](LaunchFileContents& c) { c.version = 4; }, false,
         "no JVM options"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchFileContents contents = Filled(6);
        c.change(contents);
        std::string bytes = "untouched", error;
        EXPECT_EQ(WriteLaunchFile(contents, &bytes, &error), c.accepted) << error;
        if (c.accepted) {
            LaunchFileContents read;
            ParseLaunchFileBytes(bytes, &read);
            ExpectSameFields(read, contents);
            EXPECT_TRUE(read.cuts.empty());
        } else {
            EXPECT_EQ(bytes, "untouched");
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        }
    }
}

}  // namespace
