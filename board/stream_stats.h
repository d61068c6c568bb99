// Bytes moved on each board stream since the board started, both ways, for the
// shell's "streams" command.
#pragma once

#include <cstdint>

void stats_add_in(int stream, uint64_t count);
void stats_add_out(int stream, uint64_t count);
uint64_t stats_in(int stream);
uint64_t stats_out(int stream);
