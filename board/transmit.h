// Everything the board sends to the host goes through here: text on a board
// stream (multiplexed), replies to requests (with the fault knobs applied), and
// the board's own frames on stream 1 (process reports, "RESET"), which carry odd
// sequence numbers of the board's own count. A board whose power is off sends
// nothing.
#pragma once

#include <cstdint>
#include <string>

// Whether the board's power is on (board.h switches it).
void transmit_set_power(bool on);
// A restarted kernel has selected no stream yet, nor has it for a host that has
// just selected one of its own (it may have been started afresh).
void transmit_reset();
void transmit_stream(int stream, const std::string &data);
// Bytes onto the line as they are; the next stream output selects its stream again.
void transmit_raw(const std::string &bytes);
void transmit_reply(uint32_t seq, uint32_t pid, const std::string &body);
void transmit_report(uint32_t pid, const std::string &body);
