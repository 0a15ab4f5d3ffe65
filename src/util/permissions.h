// Access rights of an all-users master folder: the explicit entries of the machine's shared
// program-data folder, with the built-in Users group's entries replaced by one inherited grant of
// read and execute, protected from the parent's entries. Where the platform has no access lists,
// the folder and what it holds are made readable by everyone and writable by the owner only.
#pragma once

// A security identifier in the platform's binary form (a SID on Windows).
struct SecurityId;

// Converts the string form (for example "S-1-5-32-545"); null on failure.
SecurityId* ConvertStringToSecurityId(const char* text);
// Frees what ConvertStringToSecurityId returned (null is ignored).
void ReleaseSecurityId(SecurityId* sid);

// Gives `folder` its access rights with `usersSid` as the trustee of the added grant (the caller
// keeps the SID). 0 on success; 87 for no folder or no SID; 101 when the template entries cannot
// be had; otherwise the platform's error code of the failing step. Failures are logged and leave
// the folder's rights as they were.
int SetFolderPermissions(const char* folder, const SecurityId* usersSid);
// Whether an all-users folder may be trusted: 0 when it is a real folder (no link) owned by the
// system, the administrators or the account running this process (root or this user on POSIX);
// otherwise a non-zero code, logged. A folder another user made in the shared data folder could
// hold whatever that user put there, and keeps whatever rights that user gave it.
int CheckFolderOwner(const char* folder);
