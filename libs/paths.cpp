/*
 * Path-string helpers built on the strings.h copies, plus thin wrappers over stat, fstat, remove,
 * open and readdir. extension_dot locates the extension for both path_ext and path_strip_ext.
 * file_open_input opens without blocking, checks that the file is regular, then restores blocking
 * mode before handing the descriptor to stdio.
 */
#include "paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "growbuf.h"
#include "strings.h"

// Position of the extension's dot, or -1.
static ptrdiff_t extension_dot(const char *path)
{
    // Stopping at i > 0 skips index 0, so ".cfg" gives -1. "a/b.c" gives 3, while "a.b/c" meets
    // the "/" first and gives -1.
    for (ptrdiff_t i = (ptrdiff_t)strlen(path) - 1; i > 0; i--) {
        if (path[i] == '/')
            return -1;
        if (path[i] == '.')
            return i;
    }
    return -1;
}

char *path_basename(const char *path)
{
    const char *slash = strrchr(path, '/');
    return string_dup(slash ? slash + 1 : path);
}

const char *path_ext(const char *path)
{
    ptrdiff_t dot = extension_dot(path);
    // With no extension the result is the terminator, an empty string.
    return dot < 0 ? path + strlen(path) : path + dot + 1;
}

char *path_strip_ext(const char *path)
{
    ptrdiff_t dot = extension_dot(path);
    return dot < 0 ? string_dup(path) : string_prefix(path, (int)dot);
}

char *path_dirname(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (slash == nullptr)
        return string_dup("");
    // "/etc" keeps just the "/" (length 1); "a/b" gives "a".
    return string_prefix(path, slash == path ? 1 : (int)(slash - path));
}

char *path_join(const char *directory, const char *name)
{
    size_t length = strlen(directory);
    if (length == 0 || directory[length - 1] == '/')
        return string_concat(directory, name);
    return string_concat_n(directory, "/", name, nullptr);
}

char *path_dup(const char *path)
{
    return string_dup(path);
}

int file_exists(const char *path)
{
    struct stat status;
    return stat(path, &status) == 0;
}

int64_t file_size_of_stream(FILE *file)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0)
        return -1;
    return status.st_size;
}

int file_remove(const char *path)
{
    return remove(path) == 0 ? 0 : -1;
}

const char *const FILE_NOT_REGULAR = "not a regular file";

static void close_keeping_errno(int fd)
{
    // The failing call's errno is kept for the caller, since close may change it.
    int error = errno;
    close(fd);
    errno = error;
}

FILE *file_open_input(const char *path, const char **refusal)
{
    *refusal = nullptr;
    // Without O_NONBLOCK a FIFO's open waits for a writer, for good.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        close_keeping_errno(fd);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        *refusal = FILE_NOT_REGULAR;
        close(fd);
        return nullptr;
    }
    FILE *file = nullptr;
    // Blocking mode is restored so that later reads wait for data. If this fcntl or the fdopen
    // fails, the descriptor is closed below.
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        file = fdopen(fd, "rb");
    if (file == nullptr)
        close_keeping_errno(fd);
    return file;
}

bool file_read_at(FILE *file, int64_t offset, std::vector<unsigned char> *bytes)
{
    // The offset is cast to long for fseek.
    return bytes->empty() || (fseek(file, (long)offset, SEEK_SET) == 0 &&
                              fread(bytes->data(), 1, bytes->size(), file) == bytes->size());
}

char **dir_list(const char *directory)
{
    std::vector<std::string> names;
    if (DIR *listing = opendir(directory)) {
        while (const dirent *entry = readdir(listing))
            if (strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(listing);
    }
    // std::string comparison sorts byte by byte.
    std::sort(names.begin(), names.end());
    growbuf words;
    if (growbuf_init(&words) != 0)
        return nullptr;
    for (const std::string &name : names) {
        char *copy = string_dup(name.c_str());
        // When memory runs out, the array keeps the names copied so far.
        if (copy == nullptr || growbuf_push_ptr(&words, copy) != 0) {
            free(copy);
            break; // out of memory: the array ends early
        }
    }
    return string_array_close(&words);
}
