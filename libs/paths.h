// Path names and files. The separator is "/" alone, for splitting and joining.
//
// Extension: scanning back from the last character, a "/" ends the search with
// no extension and the first "." met is the extension's dot. The first character
// of the whole path is never looked at, so ".cfg" has no extension while
// "dir/.hidden" does. Directory part: the text before the last "/", "/" itself
// when that is the first character, empty when there is none.
//
// String results are new strings from malloc, owned by the caller, null when
// memory runs out; path_ext alone points into its argument. dir_list gives a
// word array (see strings.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

char *path_basename(const char *path);
const char *path_ext(const char *path); // after the dot, or the terminator
char *path_strip_ext(const char *path); // without the dot and the extension
char *path_dirname(const char *path);
// directory + "/" + name; no "/" added when directory is empty or ends in one.
char *path_join(const char *directory, const char *name);
char *path_dup(const char *path);

// 1 when the path's status can be read (a file or a directory), else 0.
int file_exists(const char *path);
// Size of the file behind an open stream, from its descriptor; -1 on failure.
int64_t file_size_of_stream(FILE *file);
// 0 on success, -1 on failure.
int file_remove(const char *path);

// What file_open_input says of a file that exists but is no regular file.
extern const char *const FILE_NOT_REGULAR;
// Opens a file named by the user or by a file for binary reading, without ever
// waiting in the open (a FIFO with no writer, a device): only a regular file is
// opened. Null when it cannot be read; *refusal is then FILE_NOT_REGULAR for
// anything but a regular file, and null when the open itself failed (errno).
FILE *file_open_input(const char *path, const char **refusal);

// An open file that closes itself.
struct file_closer {
    void operator()(FILE *file) const { fclose(file); }
};
using owned_file = std::unique_ptr<FILE, file_closer>;
// Reads bytes->size() bytes from offset on: false when the file ends before them
// or cannot be read there. Reading no bytes always succeeds.
bool file_read_at(FILE *file, int64_t offset, std::vector<unsigned char> *bytes);

// The names in a directory, sorted, "." kept and ".." left out; a missing or
// unreadable directory gives an array holding only the null.
char **dir_list(const char *directory);
