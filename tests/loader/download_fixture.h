// The loader's commands on the packet bench: the user's keys are queued on the
// console stream before a command reads them.
#pragma once

#include <string>

#include "../link/packet_fixture.h"

struct Commands : PacketBench {
    // The keys the user types next, then the end of input.
    void keys(const std::string &typed)
    {
        io_stream &s = console.stream;
        if (s.input.data == nullptr)
            bytequeue_init(&s.input, 64);
        for (char c : typed)
            bytequeue_put(&s.input, (unsigned char)c);
        s.eof = 1;
        s.data_event = true;
    }
    void TearDown() override
    {
        bytequeue_free(&console.stream.input);
        PacketBench::TearDown();
    }
};
