// The files seam on POSIX systems: open(), pread(), getdents64().
#include "files.hpp"
#include "files_posix.hpp"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a look at the thing that stands where a regular file is wanted says.
Status kind_failure(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return {};
    return S_ISDIR(st.st_mode) ? Status::from_errno(EISDIR) : not_a_regular_file;
}

}  // namespace

Status open_regular_at(int dir_fd, const char* name, LastLink link, ReadableFile& file)
{
    file = ReadableFile{};
    // Looked at first: opening a FIFO or a device where a file belongs
    // could wake whatever is behind it.
    int look_flags = link == LastLink::refuse ? AT_SYMLINK_NOFOLLOW : 0;
    struct stat st;
    if (fstatat(dir_fd, name, &st, look_flags) != 0)
        return Status::last_error();
    if (link == LastLink::refuse && S_ISLNK(st.st_mode))
        return Status::from_errno(ELOOP);
    if (Status kind = kind_failure(st); !kind.ok())
        return kind;
    // O_NONBLOCK: a FIFO put there since the look must not hang the open.
    int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    if (link == LastLink::refuse)
        flags |= O_NOFOLLOW;
    int fd = openat(dir_fd, name, flags);
    if (fd < 0)
        return Status::last_error();
    Status opened = fstat(fd, &st) != 0 ? Status::last_error() : kind_failure(st);
    if (!opened.ok()) {
        close(fd);   // read-only: nothing can be lost here
        return opened;
    }
    file.handle = fd;
    file.length = static_cast<long long>(st.st_size);
    return {};
}

Status open_regular_file(const char* path, ReadableFile& file, LastLink link)
{
    return open_regular_at(AT_FDCWD, path, link, file);
}

Status read_file_at(const ReadableFile& file, long long offset, void* into, std::size_t size,
                    std::size_t& got)
{
    auto* bytes = static_cast<unsigned char*>(into);
    got = 0;
    while (got < size) {
        ssize_t n = pread(static_cast<int>(file.handle), bytes + got, size - got,
                          static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Status::last_error();
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return {};
}

void close_file(ReadableFile& file)
{
    if (file.handle >= 0)
        close(static_cast<int>(file.handle));   // read-only: nothing can be lost here
    file.handle = -1;
}

Status each_entry(int dir_fd, void (*each)(const char* name, void* context), void* context)
{
    // Read in blocks of our own, with no memory of the C library's.
    alignas(struct dirent64) char block[4096];
    for (;;) {
        ssize_t length = getdents64(dir_fd, block, sizeof block);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0)
            return Status::last_error();
        if (length == 0)
            return {};
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(block + at);
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                each(entry->d_name, context);
            at += entry->d_reclen;
        }
    }
}

Status list_folder(const char* path, void (*each)(const char* name, void* context), void* context)
{
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::last_error();
    Status listed = each_entry(fd, each, context);
    close(fd);   // read-only: nothing can be lost here
    return listed;
}

Status enter_folder(const char* path)
{
    return chdir(path) == 0 ? Status{} : Status::last_error();
}

bool standard_output_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool same_file(const char* a, const char* b)
{
    struct stat first {};
    struct stat second {};
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}
