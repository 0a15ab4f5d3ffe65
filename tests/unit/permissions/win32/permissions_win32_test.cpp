// The Windows access list. Wine builds lists with SetEntriesInAclA but neither stores them
// (SetNamedSecurityInfoA returns 0 and changes nothing) nor lists explicit entries
// (GetExplicitEntriesFromAclA gives 120), so the list the program builds is checked on its own and
// the whole operation is checked for what it reports.
#include "permissions_win32.h"

// <windows.h> first: <sddl.h> relies on its types.
#include <windows.h>
// The rest in any order.
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "permissions.h"
#include "platform.h"
#include "test_support.h"

namespace {

// Owns a SID made from its text form. ConvertStringSidToSidA allocates it with LocalAlloc, hence
// LocalFree. A copy would free the same SID twice, so pass the sid member instead.
struct Sid {
    PSID sid = nullptr;
    explicit Sid(const char* text) { EXPECT_TRUE(ConvertStringSidToSidA(text, &sid)) << text; }
    ~Sid() { LocalFree(sid); }
};

// The entry borrows the SID, so the Sid object must outlive it.
EXPLICIT_ACCESS_A Entry(PSID sid, DWORD rights) {
    EXPLICIT_ACCESS_A e;
    // Zeroing also sets the multiple-trustee fields to their "none" values, which SetEntriesInAclA
    // reads.
    ZeroMemory(&e, sizeof e);
    e.grfAccessPermissions = rights;
    e.grfAccessMode = GRANT_ACCESS;
    e.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    e.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    // With TRUSTEE_IS_SID the name field carries a pointer to a SID, not text.
    e.Trustee.ptstrName = reinterpret_cast<LPSTR>(sid);
    return e;
}

// The sid points into the access list it was read from and is valid only until that list is freed.
struct Ace {
    PSID sid;
    DWORD mask;
    BYTE flags;
};

// Reads the entries in list order. A list that cannot be queried gives an empty vector, which the
// size checks in the tests then report.
std::vector<Ace> AcesOf(PACL acl) {
    std::vector<Ace> aces;
    ACL_SIZE_INFORMATION info;
    if (!GetAclInformation(acl, &info, sizeof info, AclSizeInformation))
        return aces;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(acl, i, &raw))
            continue;
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        // The SID is stored inline in the entry, and SidStart is its first part, so the address of
        // that field is the SID.
        aces.push_back({reinterpret_cast<PSID>(&ace->SidStart), ace->Mask, ace->Header.AceFlags});
    }
    return aces;
}

