// The loader's commands on the packet bench: the user's keys are queued on the
// console stream before a command reads them.
#pragma once

#include <string>

#include "../link/packet_fixture.h"

struct Commands : PacketBench {
    // The keys the user types next, then the end of input.
    void keys(const std::string &typed) { console.type_keys(typed, true); }
};
