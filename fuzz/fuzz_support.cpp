/*
 * Shared plumbing for the fuzz targets: a console stream that writes to /dev/null, one reused
 * in-memory file reached through its /proc/self/fd path, temporary directories deleted at exit,
 * and a reader that slices one input into parts. The stream and the memory file are made on first
 * use and last for the whole process, so each call to fuzz_file_with overwrites what the last
 * input wrote.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "iob_wn.h"

io_stream *fuzz_null_stream()
{
    // Built once and never freed, so every caller shares the same 4095-byte output queue.
    static io_stream *stream = [] {
        auto *s = new io_stream;
        s->kind = IO_CONSOLE;
        s->output_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        bytequeue_init(&s->output, 4095);
        return s;
    }();
    return stream;
}

std::string fuzz_file_with(const std::string &bytes)
{
    // The descriptor is made once per process; if that fails, every later call returns an empty
    // path.
    static int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    // Truncating first keeps a shorter input from leaving the tail of a longer earlier one in the
    // file.
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, bytes.data(), bytes.size(), 0) != (ssize_t)bytes.size())
        return "";
    return "/proc/self/fd/" + std::to_string(fd);
}

static std::vector<std::string> temp_directories;

static int remove_entry(const char *path, const struct stat *, int, FTW *)
{
    return remove(path);
}

static void remove_temp_directories()
{
    for (const std::string &directory : temp_directories)
        nftw(directory.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

void fuzz_write_file(const char *name, const char *text)
{
    if (FILE *file = fopen(name, "w")) {
        fputs(text, file);
        fclose(file);
    }
}

std::string fuzz_temp_directory()
{
    char directory[] = "/tmp/vek-fuzz-XXXXXX";
    if (mkdtemp(directory) == nullptr)
        return "";
    // The cleanup is registered only once, with the first directory made.
    if (temp_directories.empty())
        atexit(remove_temp_directories);
    temp_directories.push_back(directory);
    return directory;
}

std::string fuzz_reader::take(size_t n)
{
    // Clamps n to the bytes left, so a reader already at the end yields an empty piece.
    n = std::min(n, size - std::min(at, size));
    std::string piece(reinterpret_cast<const char *>(data + at), n);
    at += n;
    return piece;
}

std::string fuzz_reader::take_until(char stop)
{
    size_t end = at;
    while (end < size && data[end] != (uint8_t)stop)
        end++;
    std::string piece = take(end - at);
    // Steps over the stop byte only when one was found before the end.
    if (!done())
        at++; // the end byte
    return piece;
}

void fuzz_feed_in_pieces(const uint8_t *bytes, size_t size, int chunk, int max,
                         void (*feed)(const uint8_t *piece, int length))
{
    // A chunk of 0 or less means pieces of max; larger chunks are capped at max. For example,
    // chunk 3, max 4 and 7 bytes give pieces of 3, 3 and 1.
    size_t step = chunk > 0 ? std::min(chunk, max) : max;
    for (size_t done = 0; done < size; done += step)
        feed(bytes + done, (int)std::min(step, size - done));
}
