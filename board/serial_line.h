// The board's serial line: the bytes between the board and the pseudo-terminal
// master, both ways. Output is queued and written as the descriptor takes it.
//
// Two ways of slowing the line down, both driven by timers of the main loop:
// - pacing: bytes move each way no faster than the speed the host set on its side
//   of the line (10 bits a byte, as 8N1 takes them), so downloads and round trips
//   take what they would take on a real line. The host's writes wait in the
//   pseudo-terminal meanwhile, as they would in a serial driver's queue.
// - byte at a time: every byte of output is written on its own, gap ms apart.
// Without a descriptor (line_open(-1), for tests) the output collects in a buffer
// that line_take_output hands out, under the same pacing.
//
// The board's own speed: the kernel starts on whatever speed the host set (it
// follows the host), until its shell's "baud" fixes one. From then on a host at
// another speed is not heard, and what the board sends is lost to it, as on a
// line whose two ends disagree; a restart follows the host again.
#pragma once

#include <cstdint>
#include <string>

void line_open(int fd);
void line_close();
void line_set_receiver(void (*receiver)(const std::string &bytes));
void line_put(const std::string &bytes);
std::string line_take_output();

void line_set_pacing(bool on);
bool line_pacing();
void line_set_bytewise(uint32_t gap_ms); // 0: off
uint32_t line_bytewise_gap();
// The host's speed in baud; the pseudo-terminal's own by default (tests set one).
void line_set_speed_reader(uint32_t (*reader)());
uint32_t line_host_speed();
// The line's speed: the board's own once fixed, else the host's.
uint32_t line_speed();
// The speeds the board's serial line can take.
bool line_known_speed(uint32_t baud);
// Fixes the board's speed once the output queued now has gone out (the answer
// that announces it goes at the old speed); 0 follows the host again, at once.
void line_fix_speed(uint32_t baud);
// 0 while the board follows the host.
uint32_t line_fixed_speed();
// Whether the two ends agree: the board follows the host, or both are at one speed.
bool line_in_step();
// Output lost because nobody read the line while the queue was full.
uint64_t line_dropped_bytes();
