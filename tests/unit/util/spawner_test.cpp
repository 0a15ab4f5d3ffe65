/*
 * Tests how a list of slots becomes a command line and then a running child. Make fills a spawner
 * from strings its caller keeps alive, and BuildCommandLine's result is compared with exact text
 * or split again by SplitCommandLine. Tests that launch a program use the argv_echo fixture, which
 * records its arguments in a file and exits with a requested status, so ReadEcho shows what really
 * arrived. Each LogCapture is opened before the spawner is created, since creation is logged too.
 */
#include "spawner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "log.h"
#include "platform.h"
#include "test_support.h"

namespace {

using bvtest::LogCapture;
using bvtest::TempDir;

// Arguments that a naive "quote each one" command line would not deliver unchanged.
const std::vector<std::string> kAwkwardArguments = {
    "plain",      "with space",           "",          "say \"hi\"", "\"",
    "trailing\\", "C:\\dir with space\\", "two\\\\",   "a\\\"b",     "a\\\\\"b",
    "C:\\a\\b",   "\\\\server\\share",    "tab\there", "x\" \"y",
};

// The spawner keeps pointers into `slots`, which must outlive it.
SpawnerPtr Make(const std::vector<std::string>& slots) {
    // Slot 0 is the program and must exist; the loop starts at 1 so that it isn't appended again
    // as an argument.
    SpawnerPtr spawner = CreateSpawner();
    SetExecutable(spawner.get(), slots[0].c_str());
    for (size_t i = 1; i < slots.size(); ++i)
        AppendArgument(spawner.get(), slots[i].c_str());
    return spawner;
}

// How the Microsoft C runtime splits a command line into argv (arguments after the program
// name): 2n backslashes before a quote give n and the quote delimits, 2n+1 give n and a
// literal quote, other backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    size_t i = 0;
    for (;;) {
        // BuildCommandLine leaves a space after the last slot; skipping blanks before the end
        // check keeps it from yielding an extra empty argument.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            return args;
        // Pushed even when it stays empty, so a bare pair of quotes arrives as an empty argument
        // rather than vanishing.
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            // The whole run is counted first, as its meaning depends on what follows. Three
            // backslashes and a quote give one backslash and a literal quote, consumed here so it
            // can't toggle `quoted`; two and a quote give one backslash, and the next turn treats
            // the quote as a delimiter.
            if (line[i] == '\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == '\\')
                    ++n, ++i;
                if (i < line.size() && line[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2)
                        arg += line[i++];
                } else {
                    arg.append(n, '\\');
                }
            } else if (line[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                arg += line[i++];
            }
        }
        args.push_back(arg);
    }
}

// The records argv_echo writes: "<length>:<bytes>\n" per argument.
bool ReadEcho(const std::string& path, std::vector<std::string>* args) {
    std::string text = bvtest::ReadFile(path);
    args->clear();
    size_t at = 0;
    // The length marks where a record ends, so arguments may hold colons or newlines. For
    // "4:done\n" the colon is at 1, the newline is checked at 6 and the next record starts at 7.
    // Empty text counts as valid, with no records.
    while (at < text.size()) {
        size_t colon = text.find(':', at);
        if (colon == std::string::npos)
            return false;
        size_t length = std::stoul(text.substr(at, colon - at));
        // Refuses a record cut short or still being written, before substr could return fewer
        // bytes than promised.
        if (colon + 1 + length >= text.size() || text[colon + 1 + length] != '\n')
            return false;
        args->push_back(text.substr(colon + 1, length));
        at = colon + 2 + length;
    }
    return true;
}

