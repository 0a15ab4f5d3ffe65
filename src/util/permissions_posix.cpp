#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "log.h"
#include "permissions.h"

// There are no SIDs here; the object only keeps the text it was made from.
struct SecurityId {
    std::string text;
};

SecurityId* ConvertStringToSecurityId(const char* text) {
    return text ? new SecurityId{text} : nullptr;
}

void ReleaseSecurityId(SecurityId* sid) {
    delete sid;
}

namespace {

constexpr int kInvalidParameter = 87;

// Owner writes, everyone reads (and enters folders): the counterpart of the Users group's
// inherited read-and-execute grant. Execute bits of files are kept as they are.
int OpenUp(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return errno;
    if (S_ISLNK(info.st_mode))
        return 0;  // never follow a link out of the tree
    mode_t mode = S_ISDIR(info.st_mode) ? 0755 : ((info.st_mode & 0777 & ~022) | 0444);
    if (chmod(path.c_str(), mode) != 0) {
        int error = errno;
        LogLastError("Utils", "chmod");
        return error;
    }
    if (!S_ISDIR(info.st_mode))
        return 0;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return 0;
    int result = 0;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        int r = OpenUp(path + "/" + name);
        if (r != 0 && result == 0)
            result = r;
    }
    closedir(dir);
    return result;
}

}  // namespace

int CheckFolderOwner(const char* folder) {
    if (!folder)
        return kInvalidParameter;
    struct stat info;
    if (lstat(folder, &info) != 0)
        return errno;
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        LogMessage("[Utils] %s is not a plain folder; refusing to use it as an all-users folder\n",
                   folder);
        return EPERM;
    }
    if (info.st_uid != 0 && info.st_uid != geteuid()) {
        LogMessage("[Utils] %s belongs to user %u, not to root or this account\n", folder,
                   static_cast<unsigned>(info.st_uid));
        return EPERM;
    }
    return 0;
}

int SetFolderPermissions(const char* folder, const SecurityId* usersSid) {
    if (!folder || !usersSid)
        return kInvalidParameter;
    // What the run creates from here on inherits the same rule.
    umask(022);
    return OpenUp(folder);
}
