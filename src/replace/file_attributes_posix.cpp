// Extended attributes, copied from the old file to its replacement.
#include "replace_posix.hpp"

#include <cerrno>
#include <cstring>

#include <sys/xattr.h>

namespace {

constexpr char access_acl[] = "system.posix_acl_access";

}  // namespace

Status copy_attributes(int from, int to)
{
    char names[XATTR_LIST_MAX];
    ssize_t length = flistxattr(from, names, sizeof names);
    // A file system without extended attributes leaves nothing to copy, which counts as success.
    if (length < 0)
        return errno == ENOTSUP ? Status{} : Status::last_error();
    bool has_acl = false;
    char value[XATTR_SIZE_MAX];
    // Names lie end to end, each with its zero byte: "user.a" and "user.b" make 14 bytes, walked
    // in steps of 7.
    for (const char* name = names; name < names + length; name += std::strlen(name) + 1) {
        ssize_t size = fgetxattr(from, name, value, sizeof value);
        if (size < 0 && errno == ENODATA)
            continue;   // removed since the list was made
        if (size < 0)
            return Status::last_error();
        if (fsetxattr(to, name, value, static_cast<std::size_t>(size), 0) != 0)
            return Status::last_error();
        has_acl = has_acl || std::strcmp(name, access_acl) == 0;
    }
    // A file created under a directory's default ACL inherits one, so `to` could otherwise keep
    // access rules `from` lacks; ENODATA means it had none.
    if (!has_acl && fremovexattr(to, access_acl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return Status::last_error();
    return {};
}
