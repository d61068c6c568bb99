// Helpers of the board-link tests: a viewer whose flushed output lands in a file,
// the board's side of the serial line, and the link set up once per test program.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../libs/io_test_support.h"
#include "nst.h"
#include "vek_streams.h"

// A stream standing for a viewer: what is flushed reaches a file, what is only
// queued stays in its output queue.
struct Capture {
    io_stream stream;
    FILE *file = tmpfile();
    Capture()
    {
        stream.kind = IO_CONSOLE;
        stream.output_fd = fileno(file);
        EXPECT_EQ(bytequeue_init(&stream.output, 1023), 0);
    }
    ~Capture()
    {
        bytequeue_free(&stream.output);
        fclose(file);
    }
    int pending() const { return bytequeue_count(&stream.output); }
    // What was flushed so far; starts afresh.
    std::string flushed()
    {
        struct stat status;
        fstat(fileno(file), &status);
        std::string text(status.st_size, '\0');
        if (pread(fileno(file), text.data(), text.size(), 0) != (ssize_t)text.size())
            text = "(read failed)";
        EXPECT_EQ(ftruncate(fileno(file), 0), 0);
        return text;
    }
    // Everything it was given, flushed or not.
    std::string all()
    {
        io_flush(&stream);
        return flushed();
    }
};

// A directory of the test's own, removed with what it holds.
struct TempDir {
    std::string path;
    TempDir()
    {
        char pattern[] = "/tmp/vek-link-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~TempDir()
    {
        if (path != "/tmp" && system(("rm -rf '" + path + "'").c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", path.c_str());
    }
};

inline std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the board reads from the master side: waits until n bytes came (or 5 s).
inline std::string board_reads(int master, size_t n)
{
    std::string got;
    while (got.size() < n) {
        pollfd wait{master, POLLIN, 0};
        if (poll(&wait, 1, 5000) <= 0)
            break;
        char block[4096];
        ssize_t k = read(master, block, sizeof block);
        if (k <= 0)
            break;
        got.append(block, k);
    }
    return got;
}

// What the board reads within a short while (for "nothing more came").
inline std::string board_reads_now(int master)
{
    std::string got;
    pollfd wait{master, POLLIN, 0};
    while (poll(&wait, 1, 100) > 0) {
        char block[4096];
        ssize_t k = read(master, block, sizeof block);
        if (k <= 0)
            break;
        got.append(block, k);
    }
    return got;
}

// The link as vek sets it up, on a pseudo-terminal whose master the tests hold,
// with the port name "tty" and auto-open off. Made once: the link lives as long
// as the program. Its windows listen far from 8790, where a vek of the
// end-to-end tests may be listening at the same time.
struct LinkSetup {
    test_pty pty;
    io_stream *port = nullptr;
    Capture console;
    LinkSetup()
    {
        int first_port = 20000 + getpid() % 10000;
        while (nst_next_port() < first_port) {
        }
        port = io_serial_open(pty.slave.c_str());
        streams_init("tty", port, &console.stream, 0, 0);
    }
};

inline LinkSetup &link_setup()
{
    static LinkSetup *setup = new LinkSetup;
    return *setup;
}

inline std::string sel(int stream)
{
    return std::string("\xfe") + char(stream);
}

const std::string FE = "\xfe";

inline void demux(const std::string &bytes)
{
    demux_board_chunk(reinterpret_cast<const unsigned char *>(bytes.data()), (int)bytes.size());
}