// Expected lines include the space after each slot, the last one too. Backslashes are doubled only
// where a quote follows, be it the argument's own or the closing one: in a\"b the single backslash
// becomes two, and one more escapes the quote, making three.
TEST(Spawner, CommandLineQuotesEachSlot) {
    struct Case {
        const char* name;
        std::vector<std::string> slots;
        std::string line;
    };
    const Case cases[] = {
        {"executable only", {"C:\\rt\\bin\\unpack200.exe"}, "\"C:\\rt\\bin\\unpack200.exe\" "},
        {"ordinary arguments",
         {"C:\\rt\\bin\\unpack200.exe", "in.p2", "out.jar"},
         "\"C:\\rt\\bin\\unpack200.exe\" \"in.p2\" \"out.jar\" "},
        {"inner backslashes stay single", {"x", "C:\\a\\b c"}, "\"x\" \"C:\\a\\b c\" "},
        {"empty argument", {"x", ""}, "\"x\" \"\" "},
        {"embedded quote", {"x", "say \"hi\""}, "\"x\" \"say \\\"hi\\\"\" "},
        {"trailing backslash doubled", {"x", "C:\\dir\\"}, "\"x\" \"C:\\dir\\\\\" "},
        {"backslashes before a quote", {"x", "a\\\"b"}, "\"x\" \"a\\\\\\\"b\" "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto spawner = Make(c.slots);
        EXPECT_EQ(BuildCommandLine(spawner.get()), c.line);
    }
}

TEST(Spawner, CommandLineDeliversEveryArgumentUnchanged) {
    LogCapture log;
    std::vector<std::string> slots = {"prog.exe"};
    slots.insert(slots.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
    auto spawner = Make(slots);
    std::vector<std::string> parsed = SplitCommandLine(BuildCommandLine(spawner.get()));
    ASSERT_FALSE(parsed.empty());
    EXPECT_EQ(std::vector<std::string>(parsed.begin() + 1, parsed.end()), kAwkwardArguments);
}

TEST(Spawner, LogsEachStepAndDropsThe501stEntry) {
    LogCapture log;
    std::vector<std::string> texts;
    // All strings are built before any is appended: the spawner keeps pointers, and growing the
    // vector later could move the characters they point at.
    for (int i = 0; i < 500; ++i)
        texts.push_back("arg" + std::to_string(i));
    SpawnerPtr spawner = CreateSpawner();
    SetExecutable(spawner.get(), "tool.exe");
    for (const std::string& t : texts)
        AppendArgument(spawner.get(), t.c_str());

    EXPECT_EQ(log.count("[Spawner] Creating spawner\n"), 1);
    EXPECT_EQ(log.count("[Spawner] Setting spawner exe to tool.exe\n"), 1);
    // The program takes one of 500 slots, leaving 499 for arg0 to arg498. arg499 finds no room,
    // yet is expected to get its Appended line as well as the warning, hence 500.
    EXPECT_EQ(log.count("[Spawner] Appended argument "), 500);
    EXPECT_EQ(log.count("[Spawner] WARNING: couldn't append argument arg499\n"), 1);
    EXPECT_EQ(log.count("WARNING"), 1);
    std::string expected = "\"tool.exe\" ";
    for (int i = 0; i < 499; ++i)
        expected += "\"" + texts[i] + "\" ";
    EXPECT_EQ(BuildCommandLine(spawner.get()), expected);
}

// Java options and the class path must precede the main class, because whatever follows it goes to
// the program. With no class path entries the -cp switch is left out too, or it would swallow
// app.Main as its value.
TEST(Spawner, SpawnArgumentsOrderAndClassPath) {
    struct Case {
        const char* name;
        std::vector<std::string> classPath;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        {"with class path",
         {"a.jar", "lib\\b.jar", "c"},
         {"java.exe", "-Xmx64m", "-Dx=y", "-cp",
          std::string("a.jar") + platform::kClassPathSep + "lib\\b.jar" + platform::kClassPathSep +
              "c",
          "app.Main", "one", "two"}},
        {"single entry",
         {"a.jar"},
         {"java.exe", "-Xmx64m", "-Dx=y", "-cp", "a.jar", "app.Main", "one", "two"}},
        {"empty class path", {}, {"java.exe", "-Xmx64m", "-Dx=y", "app.Main", "one", "two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        SpawnArguments args = BuildSpawnArguments("java.exe", "app.Main", {"-Xmx64m", "-Dx=y"},
                                                  c.classPath, {"one", "two"});
        EXPECT_EQ(args.elements, c.elements);
        std::string expectedLog;
        for (size_t i = 0; i < c.elements.size(); ++i)
            expectedLog += "[Extractor][Spawn][" + std::to_string(i) + "] " + c.elements[i] + "\n";
        std::string text = log.text(), plain;
        for (size_t at = 0; at < text.size();) {  // drop the 10-character prefixes
            // end - at - 9 is the line without its prefix but with its newline: for a 30-character
            // line, 21 characters from offset 10. Each entry must end in a newline for the loop to
            // advance.
            size_t end = text.find('\n', at);
            plain += text.substr(at + 10, end - at - 9);
            at = end + 1;
        }
        EXPECT_EQ(plain, expectedLog);
    }
}

TEST(Spawner, ChildGetsArgumentsUnchangedAndItsStatusComesBack) {
    TempDir dir;
    const std::string exe = bvtest::FixtureProgram("argv_echo");
    const std::string out = dir / "echo.txt";
    std::vector<std::string> slots = {exe, out, "72"};
    slots.insert(slots.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
    LogCapture log;
    auto spawner = Make(slots);
    const std::string line = BuildCommandLine(spawner.get());
    EXPECT_EQ(runSpawnerAndWait(spawner.get()), 72);

    std::vector<std::string> received;
    ASSERT_TRUE(ReadEcho(out, &received)) << bvtest::ReadFile(out);
    EXPECT_EQ(received, kAwkwardArguments);
    EXPECT_TRUE(log.contains("[Spawner] Constructing command line...\n"));
    EXPECT_TRUE(log.contains("[Spawner] Creating command line '" + line + "'\n"));
    EXPECT_TRUE(log.contains("[Spawner] runSpawnerAndWait returned 72\n"));
}

TEST(Spawner, RunWithoutWaitingReturnsZeroWhateverTheChildDoes) {
    TempDir dir;
    const std::string out = dir / "echo.txt";
    LogCapture log;
    // The child exits with 9, so a 0 from runSpawner can't be the child's own status.
    const std::vector<std::string> slots = {bvtest::FixtureProgram("argv_echo"), out, "9", "done"};
    auto spawner = Make(slots);
    const std::string line = BuildCommandLine(spawner.get());
    EXPECT_EQ(runSpawner(spawner.get()), 0);
    EXPECT_TRUE(log.contains("[Spawner] Constructing command...\n"));
    EXPECT_TRUE(log.contains("[Spawner] Executing command '" + line + "'\n"));
    EXPECT_TRUE(log.contains("[Spawner] Create process seems to have worked\n"));
    EXPECT_FALSE(log.contains("returned"));
    // The child really runs: its record appears without anyone waiting for it.
    std::vector<std::string> received;
    // Polls for up to 500 * 20 ms = 10 seconds. The size check is needed because ReadEcho accepts
    // empty text, which may be seen before the child has written its record.
    for (int i = 0; i < 500 && !(ReadEcho(out, &received) && received.size() == 1); ++i)
        platform::SleepMs(20);
    EXPECT_EQ(received, std::vector<std::string>{"done"});
}

TEST(Spawner, MissingExecutableGivesMinusOneAndTheCreationError) {
    const int notFound = platform::kIsWindows ? 2 : ENOENT;
    TempDir dir;
    const std::string missing = dir / (std::string("missing") + platform::kExeSuffix);
    // Both ways of running must report a failed start alike, without the log lines of a successful
    // one.
    for (bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "runSpawnerAndWait" : "runSpawner");
        LogCapture log;
        const std::vector<std::string> slots = {missing, "x"};
        auto spawner = Make(slots);
        EXPECT_EQ(wait ? runSpawnerAndWait(spawner.get()) : runSpawner(spawner.get()), -1);
        EXPECT_TRUE(log.contains("CreateProcess failed (" + std::to_string(notFound) + ").\n"))
            << log.text();
        EXPECT_FALSE(log.contains("worked"));
        EXPECT_FALSE(log.contains("returned"));
    }
}

}  // namespace
