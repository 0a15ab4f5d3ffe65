#include "permissions_win32.h"

#include <sddl.h>

#include <cstring>

#include "log.h"
#include "permissions.h"
#include "platform.h"

namespace {
constexpr int kNoTemplateEntries = 101;
const char kUsersSidText[] = "S-1-5-32-545";
}  // namespace

// On Windows a SecurityId is the SID that ConvertStringSidToSidA allocated.
SecurityId* ConvertStringToSecurityId(const char* text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidA(text, &sid))
        return nullptr;
    return reinterpret_cast<SecurityId*>(sid);
}

void ReleaseSecurityId(SecurityId* sid) {
    if (sid)
        LocalFree(sid);
}

ULONG TrimUsersEntries(EXPLICIT_ACCESS_A* entries, ULONG count, PSID usersSid) {
    // Backwards, so that removing an entry leaves the indices still to be examined in place.
    for (ULONG i = count; i-- > 0;) {
        TRUSTEE_A& trustee = entries[i].Trustee;
        if (trustee.TrusteeForm != TRUSTEE_IS_SID) {
            LogMessage("[Utils] Unknown trustee at %u\n", static_cast<unsigned>(i));
            continue;
        }
        LogMessage("[Utils] Trustee %u is SID\n", static_cast<unsigned>(i));
        if (EqualSid(reinterpret_cast<PSID>(trustee.ptstrName), usersSid)) {
            LogMessage("[Utils] Trustee %u is Users. Permissions is %u. Trimming...\n",
                       static_cast<unsigned>(i),
                       static_cast<unsigned>(entries[i].grfAccessPermissions));
            memmove(entries + i, entries + i + 1, (count - i - 1) * sizeof entries[0]);
            --count;
        }
    }
    return count;
}

bool TemplateEntriesWithoutUsers(const char* templateFolder, PSID usersSid, TemplateEntries* out) {
    LogMessage("[Utils] Converted SID for USERS\n");
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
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

std::vector<EXPLICIT_ACCESS_A> BuildFolderAccessList(const EXPLICIT_ACCESS_A* entries, ULONG count,
                                                     PSID usersSid) {
    std::vector<EXPLICIT_ACCESS_A> list(entries, entries + count);
    EXPLICIT_ACCESS_A users;
    ZeroMemory(&users, sizeof users);
    users.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;  // 0x1200A9
    users.grfAccessMode = GRANT_ACCESS;
    users.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    users.Trustee.pMultipleTrustee = nullptr;
    users.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    users.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    users.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    users.Trustee.ptstrName = reinterpret_cast<LPSTR>(usersSid);
    list.push_back(users);
    return list;
}

int SetFolderPermissions(const char* folder, const SecurityId* usersSid) {
    if (!folder || !usersSid)
        return ERROR_INVALID_PARAMETER;
    const char* templateFolder = platform::GetEnv("PROGRAMDATA");
    PSID users = nullptr;
    if (!ConvertStringSidToSidA(kUsersSidText, &users)) {
        LogMessage("[Utils] Unable to convert SID\n");
        return kNoTemplateEntries;
    }
    TemplateEntries found;
    bool haveTemplate = TemplateEntriesWithoutUsers(templateFolder, users, &found);
    LocalFree(users);
    if (!haveTemplate)
        return kNoTemplateEntries;

    PSID grantee = const_cast<PSID>(reinterpret_cast<const void*>(usersSid));
    std::vector<EXPLICIT_ACCESS_A> list =
        BuildFolderAccessList(found.entries, found.count, grantee);
    PACL acl = nullptr;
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
    LocalFree(found.entries);
    return static_cast<int>(result);
}
