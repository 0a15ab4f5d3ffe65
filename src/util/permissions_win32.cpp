/*
 * Rebuilds a folder's access list from a template folder's explicit entries and decides whether a
 * folder's owner is acceptable. SetFolderPermissions drives the first job: it reads and trims the
 * template's entries, extends them with a grant, turns them into an ACL and applies that to the
 * folder. CheckFolderOwner is independent of it and shares only the cached well-known SIDs. The
 * entry lists hold bare SID pointers, so the blocks behind them must stay allocated until the ACL
 * has been built.
 */
#include "permissions_win32.h"

#include <sddl.h>

#include <cstring>

#include "log.h"
#include "permissions.h"
#include "platform.h"

namespace {
constexpr int kNoTemplateEntries = 101;
// Used only to find the template entries to drop; the grant goes to the SID the caller passes in.
const char kUsersSidText[] = "S-1-5-32-545";
}  // namespace

// On Windows a SecurityId is the SID that ConvertStringSidToSidA allocated.
SecurityId* ConvertStringToSecurityId(const char* text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidA(text, &sid))
        return nullptr;
    // The caller now owns a block from the local heap, which is why ReleaseSecurityId frees it
    // with LocalFree.
    return reinterpret_cast<SecurityId*>(sid);
}

void ReleaseSecurityId(SecurityId* sid) {
    if (sid)
        LocalFree(sid);
}

// Compacts the array in place and leaves the allocation as it is. With entries A, U, B, U and U as
// the Users SID, i=3 moves nothing and makes the count 3, i=1 moves B forward one place, and the
// result is A, B with count 2.
ULONG TrimUsersEntries(EXPLICIT_ACCESS_A* entries, ULONG count, PSID usersSid) {
    // Backwards, so that removing an entry leaves the indices still to be examined in place.
    for (ULONG i = count; i-- > 0;) {
        TRUSTEE_A& trustee = entries[i].Trustee;
        // ptstrName is a SID pointer only in this form; for a trustee given by name, EqualSid
        // would read text as a SID.
        if (trustee.TrusteeForm != TRUSTEE_IS_SID) {
            LogMessage("[Utils] Unknown trustee at %u\n", static_cast<unsigned>(i));
            continue;
        }
        LogMessage("[Utils] Trustee %u is SID\n", static_cast<unsigned>(i));
        if (EqualSid(reinterpret_cast<PSID>(trustee.ptstrName), usersSid)) {
            LogMessage("[Utils] Trustee %u is Users. Permissions is %u. Trimming...\n",
                       static_cast<unsigned>(i),
                       static_cast<unsigned>(entries[i].grfAccessPermissions));
            // `count` has already shrunk with earlier removals, so only entries still in the list
            // are moved.
            memmove(entries + i, entries + i + 1, (count - i - 1) * sizeof entries[0]);
            --count;
        }
    }
    return count;
}

// `out` is written only on success, so after false the caller has nothing to free.
bool TemplateEntriesWithoutUsers(const char* templateFolder, PSID usersSid, TemplateEntries* out) {
    LogMessage("[Utils] Converted SID for USERS\n");
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // `dacl` points into `descriptor`, so the descriptor can be freed only once the explicit
    // entries have been extracted.
    DWORD result = templateFolder ? GetNamedSecurityInfoA(templateFolder, SE_FILE_OBJECT,
                                                          DACL_SECURITY_INFORMATION, nullptr,
                                                          nullptr, &dacl, nullptr, &descriptor)
                                  : ERROR_ENVVAR_NOT_FOUND;  // PROGRAMDATA is not set
    if (result != ERROR_SUCCESS) {
        LogMessage("GetNamedSecurityInfo Error %u\n", static_cast<unsigned>(result));
        return false;
    }
    ULONG count = 0;
    EXPLICIT_ACCESS_A* entries = nullptr;
    result = GetExplicitEntriesFromAclA(dacl, &count, &entries);
    if (result != ERROR_SUCCESS) {
        LogMessage("GetExplicitEntriesFromAcl failed %u\n", static_cast<unsigned>(result));
        LocalFree(descriptor);
        return false;
    }
    LogMessage("[Utils] Got %u ACEs for folder\n", static_cast<unsigned>(count));
    count = TrimUsersEntries(entries, count, usersSid);
    LogMessage("[Utils] Trimmed ACE size is %u\n", static_cast<unsigned>(count));
    LocalFree(descriptor);
    out->entries = entries;
    out->count = count;
    return true;
}

namespace {

// Stores the SID pointer without copying the SID, so `sid` must outlive every use of the returned
// entry.
EXPLICIT_ACCESS_A InheritedGrant(PSID sid, DWORD rights) {
    EXPLICIT_ACCESS_A entry;
    ZeroMemory(&entry, sizeof entry);
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.pMultipleTrustee = nullptr;
    entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    entry.Trustee.ptstrName = reinterpret_cast<LPSTR>(sid);
    return entry;
}

// Well-known SIDs, made once and kept for the process (the lists refer to them).
PSID WellKnownSid(const char* text) {
    PSID sid = nullptr;
    return ConvertStringSidToSidA(text, &sid) ? sid : nullptr;
}
// A failed conversion is cached as null too, so callers test the result before using it.
PSID SystemSid() {
    static PSID sid = WellKnownSid("S-1-5-18");
    return sid;
}
PSID AdministratorsSid() {
    static PSID sid = WellKnownSid("S-1-5-32-544");
    return sid;
}

}  // namespace

