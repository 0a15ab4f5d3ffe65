#include "fs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "fs_testing.h"
#include "log.h"
#include "platform.h"
#include "test_support.h"

namespace {

using bvtest::LogCapture;
using bvtest::TempDir;

// Writes a case path with '|' for the platform's separator and '~' for the other one.
std::string P(const char* text) {
    std::string s(text);
    for (char& c : s) {
        if (c == '|')
            c = platform::kPathSep;
        if (c == '~')
            c = platform::kOtherSep;
    }
    return s;
}

// Relative path -> file content, or "<dir>" for a folder; read with the platform listing
// directly so the helpers under test do not check themselves.
using Tree = std::map<std::string, std::string>;
void Snapshot(const std::string& root, const std::string& prefix, Tree& tree) {
    char name[platform::kMaxEntryName + 1];
    std::string pattern = root + platform::kPathSep + "*";
    platform::FindHandle* handle = platform::FindFirst(pattern.c_str(), name);
    if (!handle)
        return;
    std::set<std::string> names;
    do {
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
            names.insert(name);
    } while (platform::FindNext(handle, name));
    platform::FindClose(handle);
    for (const std::string& n : names) {
        std::string full = root + platform::kPathSep + n;
        std::string rel = prefix.empty() ? n : prefix + "/" + n;
        if (bvtest::IsFolder(full)) {
            tree[rel] = "<dir>";
            Snapshot(full, rel, tree);
        } else {
            tree[rel] = bvtest::ReadFile(full);
        }
    }
}
Tree Snapshot(const std::string& root) {
    Tree tree;
    Snapshot(root, "", tree);
    return tree;
}

// Builds a tree from "a/b/file" -> content, or "<dir>" for an empty folder.
void Build(const std::string& root, const Tree& tree) {
    for (const auto& [rel, content] : tree) {
        std::string full = root;
        std::string relCopy = rel;
        AppendPath(full, relCopy);
        if (content == "<dir>") {
            ASSERT_TRUE(bvtest::MakeFolders(full));
        } else {
            ASSERT_TRUE(bvtest::MakeFolders(full.substr(0, full.find_last_of(platform::kPathSep))));
            ASSERT_TRUE(bvtest::WriteFile(full, content));
        }
    }
}

TEST(AppendPath, ConvertsSeparatorsInBothAndAddsOneSeparator) {
    struct Case {
        const char *base, *component, *result, *componentAfter;
    };
    const Case cases[] = {
        {"C:|a", "b~c", "C:|a|b|c", "b|c"},  // foreign separators in the component
        {"C:|a|", "b", "C:|a|b", "b"},       // no double separator
        {"C:~a~", "b~", "C:|a|b|", "b|"},    // the base is converted too
        {"C:~a", "", "C:|a|", ""},
        {"", "b~c", "b|c", "b|c"},  // empty base: the component alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.component);
        std::string base = P(c.base), component = P(c.component);
        std::string& result = AppendPath(base, component);
        EXPECT_EQ(&result, &base);
        EXPECT_EQ(base, P(c.result));
        EXPECT_EQ(component, P(c.componentAfter));
    }
    std::string out = "stale";
    EXPECT_EQ(JoinPath(out, P("C:|m"), "logs", "Wrapper-"), P("C:|m|logs|Wrapper-"));
    EXPECT_EQ(JoinPath(out, P("C:~m~"), P("x~y").c_str()), P("C:|m|x|y"));
}

TEST(FileExists, OnlyFilesCount) {
    TempDir dir;
    ASSERT_TRUE(bvtest::WriteFile(dir / "file", "x"));
    ASSERT_TRUE(bvtest::MakeFolders(dir / "folder"));
    struct Case {
        std::string path;
        int result;
        const char* line;
    };
    const Case cases[] = {
        {dir / "file", 1, "[Utils] File exists: %s\n"},
        {dir / "folder", 0, "[Utils] File does NOT exist: %s\n"},
        {dir / "missing", 0, "[Utils] File does NOT exist: %s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        EXPECT_EQ(FileExists(c.path), c.result);
        char line[1024];
        snprintf(line, sizeof line, c.line, c.path.c_str());
        EXPECT_EQ(log.count(line), 1) << log.text();
    }
}

TEST(EnsureFolder, ExistingMissingAndMissingParent) {
    TempDir dir;
    LogCapture log;
    ASSERT_TRUE(bvtest::WriteFile(dir / "keep", "k"));
    EXPECT_EQ(EnsureFolder(dir.path()), 0);
    EXPECT_EQ(Snapshot(dir.path()), (Tree{{"keep", "k"}}));

    EXPECT_EQ(EnsureFolder(dir / "new"), 0);
    EXPECT_TRUE(bvtest::IsFolder(dir / "new"));

    EXPECT_EQ(EnsureFolder(dir / "absent/child"), -1);
    EXPECT_FALSE(bvtest::PathExists(dir / "absent"));
}

// A folder the launcher keeps for itself is a real folder afterwards: one that is there keeps its
// contents, a missing one is made, and a link in its place (to a folder, to a file, to nothing)
// gives way to a new folder while what it pointed to stays untouched.
TEST(EnsureRealFolder, KeepsOrMakesARealFolderAndNeverFollowsALink) {
    TempDir dir;
    Build(dir / "outside", {{"precious", "keep me"}, {"sub/also", "keep me too"}});
    Build(dir / "master", {{"real/mine", "mine"}});
    const Tree outside = Snapshot(dir / "outside");
    struct Case {
        const char* name;
        const char* target;  // null: no link
        bool toFolder;
        Tree after;
    } cases[] = {
        {"real", nullptr, false, {{"mine", "mine"}}}, {"missing", nullptr, false, {}},
        {"folderlink", "outside", true, {}},          {"filelink", "outside/precious", false, {}},
        {"dangling", "outside/nothing", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string("master/") + c.name);
        if (c.target && !bvtest::MakeLink(dir / c.target, path, c.toFolder))
            continue;  // the platform or account cannot make links
        LogCapture log;
        EXPECT_EQ(EnsureRealFolder(path), 0);
        EXPECT_TRUE(bvtest::IsFolder(path));
        EXPECT_FALSE(platform::IsLink(path.c_str()));
        EXPECT_EQ(Snapshot(path), c.after);
        EXPECT_EQ(log.contains("[Extractor] " + path +
                               " is a link, not a folder; removing the link and creating the "
                               "folder\n"),
                  c.target != nullptr);
    }
    EXPECT_EQ(Snapshot(dir / "outside"), outside);
}

// `mkdir -p`: every missing level, from the top down; links among the levels that are there are
// the user's and lead where they point.
TEST(EnsureFolderPath, MakesEveryMissingLevelAndFollowsLinksAmongThem) {
    TempDir dir;
    LogCapture log;
    EXPECT_EQ(EnsureFolderPath(dir / "a/b/c"), 0);
    EXPECT_TRUE(bvtest::IsFolder(dir / "a/b/c"));
    EXPECT_EQ(EnsureFolderPath(dir / "a/b/c"), 0);
    EXPECT_EQ(EnsureFolderPath(dir / "a/d/"), 0);
    EXPECT_TRUE(bvtest::IsFolder(dir / "a/d"));
    EXPECT_EQ(Snapshot(dir.path()),
              (Tree{{"a", "<dir>"}, {"a/b", "<dir>"}, {"a/b/c", "<dir>"}, {"a/d", "<dir>"}}));

    // A file among the levels cannot be passed.
    ASSERT_TRUE(bvtest::WriteFile(dir / "file", "x"));
    EXPECT_EQ(EnsureFolderPath(dir / "file/e/f"), -1);
    EXPECT_EQ(bvtest::ReadFile(dir / "file"), "x");

    if (!bvtest::MakeLink(dir / "a", dir / "link", true))
        GTEST_SKIP() << "this platform or account cannot make symbolic links";
    EXPECT_EQ(EnsureFolderPath(dir / "link/g/h"), 0);
    EXPECT_TRUE(bvtest::IsFolder(dir / "a/g/h"));
    // A linked folder can be written to like the folder it names (a linked data home).
    EXPECT_TRUE(FolderIsWritable(dir / "link"));
    EXPECT_EQ(Snapshot(dir / "a/g"), (Tree{{"h", "<dir>"}})) << "the probe file is gone again";
}

TEST(Listing, YieldsDotEntriesAndEverythingElse) {
    TempDir dir;
    ASSERT_TRUE(bvtest::MakeFolders(dir / "empty"));
    ASSERT_TRUE(bvtest::MakeFolders(dir / "full/sub"));
    ASSERT_TRUE(bvtest::WriteFile(dir / "full/.hidden", ""));
    ASSERT_TRUE(bvtest::WriteFile(dir / "full/f", ""));
    auto entries = [](const std::string& path) {
        std::multiset<std::string> names;
        std::unique_ptr<FolderListing> listing = OpenListing(path);
        if (!listing)
            return names;
        while (const char* name = NextEntry(*listing))
            names.insert(name);
        EXPECT_EQ(CloseListing(listing), 0);
        EXPECT_EQ(listing, nullptr);
        return names;
    };
    EXPECT_EQ(entries(dir / "empty"), (std::multiset<std::string>{".", ".."}));
    EXPECT_EQ(entries(dir / "full"),
              (std::multiset<std::string>{".", "..", ".hidden", "f", "sub"}));
    // A trailing separator gives the same listing.
    EXPECT_EQ(entries(dir / "empty" + platform::kPathSep), (std::multiset<std::string>{".", ".."}));

    EXPECT_EQ(OpenListing(""), nullptr);
    EXPECT_EQ(OpenListing(dir / "missing"), nullptr);
    EXPECT_EQ(OpenListing(dir / "full/f"), nullptr);
    std::unique_ptr<FolderListing> none;
    EXPECT_EQ(CloseListing(none), -1);
}

TEST(CopyFolder, CopiesContentsSkippingTwoCharacterDotNames) {
    TempDir dir;
    Build(dir / "src", {{"f1", "one"},
                        {"sub/f2", "two"},
                        {"sub/deeper/f3", std::string(120000, 'z')},  // several copy chunks
                        {"empty", "<dir>"},
                        {".a", "skipped"},
                        {"sub/.b", "skipped"},
                        {".ab", "three characters: copied"}});
    ASSERT_TRUE(bvtest::MakeFolders(dir / "dst"));
    LogCapture log;
    EXPECT_EQ(CopyFolder(dir / "src", dir / "dst"), 0);
    EXPECT_EQ(Snapshot(dir / "dst"), (Tree{{"f1", "one"},
                                           {"sub", "<dir>"},
                                           {"sub/f2", "two"},
                                           {"sub/deeper", "<dir>"},
                                           {"sub/deeper/f3", std::string(120000, 'z')},
                                           {"empty", "<dir>"},
                                           {".ab", "three characters: copied"}}));
    EXPECT_TRUE(log.contains("[CopyFolder] Copying DIR " + (dir / "dst/sub") + "\n"));
    EXPECT_TRUE(log.contains("[CopyFolder] Copying FILE " + (dir / "dst/sub/f2") + "\n"));
    EXPECT_FALSE(log.contains(".a\n"));
}

TEST(CopyFolder, MissingDestinationFailsOnFirstEntryButNotWhenEmpty) {
    struct Case {
        const char* name;
        Tree source;
        int result;
        std::string line;  // "%s" stands for the child path named in the line
    };
    const Case cases[] = {
        {"empty source", {{"keep", "<dir>"}}, 0, ""},
        {"file",
         {{"keep/f", "x"}},
         1,
         "[CopyFolder] *************************** Unable to open destination file for copy "
         "%D\n"},
        {"folder",
         {{"keep/sub", "<dir>"}},
         -1,
         "[CopyFolder] *************************** Failed to copy %S to %D (could not create "
         "target folder)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Build(dir.path(), c.source);
        LogCapture log;
        std::string src = dir / "keep", dst = dir / "absent";
        EXPECT_EQ(CopyFolder(src, dst), c.result);
        EXPECT_FALSE(bvtest::PathExists(dst));
        if (!c.line.empty()) {
            std::string child = c.source.begin()->first.substr(5);
            std::string line = c.line;
            size_t at;
            if ((at = line.find("%S")) != std::string::npos)
                line.replace(at, 2, src + platform::kPathSep + child);
            if ((at = line.find("%D")) != std::string::npos)
                line.replace(at, 2, dst + platform::kPathSep + child);
            EXPECT_TRUE(log.contains(line)) << log.text();
        }
    }
    TempDir dir;
    LogCapture log;
    EXPECT_EQ(CopyFolder(dir / "nothing", dir.path()), 1);
    EXPECT_TRUE(log.contains("[CopyFolder] SourceDir from '" + (dir / "nothing") + "' is NULL\n"));
}

TEST(DeleteFolder, RemovesTreeOrLeavesWhatTheSkipRuleProtects) {
    {
        TempDir dir;
        Build(dir / "victim",
              {{"f", "1"}, {"sub/g", "2"}, {"sub/deeper/h", "3"}, {"empty", "<dir>"}});
        LogCapture log;
        EXPECT_EQ(DeleteFolder(dir / "victim"), 0);
        EXPECT_FALSE(bvtest::PathExists(dir / "victim"));
        EXPECT_TRUE(log.contains("Deleting DIR " + (dir / "victim/sub") + "\n"));
        EXPECT_TRUE(log.contains("Deleting FILE " + (dir / "victim/sub/g") + "\n"));
        EXPECT_FALSE(log.contains("Failed"));
    }
    {
        // Two-character dot names go too: a folder deleted because it failed verification keeps
        // nothing (the copy keeps its own rule).
        TempDir dir;
        Build(dir / "victim", {{"f", "1"}, {"sub/.a", "gone"}, {".b", "<dir>"}, {"sub/g", "2"}});
        LogCapture log;
        EXPECT_EQ(DeleteFolder(dir / "victim"), 0);
        EXPECT_FALSE(bvtest::PathExists(dir / "victim"));
    }
    {
        TempDir dir;
        LogCapture log;
        EXPECT_EQ(DeleteFolder(dir / "missing"), 1);
        EXPECT_EQ(log.count("[DeleteFolder] Deleting from '" + (dir / "missing") + "' is NULL\n"),
                  1);
    }
}

// A link planted in a tree is never followed out of it: deleting removes the link and leaves what
// it points to, copying copies the link itself (or skips it where links cannot be made), and
// neither folder creation nor file creation goes through a link.
TEST(Links, AreNeverFollowedOutOfTheTree) {
    TempDir dir;
    Build(dir / "outside", {{"precious", "keep me"}, {"sub/also", "keep me too"}});
    Build(dir / "tree", {{"f", "1"}});
    if (!bvtest::MakeLink(dir / "outside", dir / "tree/folderlink", true) ||
        !bvtest::MakeLink(dir / "outside/precious", dir / "tree/filelink", false))
        GTEST_SKIP() << "this platform or account cannot make symbolic links";
    const Tree outside = Snapshot(dir / "outside");

    // File creation refuses both kinds of link; folder creation refuses the folder link.
    EXPECT_EQ(platform::CreateFileNoFollow((dir / "tree/filelink").c_str(), false), nullptr);
    EXPECT_EQ(platform::CreateFileNoFollow((dir / "tree/folderlink").c_str(), false), nullptr);
    EXPECT_EQ(EnsureFolder(dir / "tree/folderlink"), -1);
    FILE* fresh = platform::CreateFileNoFollow((dir / "tree/new").c_str(), true);
    ASSERT_NE(fresh, nullptr);
    fclose(fresh);
    EXPECT_EQ(platform::CreateFileNoFollow((dir / "tree/new").c_str(), true), nullptr);

    ASSERT_TRUE(bvtest::MakeFolders(dir / "copy"));
    {
        LogCapture log;
        EXPECT_EQ(CopyFolder(dir / "tree", dir / "copy"), 0);
        EXPECT_EQ(bvtest::ReadFile(dir / "copy/f"), "1");
        // Where the link could be made it is a link again; nowhere did the copy read through it.
        EXPECT_FALSE(bvtest::PathExists(dir / "copy/folderlink/sub/also") &&
                     !platform::IsLink((dir / "copy/folderlink").c_str()));
        EXPECT_TRUE(log.contains("[CopyFolder] Copying LINK " + (dir / "copy/folderlink") + "\n"));
    }
    {
        LogCapture log;
        EXPECT_EQ(DeleteFolder(dir / "tree"), 0);
        EXPECT_EQ(DeleteFolder(dir / "copy"), 0);
        EXPECT_TRUE(log.contains("Deleting LINK " + (dir / "tree/folderlink") + "\n"));
    }
    EXPECT_FALSE(bvtest::PathExists(dir / "tree"));
    EXPECT_FALSE(bvtest::PathExists(dir / "copy"));
    EXPECT_EQ(Snapshot(dir / "outside"), outside);

    // A tree whose top is a link: the link goes, the folder it named stays.
    ASSERT_TRUE(bvtest::MakeLink(dir / "outside", dir / "toplink", true));
    EXPECT_EQ(DeleteFolder(dir / "toplink"), 0);
    EXPECT_FALSE(platform::IsLink((dir / "toplink").c_str()));
    EXPECT_EQ(Snapshot(dir / "outside"), outside);
}

// Rename's retry loop, driven through the test hooks.
int g_renameCalls = 0;
int g_moveCalls = 0;
uint32_t g_slept = 0;
int RefusingRename(const char*, const char*) {
    ++g_renameCalls;
    errno = EACCES;
    return -1;
}
int RefusingMove(const char*, const char*) {
    ++g_moveCalls;
    platform::SetLastErrorCode(5);
    return -1;
}
int WorkingMove(const char* source, const char* target) {
    ++g_moveCalls;
    return platform::MoveReplace(source, target);
}
void RecordSleep(uint32_t ms) {
    g_slept += ms;
}

class RenameTest : public testing::Test {
protected:
    void SetUp() override {
        g_renameCalls = g_moveCalls = 0;
        g_slept = 0;
        Build(dir / "tmp", {{"a", "A"}, {"sub/b", "B"}});
    }
    void TearDown() override { SetFsHooksForTesting(FsHooksForTesting()); }
    void Hook(int (*rename)(const char*, const char*), int (*move)(const char*, const char*)) {
        FsHooksForTesting hooks;
        hooks.renamePlain = rename;
        hooks.moveReplace = move;
        hooks.sleep = RecordSleep;
        SetFsHooksForTesting(hooks);
    }
    TempDir dir;
    const Tree content{{"a", "A"}, {"sub", "<dir>"}, {"sub/b", "B"}};
};

TEST_F(RenameTest, ReplacesAnExistingTargetFolder) {
    Build(dir / "final", {{"old", "stale"}, {"oldsub/x", "y"}});
    LogCapture log;
    EXPECT_TRUE(Rename(dir / "tmp", dir / "final"));
    EXPECT_EQ(Snapshot(dir / "final"), content);
    EXPECT_FALSE(bvtest::PathExists(dir / "tmp"));
    EXPECT_TRUE(log.contains("[Extractor] Working dir is '"));
    EXPECT_TRUE(log.contains("[Rename] The target already exists. Deleting.\n"));
    EXPECT_TRUE(log.contains("[Rename] File '" + (dir / "tmp") + "' renamed to '" +
                             (dir / "final") + "'\n"));
    EXPECT_FALSE(log.contains("Could not rename"));
}

// While the new folder moves in, the old one is whole in a temporary folder beside it (a run
// that dies there leaves no half-deleted target); afterwards only the new folder is left.
Tree g_besideAtRename;
std::string g_renameParent;
int SnapshottingRename(const char* source, const char* target) {
    g_besideAtRename = Snapshot(g_renameParent);
    return platform::RenamePlain(source, target);
}

TEST_F(RenameTest, ExistingTargetStaysWholeUntilTheNewFolderIsInPlace) {
    Build(dir / "final", {{"old", "stale"}, {"oldsub/x", "y"}});
    g_renameParent = dir.path();
    FsHooksForTesting hooks;
    hooks.renamePlain = SnapshottingRename;
    SetFsHooksForTesting(hooks);
    LogCapture log;
    EXPECT_TRUE(Rename(dir / "tmp", dir / "final"));
    EXPECT_EQ(Snapshot(dir / "final"), content);
    Tree aside;
    for (const auto& entry : g_besideAtRename) {
        const size_t cut = entry.first.find("/replaced/");
        if (entry.first.rfind("BrimvaleTemp-", 0) == 0 && cut != std::string::npos)
            aside[entry.first.substr(cut + 10)] = entry.second;
        EXPECT_NE(entry.first.rfind("final", 0), 0u) << entry.first;
    }
    EXPECT_EQ(aside, (Tree{{"old", "stale"}, {"oldsub", "<dir>"}, {"oldsub/x", "y"}}));
    const Tree after = Snapshot(dir.path());
    for (const auto& entry : after)
        EXPECT_EQ(entry.first.rfind("BrimvaleTemp-", 0), std::string::npos) << entry.first;
}

TEST_F(RenameTest, MoveFileExOnFirstRetry) {
    Hook(RefusingRename, WorkingMove);
    LogCapture log;
    EXPECT_TRUE(Rename(dir / "tmp", dir / "final"));
    EXPECT_EQ(Snapshot(dir / "final"), content);
    EXPECT_FALSE(bvtest::PathExists(dir / "tmp"));
    EXPECT_EQ(g_renameCalls, 1);
    EXPECT_EQ(g_moveCalls, 1);
    EXPECT_EQ(g_slept, 50u);
    const std::string src = dir / "tmp", dst = dir / "final";
    const std::string expected = "[Rename] Could not rename '" + src + "' to '" + dst + "' [" +
                                 std::to_string(EACCES) + "]\n" +
                                 "[Rename] Windows - this FS seems to not supported renaming. "
                                 "Trying alternative method...\n" +
                                 "[Rename] MoveFileEx worked. Assuming success.\n" +
                                 "[Rename] File '" + src + "' renamed to '" + dst + "'\n";
    // Strip the prefixes and compare the tail of the log line by line.
    std::string text = log.text(), plain;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        plain += text.substr(at + 10, end - at - 9);
        at = end + 1;
    }
    ASSERT_GE(plain.size(), expected.size());
    EXPECT_EQ(plain.substr(plain.size() - expected.size()), expected);
}

TEST_F(RenameTest, EveryAttemptFailingEndsWithACopyAndKeepsTheSource) {
    Hook(RefusingRename, RefusingMove);
    LogCapture log;
    EXPECT_TRUE(Rename(dir / "tmp", dir / "final"));
    EXPECT_EQ(Snapshot(dir / "final"), content);
    EXPECT_EQ(Snapshot(dir / "tmp"), content);
    EXPECT_EQ(g_renameCalls, 11);
    EXPECT_EQ(g_moveCalls, 10);
    EXPECT_EQ(g_slept, 3500u);

    const std::string src = dir / "tmp", dst = dir / "final";
    const std::string text = log.text();
    const std::string attempt = "[Rename] Could not rename '" + src + "' to '" + dst + "' [" +
                                std::to_string(EACCES) + "]\n";
    EXPECT_EQ(log.count(attempt), 10);
    EXPECT_EQ(log.count("[Extractor] MoveFileEx failed with error 5: "), 10);
    const std::string fail = "[Rename] [FAIL] Could not rename '" + src + "' to '" + dst + "' [" +
                             std::to_string(EACCES) + "]\n";
    size_t lastAttempt = text.rfind(attempt), failAt = text.find(fail);
    ASSERT_NE(failAt, std::string::npos) << text;
    EXPECT_LT(lastAttempt, failAt);
    size_t at = failAt;
    for (const std::string& next :
         {std::string("[Rename] Can do no better than a copy on this filesystem\n"),
          "[Rename] Created folder " + dst + "\n",
          "[Rename] Copied " + src + " to " + dst + "\n"}) {
        size_t found = text.find(next, at);
        EXPECT_NE(found, std::string::npos) << next;
        at = found;
    }
    EXPECT_FALSE(log.contains("renamed to"));
}

// When even the copy fails (here: the final folder's parent does not exist, as with a name the
// file system refuses), nothing stands under the final name and the source is left to the
// caller.
TEST_F(RenameTest, ACopyThatFailsTooLeavesNothingUnderTheFinalName) {
    Hook(RefusingRename, RefusingMove);
    LogCapture log;
    const std::string target = dir / (std::string("missing") + platform::kPathSep + "final");
    EXPECT_FALSE(Rename(dir / "tmp", target));
    EXPECT_FALSE(bvtest::PathExists(target));
    EXPECT_EQ(Snapshot(dir / "tmp"), content);
    EXPECT_TRUE(log.contains("[Rename] Copy failed too! Severe filesystem issues.\n"));
    EXPECT_FALSE(log.contains("renamed to"));
}

// A folder the new one was to replace is put back when the new one cannot be put in place.
TEST_F(RenameTest, AReplacedFolderIsPutBackWhenTheCopyFails) {
    Build(dir / "final", {{"old", "stale"}});
    // The copy fails because its source is gone.
    Hook(RefusingRename, RefusingMove);
    LogCapture log;
    EXPECT_FALSE(Rename(dir / "gone", dir / "final"));
    EXPECT_EQ(Snapshot(dir / "final"), (Tree{{"old", "stale"}}));
    for (const auto& entry : Snapshot(dir.path()))
        EXPECT_EQ(entry.first.rfind("BrimvaleTemp-", 0), std::string::npos) << entry.first;
}

}  // namespace
