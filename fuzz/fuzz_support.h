// Helpers of the fuzz targets: a console that swallows what it is given, and a
// reader that splits one fuzz input into the parts a target feeds its parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct io_stream;

// An output stream like the console whose text goes to /dev/null; made once.
io_stream *fuzz_null_stream();

// A file that holds bytes, as its /proc path: one memory file per process,
// rewritten on every call (a regular file to whoever opens it). Empty on failure.
std::string fuzz_file_with(const std::string &bytes);

// A new empty directory under /tmp, removed with all it holds when the process
// exits; empty on failure.
std::string fuzz_temp_directory();

// Writes a small file of the targets' set-up; a failure shows as the file missing.
void fuzz_write_file(const char *name, const char *text);

// A fuzz input taken from the front, piece by piece; past the end every piece is
// empty and every byte 0.
struct fuzz_reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t byte() { return done() ? 0 : data[at++]; }
    // Up to n bytes.
    std::string take(size_t n);
    // Up to the next end byte (dropped) or the end.
    std::string take_until(char end);
    std::string line() { return take_until('\n'); }
    std::string rest() { return take(size); }
};

// Feeds bytes to feed in pieces: chunk 0 gives pieces of at most max bytes,
// any other chunk pieces of that many (1: byte by byte).
void fuzz_feed_in_pieces(const uint8_t *bytes, size_t size, int chunk, int max,
                         void (*feed)(const uint8_t *piece, int length));