// Copies the entries shallowly: their trustee pointers still refer to the template's block. Two
// template entries give a list of three; none gives up to three, the two full-access grants and
// the Users one.
std::vector<EXPLICIT_ACCESS_A> BuildFolderAccessList(const EXPLICIT_ACCESS_A* entries, ULONG count,
                                                     PSID usersSid) {
    std::vector<EXPLICIT_ACCESS_A> list(entries, entries + count);
    // A template with nothing but Users entries would leave a protected list that locks the
    // system and the administrators out of the folder.
    if (count == 0) {
        if (SystemSid())
            list.push_back(InheritedGrant(SystemSid(), FILE_ALL_ACCESS));
        if (AdministratorsSid())
            list.push_back(InheritedGrant(AdministratorsSid(), FILE_ALL_ACCESS));
    }
    // Read is 0x120089 and execute is 0x1200A0; their union carries no right to write data.
    list.push_back(InheritedGrant(usersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE));  // 0x1200A9
    return list;
}

// Compares against the fixed SIDs first and opens the process token only when none matches. A
// failure on the way counts as not trusted.
bool IsTrustedOwnerSid(PSID owner) {
    if (!owner || !IsValidSid(owner))
        return false;
    static PSID installer =
        WellKnownSid("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
    for (PSID trusted : {SystemSid(), AdministratorsSid(), installer})
        if (trusted && EqualSid(owner, trusted))
            return true;
    // The account running the installation itself.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    bool same = false;
    DWORD size = 0;
    // This call is meant to fail: with no buffer it only reports the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    // The SID in TOKEN_USER lies inside `buffer`, so the comparison happens while the buffer is
    // alive. When no size was reported, `same` stays false.
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        same = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) != 0;
    CloseHandle(token);
    return same;
}

int CheckFolderOwner(const char* folder) {
    if (!folder)
        return ERROR_INVALID_PARAMETER;
    // Links are turned away before the owner is looked up, so the owner found can't make a link
    // acceptable.
    if (platform::IsLink(folder)) {
        LogMessage("[Utils] %s is a link; refusing to use it as an all-users folder\n", folder);
        return ERROR_CANT_ACCESS_FILE;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD result = GetNamedSecurityInfoA(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                         nullptr, nullptr, nullptr, &descriptor);
    if (result != ERROR_SUCCESS) {
        LogMessage("GetNamedSecurityInfo Error %u\n", static_cast<unsigned>(result));
        return static_cast<int>(result);
    }
    // `owner` points into `descriptor`, which is therefore released only after the check and the
    // message below.
    bool trusted = IsTrustedOwnerSid(owner);
    if (!trusted) {
        char* text = nullptr;
        ConvertSidToStringSidA(owner, &text);
        LogMessage("[Utils] %s belongs to %s, not to the administrators or this account\n", folder,
                   text ? text : "an unknown account");
        if (text)
            LocalFree(text);
    }
    LocalFree(descriptor);
    return trusted ? 0 : ERROR_ACCESS_DENIED;
}

int SetFolderPermissions(const char* folder, const SecurityId* usersSid) {
    if (!folder || !usersSid)
        return ERROR_INVALID_PARAMETER;
    // May be null when the variable is unset; TemplateEntriesWithoutUsers then logs an error and
    // the result here is 101.
    const char* templateFolder = platform::GetEnv("PROGRAMDATA");
    PSID users = nullptr;
    if (!ConvertStringSidToSidA(kUsersSidText, &users)) {
        LogMessage("[Utils] Unable to convert SID\n");
        return kNoTemplateEntries;
    }
    TemplateEntries found;
    bool haveTemplate = TemplateEntriesWithoutUsers(templateFolder, users, &found);
    // Needed only for the comparison while trimming, so it can go whatever the outcome.
    LocalFree(users);
    if (!haveTemplate)
        return kNoTemplateEntries;

    PSID grantee = const_cast<PSID>(reinterpret_cast<const void*>(usersSid));
    std::vector<EXPLICIT_ACCESS_A> list =
        BuildFolderAccessList(found.entries, found.count, grantee);
    PACL acl = nullptr;
    // The null old list means the new ACL is made from `list` alone, with nothing merged from the
    // folder's present rights. On failure the folder is not touched.
    DWORD result = SetEntriesInAclA(static_cast<ULONG>(list.size()), list.data(), nullptr, &acl);
    if (result != ERROR_SUCCESS) {
        LogMessage("SetEntriesInAcl Error %u\n", static_cast<unsigned>(result));
    } else {
        // Protected: the folder stops inheriting from its parent.
        result =
            SetNamedSecurityInfoA(const_cast<char*>(folder), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl, nullptr);
        if (result != ERROR_SUCCESS)
            LogMessage("SetNamedSecurityInfo Error %u\n", static_cast<unsigned>(result));
    }
    if (acl)
        LocalFree(acl);
    // Freed last because the trustee pointers copied into `list` may refer to this block while the
    // ACL is being built.
    LocalFree(found.entries);
    return static_cast<int>(result);
}
