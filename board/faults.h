// Fault injection, armed through the control channel. The counted knobs act on
// the next n replies to requests (process reports and "RESET" are not touched):
//     drop      the reply is not sent (the request has run and its reply is cached,
//               so the host's resend is answered without running it again)
//     corrupt   the reply goes out with a wrong checksum
//     garbage   printable junk, never a "$", goes out on stream 1 before the reply
//     fejunk    escape junk goes out before the reply: 0xFE with bytes that select
//               nothing, and a doubled 0xFE outside any frame
//     park      the next n requests are answered "W" and completed later
// and two settings last until changed: the delay of every reply, and how long a
// parked request waits (-1: until the control channel releases it).
#pragma once

#include <cstdint>
#include <string>

enum fault_kind { FAULT_DROP, FAULT_CORRUPT, FAULT_GARBAGE, FAULT_FEJUNK, FAULT_PARK, FAULT_KINDS };

void fault_arm(fault_kind kind, int count);
// True, and one use fewer, when the knob is armed.
bool fault_take(fault_kind kind);
const char *fault_name(fault_kind kind);

void fault_set_delay(uint32_t ms);
uint32_t fault_delay();
void fault_set_park_time(int64_t ms);
int64_t fault_park_time();
void faults_clear();
// "drop 0 corrupt 0 garbage 0 fejunk 0 park 0 delay 0 park_time 200".
std::string faults_summary();

// The junk that goes before a reply.
std::string fault_garbage_bytes();
std::string fault_fejunk_bytes();
