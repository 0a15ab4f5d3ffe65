// The Windows shared-dir rules, run under Wine. The variables are set inside the test process:
// the launcher reads them from the C runtime's environment.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app_id.h"
#include "env_override.h"
#include "fs.h"
#include "locations.h"
#include "log.h"
#include "permissions.h"
#include "platform.h"
#include "test_support.h"

namespace {

// Supplies the account name from which the tests work out the fallback folder they expect. A
// failed lookup is recorded by EXPECT_TRUE but doesn't end the calling test.
std::string CurrentUser() {
    char user[100] = "";
    EXPECT_TRUE(platform::UserName(user, sizeof user));
    return user;
}

// An existing, writable folder with a plain path comes back unchanged. The log lines show that it
// got there by passing both text checks, the one for ASCII and the one for "!", and not by
// skipping them.
TEST(SharedDirWin32, LocalAppDataIsUsedAsIs) {
    bvtest::TempDir appData;
    EnvOverride env;
    env.set("APPDATA", appData.path());
    bvtest::LogCapture log;
    EXPECT_EQ(ResolveSharedDir(), appData.path());
    EXPECT_TRUE(log.contains("[Extractor] Local AppData directory detected\n"));
    EXPECT_TRUE(log.contains("Checking if string is cAscii " + appData.path() + "\n"));
    EXPECT_TRUE(log.contains("Checking if " + appData.path() + " contains a !\n"));
    EXPECT_TRUE(log.contains("Shared directory appears valid.\n"));
}

TEST(SharedDirWin32, NetworkAppDataMovesToLocalAppData) {
    bvtest::TempDir local;
    EnvOverride env;
    // Unescaped, this is a UNC path with two leading backslashes. That makes the folder count as a
    // roaming one, and LOCALAPPDATA is used in its place. The server needn't exist.
    env.set("APPDATA", "\\\\server\\share\\Roaming");
    env.set("LOCALAPPDATA", local.path());
    int major = 0, minor = 0;
    // The result expected below holds for major version 6, which is Vista, and up. With an older
    // version set, the test stops here with a message that names the cause.
    ASSERT_TRUE(platform::OsVersion(&major, &minor));
    ASSERT_GE(major, 6) << "the test expects a system of Vista's line or newer";
    bvtest::LogCapture log;
    EXPECT_EQ(ResolveSharedDir(), local.path());
    EXPECT_TRUE(log.contains("[Extractor] Roaming AppData directory detected\n"));
    EXPECT_TRUE(
        log.contains("[Extractor] Local AppData directory resolved to " + local.path() + "\n"));
}

// A path with "!" or a byte above 0x7F is replaced by its short form when the system has one
// that is writable, else by the per-user fallback folder.
TEST(SharedDirWin32, UnusablePathsTakeTheShortFormOrTheFallback) {
    bvtest::TempDir root, allUsers;
    // A hex escape runs on for as long as hex digits follow. Here the "s" and the closing quote
    // end the two escapes, so each one is the single byte 0xE9, which is above 0x7F and fails the
    // ASCII check.
    for (const char* name : {"with!mark", "r\xE9sum\xE9"}) {
        SCOPED_TRACE(name);
        std::string dir = root / name;
        ASSERT_TRUE(bvtest::MakeFolders(dir));
        EnvOverride env;
        env.set("APPDATA", dir);
        env.set("ALLUSERSPROFILE", allUsers.path());
        char shortForm[1024] = "";
        // Whether a short form exists depends on the volume, so the test asks the system the same
        // question and picks the expected result from the answer.
        bool haveShort = platform::ShortPath(dir.c_str(), shortForm, sizeof shortForm);
        std::string fallback = allUsers / UserFallbackName(CurrentUser().c_str());
        bvtest::LogCapture log;
        std::string resolved = ResolveSharedDir();
        EXPECT_TRUE(log.contains("The directory " + dir + " appears invalid.\n"));
        EXPECT_TRUE(log.contains("Trying the short path instead.\n"));
        if (haveShort) {
            EXPECT_EQ(resolved, shortForm);
            EXPECT_TRUE(log.contains(std::string("Got short path of ") + shortForm + "\n"));
        } else {
            EXPECT_EQ(resolved, fallback);
        }
        // Both outcomes pass, so the note tells which of them this system took.
        std::cout << "[ NOTE     ] " << dir << " -> " << resolved << "\n";
    }
}

// Writability is really tried: a file passes an access query, and a short form that is the long
// path itself (a name that is a valid short name already, or 8.3 names disabled) still holds
// the "!" that made the long one unusable. Both end in the fallback folder.
TEST(SharedDirWin32, WhatOnlyLooksUsableFallsBack) {
    bvtest::TempDir root, allUsers;
    ASSERT_TRUE(bvtest::WriteFile(root / "afile", "not a folder"));
    // Three characters without an extension already fit the 8.3 form, so asking for a short path
    // can give "ab!" back.
    ASSERT_TRUE(bvtest::MakeFolders(root / "ab!"));
    std::string fallback = allUsers / UserFallbackName(CurrentUser().c_str());
    for (const std::string& dir : {root / "afile", root / "ab!"}) {
        SCOPED_TRACE(dir);
        EnvOverride env;
        env.set("APPDATA", dir);
        env.set("ALLUSERSPROFILE", allUsers.path());
        bvtest::LogCapture log;
        EXPECT_EQ(ResolveSharedDir(), fallback);
        EXPECT_TRUE(log.contains("The directory " + dir + " appears invalid.\n"));
    }
}

TEST(SharedDirWin32, MissingFolderFallsBackToTheAllUsersProfile) {
    bvtest::TempDir root, allUsers;
    EnvOverride env;
    env.set("APPDATA", root / "missing");
    env.set("ALLUSERSPROFILE", allUsers.path());
    bvtest::LogCapture log;
    std::string resolved = ResolveSharedDir();
    EXPECT_EQ(resolved, allUsers / UserFallbackName(CurrentUser().c_str()));
    // The test makes only the profile folder itself, so the per-user folder in it must have been
    // created by ResolveSharedDir.
    EXPECT_TRUE(bvtest::IsFolder(resolved));
    EXPECT_TRUE(log.contains("The directory " + (root / "missing") + " appears invalid.\n"));
    // Access is tested before the text of the path, so a missing folder is turned down before the
    // ASCII check gets to log its line.
    EXPECT_FALSE(log.contains("Checking if string is cAscii")) << "access is checked first";
}

// With APPDATA unusable and no all-users profile to fall back on, ResolveSharedDir reports failure
// by an empty string. The second half checks that SettleInstallLocation turns that into a failed
// result and leaves masterFolder empty, so no caller gets a path built on an empty base.
TEST(SharedDirWin32, NoFallbackFails) {
    bvtest::TempDir root;
    EnvOverride env;
    env.set("APPDATA", root / "missing");
    env.unset("ALLUSERSPROFILE");
    {
        // This capture ends with the block, before the second one starts, so each half is checked
        // against its own log lines.
        bvtest::LogCapture log;
        EXPECT_EQ(ResolveSharedDir(), "");
        EXPECT_TRUE(log.contains("ALLUSERSPROFILE is not set"));
    }
    WrapperSettings settings;
    settings.installType = InstallType::kTemporary;
    bvtest::LogCapture log;
    EXPECT_EQ(SettleInstallLocation(&settings), Result::Failed());
    EXPECT_TRUE(log.contains("ERROR: Unable to get shared dir!"));
    EXPECT_EQ(settings.masterFolder, "");
}

TEST(SharedDirWin32, AllUsersUseProgramData) {
    bvtest::TempDir programData;
    EnvOverride env;
    env.set("PROGRAMDATA", programData.path());
    WrapperSettings settings;
    settings.installType = InstallType::kPermanentAllUsers;
    // The master folder's name is "Brimvale-" followed by this tail field, which gives
    // Brimvale-Demo under the shared folder.
    settings.tail[kAppName] = "Demo";
    bvtest::LogCapture log;
    EXPECT_TRUE(SettleInstallLocation(&settings).ok());
    EXPECT_EQ(settings.sharedDir, programData.path());
    EXPECT_EQ(settings.masterFolder, programData / "Brimvale-Demo");
}

TEST(PrepareMasterForExtractionWin32, AllUsersMasterGetsItsRights) {
    bvtest::TempDir root, programData;
    EnvOverride env;
    env.set("PROGRAMDATA", programData.path());
    // The folder doesn't exist yet. PrepareMasterForExtraction has to create it together with the
    // three subfolders checked below.
    std::string master = root / "Brimvale-Demo";
    bvtest::LogCapture log;
    EXPECT_TRUE(PrepareMasterForExtraction(master, InstallType::kPermanentAllUsers).ok());
    EXPECT_TRUE(log.contains("[Utils] Converted SID\n"));
    EXPECT_TRUE(log.contains("[Utils] Converted SID for USERS\n"));
    for (const char* name : {"logs", "BVApps", "BVAppsSharedConfig"})
        EXPECT_TRUE(bvtest::IsFolder(master + "\\" + name));
}

// A master folder this account made is trusted; a link in its place is not (the refusal fails,
// which ends the run). Other owners cannot be made under Wine: IsTrustedOwnerSid is tested on its
// own.
TEST(PrepareMasterForExtractionWin32, OwnFolderIsTrustedLinkIsNot) {
    bvtest::TempDir root, programData;
    EnvOverride env;
    env.set("PROGRAMDATA", programData.path());
    ASSERT_TRUE(bvtest::MakeFolders(root / "Brimvale-Mine"));
    bvtest::LogCapture log;
    // CheckFolderOwner returns 0 to accept a folder and another value to refuse it.
    EXPECT_EQ(CheckFolderOwner((root / "Brimvale-Mine").c_str()), 0) << log.text();
    // The link points at the folder accepted just above, so a refusal can only be due to the link
    // itself. Where links can't be made the test is skipped from here on.
    if (!bvtest::MakeLink(root / "Brimvale-Mine", root / "Brimvale-Linked", true))
        GTEST_SKIP() << "no symbolic links here";
    EXPECT_NE(CheckFolderOwner((root / "Brimvale-Linked").c_str()), 0);
    EXPECT_EQ(PrepareMasterForExtraction(root / "Brimvale-Linked", InstallType::kPermanentAllUsers),
              Result::Failed());
    EXPECT_TRUE(log.contains("refusing to install into it"));
}

// The ID belongs to the whole process and stays set after this test. The log shows each step of
// the call, and the getter in shell32 then reads the value back from Windows.
TEST(AppIdWin32, SetThroughShell32) {
    bvtest::LogCapture log;
    SetProcessAppId("Brimvale.Test.AppId");
    EXPECT_TRUE(log.contains("[Extractor] Loading shell32\n"));
    EXPECT_TRUE(log.contains(
        "[Extractor] Finding procedure address for SetCurrentProcessExplicitAppUserModelID\n"));
    EXPECT_TRUE(
        log.contains("[Extractor] Setting app ID to Brimvale.Test.AppId (Brimvale.Test.AppId)\n"))
        << log.text();
    EXPECT_TRUE(log.contains("[Extractor] Set App ID OK\n")) << log.text();

    HMODULE shell = LoadLibraryA("shell32.dll");
    ASSERT_NE(shell, nullptr);
    using GetAppId = HRESULT(WINAPI*)(PWSTR*);
    // The getter is looked up at run time, and the read-back is left out if shell32 doesn't export
    // it. The step through void* avoids the warning some compilers give for a direct cast between
    // function pointer types.
    auto get = reinterpret_cast<GetAppId>(
        reinterpret_cast<void*>(GetProcAddress(shell, "GetCurrentProcessExplicitAppUserModelID")));
    if (get) {
        PWSTR id = nullptr;
        if (get(&id) == S_OK && id) {
            EXPECT_EQ(std::wstring(id), L"Brimvale.Test.AppId");
            // The string was allocated by the shell for the caller, who must release it with
            // CoTaskMemFree.
            CoTaskMemFree(id);
        }
    }
    FreeLibrary(shell);
}

}  // namespace