// Takes a template list through both steps: trimming drops the two Users entries, building appends
// the single grant, and SetEntriesInAclA turns the result into a real list to show that Windows
// accepts it.
TEST(FolderAccessList, UsersEntriesAreReplacedByOneReadAndExecuteGrant) {
    Sid system("S-1-5-18"), admins("S-1-5-32-544"), users("S-1-5-32-545");
    EXPLICIT_ACCESS_A entries[] = {Entry(system.sid, GENERIC_ALL), Entry(admins.sid, GENERIC_ALL),
                                   Entry(users.sid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE),
                                   Entry(users.sid, FILE_GENERIC_WRITE)};
    bvtest::LogCapture log;
    // Trimming works on the array itself and returns the new count. Of the four entries the two
    // Users ones go, and the others keep their order at indexes 0 and 1.
    ULONG count = TrimUsersEntries(entries, 4, users.sid);
    ASSERT_EQ(count, 2u);
    EXPECT_TRUE(EqualSid(entries[0].Trustee.ptstrName, system.sid));
    EXPECT_TRUE(EqualSid(entries[1].Trustee.ptstrName, admins.sid));
    EXPECT_TRUE(log.contains("[Utils] Trustee 3 is SID\n"));
    EXPECT_TRUE(log.contains("[Utils] Trustee 3 is Users. Permissions is " +
                             std::to_string(FILE_GENERIC_WRITE) + ". Trimming...\n"));
    // 1179817 is 0x1200A9, the value of FILE_GENERIC_READ | FILE_GENERIC_EXECUTE. The log gives
    // the index an entry had before trimming.
    EXPECT_TRUE(log.contains("[Utils] Trustee 2 is Users. Permissions is 1179817. Trimming...\n"));
    EXPECT_FALSE(log.contains("Trustee 1 is Users"));

    std::vector<EXPLICIT_ACCESS_A> list = BuildFolderAccessList(entries, count, users.sid);
    ASSERT_EQ(list.size(), 3u);
    const EXPLICIT_ACCESS_A& added = list[2];
    EXPECT_EQ(added.grfAccessPermissions, 0x1200A9u);
    EXPECT_EQ(added.grfAccessMode, GRANT_ACCESS);
    // 3 is OBJECT_INHERIT_ACE (1) plus CONTAINER_INHERIT_ACE (2), so files and subfolders receive
    // the grant too.
    EXPECT_EQ(added.grfInheritance, 3u);
    EXPECT_EQ(added.Trustee.TrusteeForm, TRUSTEE_IS_SID);
    EXPECT_EQ(added.Trustee.TrusteeType, TRUSTEE_IS_UNKNOWN);
    EXPECT_EQ(added.Trustee.MultipleTrusteeOperation, NO_MULTIPLE_TRUSTEE);
    EXPECT_EQ(added.Trustee.pMultipleTrustee, nullptr);

    PACL acl = nullptr;
    // Without an old list to merge with, the new one holds just these entries.
    ASSERT_EQ(SetEntriesInAclA(static_cast<ULONG>(list.size()), list.data(), nullptr, &acl), 0u);
    std::vector<Ace> aces = AcesOf(acl);
    ASSERT_EQ(aces.size(), 3u);
    EXPECT_TRUE(EqualSid(aces[0].sid, system.sid));
    EXPECT_TRUE(EqualSid(aces[1].sid, admins.sid));
    EXPECT_TRUE(EqualSid(aces[2].sid, users.sid));
    EXPECT_EQ(aces[2].mask, 0x1200A9u);
    EXPECT_EQ(aces[2].flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    // The SIDs in aces point into acl, so it is freed after the last comparison.
    LocalFree(acl);
}

// A template that held only Users entries must not leave SYSTEM and the administrators out.
TEST(FolderAccessList, EmptyTemplateKeepsSystemAndAdministrators) {
    Sid system("S-1-5-18"), admins("S-1-5-32-544"), users("S-1-5-32-545");
    // A null array is allowed with a count of 0. The three entries are then SYSTEM, the
    // administrators and Users, in that order.
    std::vector<EXPLICIT_ACCESS_A> list = BuildFolderAccessList(nullptr, 0, users.sid);
    ASSERT_EQ(list.size(), 3u);
    PACL acl = nullptr;
    ASSERT_EQ(SetEntriesInAclA(static_cast<ULONG>(list.size()), list.data(), nullptr, &acl), 0u);
    std::vector<Ace> aces = AcesOf(acl);
    ASSERT_EQ(aces.size(), 3u);
    EXPECT_TRUE(EqualSid(aces[0].sid, system.sid));
    EXPECT_EQ(aces[0].mask, static_cast<DWORD>(FILE_ALL_ACCESS));
    EXPECT_TRUE(EqualSid(aces[1].sid, admins.sid));
    EXPECT_EQ(aces[1].mask, static_cast<DWORD>(FILE_ALL_ACCESS));
    EXPECT_EQ(aces[1].flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_TRUE(EqualSid(aces[2].sid, users.sid));
    EXPECT_EQ(aces[2].mask, 0x1200A9u);
    LocalFree(acl);
}

// Who may own an all-users folder that the installation takes into use.
TEST(FolderOwner, OnlyTheSystemAdministratorsOrThisAccountAreTrusted) {
    // These are SYSTEM, the Administrators group and the service SID of TrustedInstaller, which
    // owns many Windows system files.
    for (const char* trusted : {"S-1-5-18", "S-1-5-32-544",
                                "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
        Sid sid(trusted);
        EXPECT_TRUE(IsTrustedOwnerSid(sid.sid)) << trusted;
    }
    // Users, Everyone and Authenticated Users are groups that ordinary accounts belong to, and the
    // S-1-5-21 SID stands for some other single account.
    for (const char* other : {"S-1-5-32-545", "S-1-1-0", "S-1-5-21-1-2-3-1001", "S-1-5-11"}) {
        Sid sid(other);
        EXPECT_FALSE(IsTrustedOwnerSid(sid.sid)) << other;
    }
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // Windows writes a TOKEN_USER and the SID it points to into this buffer. A SID takes at most
    // 68 bytes, so 256 is enough.
    BYTE buffer[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    // The SID lives in the buffer and not in the token, so the handle can be closed before the SID
    // is used.
    CloseHandle(token);
    EXPECT_TRUE(IsTrustedOwnerSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid));
    EXPECT_FALSE(IsTrustedOwnerSid(nullptr));
}

// An entry that gives its trustee by name has no SID to compare with Users, so it is logged as
// unknown and stays.
TEST(FolderAccessList, NamedTrusteesAndOtherSidsAreKept) {
    Sid system("S-1-5-18"), users("S-1-5-32-545");
    char everyone[] = "Everyone";
    EXPLICIT_ACCESS_A entries[] = {Entry(system.sid, GENERIC_READ), Entry(nullptr, GENERIC_READ)};
    // The helper marks its entry as a SID, so both the form and the pointer have to be changed to
    // make it a name.
    entries[1].Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    entries[1].Trustee.ptstrName = everyone;
    bvtest::LogCapture log;
    EXPECT_EQ(TrimUsersEntries(entries, 2, users.sid), 2u);
    EXPECT_TRUE(log.contains("[Utils] Unknown trustee at 1\n"));
    EXPECT_TRUE(log.contains("[Utils] Trustee 0 is SID\n"));
    // Two kept entries plus the Users grant make three: the administrators are not added when the
    // template still has entries.
    EXPECT_EQ(BuildFolderAccessList(entries, 2, users.sid).size(), 3u);
}

// The folder itself exists, so the failure comes from reading the template's access list, which is
// looked up through PROGRAMDATA.
TEST(SetFolderPermissions, WithoutProgramDataTheTemplateIsMissing) {
    bvtest::TempDir dir;
    // The text is copied before the variable changes, and an unset variable becomes an empty
    // string.
    std::string saved = platform::GetEnv("PROGRAMDATA") ? platform::GetEnv("PROGRAMDATA") : "";
    platform::UnsetEnv("PROGRAMDATA");
    SecurityId* users = ConvertStringToSecurityId("S-1-5-32-545");
    bvtest::LogCapture log;
    EXPECT_EQ(SetFolderPermissions(dir.path().c_str(), users), 101);
    EXPECT_TRUE(log.contains("[Utils] Converted SID for USERS\n"));
    EXPECT_TRUE(log.contains("GetNamedSecurityInfo Error "));
    ReleaseSecurityId(users);
    if (!saved.empty())
        platform::SetEnv("PROGRAMDATA", saved.c_str());
}

// Whether this system lists explicit entries (Wine: no, error 120).
bool ListsExplicitEntries() {
    Sid users("S-1-5-32-545");
    EXPLICIT_ACCESS_A entry = Entry(users.sid, GENERIC_READ);
    PACL acl = nullptr;
    // The question is put to a list in memory with a single entry, so the answer does not depend
    // on a folder or its rights.
    if (SetEntriesInAclA(1, &entry, nullptr, &acl) != 0)
        return false;
    ULONG count = 0;
    EXPLICIT_ACCESS_A* entries = nullptr;
    DWORD result = GetExplicitEntriesFromAclA(acl, &count, &entries);
    // The entries are allocated only when the call succeeds.
    if (result == 0)
        LocalFree(entries);
    LocalFree(acl);
    return result == 0;
}

// An empty temporary folder takes the place of PROGRAMDATA, so the template is a folder the test
// controls. What is checked afterwards depends on whether the system can list explicit entries.
TEST(SetFolderPermissions, OnARealFolder) {
    bvtest::TempDir templ, dir;
    std::string saved = platform::GetEnv("PROGRAMDATA") ? platform::GetEnv("PROGRAMDATA") : "";
    platform::SetEnv("PROGRAMDATA", templ.path().c_str());
    SecurityId* users = ConvertStringToSecurityId("S-1-5-32-545");
    bvtest::LogCapture log;
    int result = SetFolderPermissions(dir.path().c_str(), users);
    ReleaseSecurityId(users);
    // The environment is restored here, before the skip or a failed ASSERT below can leave the
    // test.
    if (!saved.empty())
        platform::SetEnv("PROGRAMDATA", saved.c_str());

    if (!ListsExplicitEntries()) {
        EXPECT_EQ(result, 101);
        EXPECT_TRUE(log.contains("GetExplicitEntriesFromAcl failed 120\n")) << log.text();
        GTEST_SKIP()
            << "this system does not list explicit entries (Wine): stored lists are not checked";
    }
    EXPECT_EQ(result, 0) << log.text();
    EXPECT_TRUE(log.contains("[Utils] Got "));
    // acl will point into the descriptor, so it must not be freed by itself: freeing the
    // descriptor at the end releases both.
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA(dir.path().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &acl, nullptr, &descriptor),
              0u);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // A protected list takes no entries from the parent folder, so the parent cannot add rights
    // for Users again.
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    Sid usersSid("S-1-5-32-545");
    int usersAces = 0;
    // Counting as well as comparing the mask catches a Users entry left over from the template
    // beside the new grant.
    for (const Ace& ace : AcesOf(acl)) {
        if (!EqualSid(ace.sid, usersSid.sid))
            continue;
        ++usersAces;
        EXPECT_EQ(ace.mask, 0x1200A9u);
    }
    EXPECT_EQ(usersAces, 1);
    LocalFree(descriptor);
}

}  // namespace
