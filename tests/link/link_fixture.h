// Helpers of the board-link tests: the board's side of the serial line, and the
// link set up once per test program. Viewers are the shared captured streams.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "../libs/file_test_support.h"
#include "../libs/io_test_support.h"
#include "nst.h"
#include "vek_streams.h"

// What the board reads from the master side: waits until n bytes came, or
// nothing more came for quiet_ms.
inline std::string board_reads(int master, size_t n, int quiet_ms = 5000)
{
    std::string got;
    pollfd wait{master, POLLIN, 0};
    while (got.size() < n && poll(&wait, 1, quiet_ms) > 0) {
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
    return board_reads(master, SIZE_MAX, 100);
}

// The link as vek sets it up, on a pseudo-terminal whose master the tests hold,
// with the port name "tty" and auto-open off. The port lives as long as the
// program (a serial stream is never closed); the link on it is made once, or
// anew for a test that needs its own (fresh_link_setup: windows, clients and
// sources of earlier tests gone). Its windows listen far from 8790, where a vek of
// the end-to-end tests may be listening at the same time.
struct LinkSetup {
    test_pty pty;
    io_stream *port = nullptr;
    CapturedStream console;
    int generation = 0; // how often the link was made anew
    LinkSetup()
    {
        int first_port = 20000 + getpid() % 10000;
        while (nst_next_port() < first_port) {
        }
        port = io_serial_open(pty.slave.c_str());
        streams_init("tty", port, &console.stream, 0, 0);
    }
    void fresh()
    {
        streams_reset();
        streams_init("tty", port, &console.stream, 0, 0);
        generation++;
    }
};

inline LinkSetup &link_setup()
{
    static LinkSetup *setup = new LinkSetup;
    return *setup;
}

inline LinkSetup &fresh_link_setup()
{
    LinkSetup &setup = link_setup();
    setup.fresh();
    return setup;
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
