// The board's log of what the host sent, for tests and demos: every packet
// request (executed or answered again from the reply cache), every frame the
// board rejected and why, every line for the board kernel's shell and every key
// that reached a board stream other than the packet stream. One line per entry:
//     <ms> <letter> <seq> <pid> <status> <text>
// ms since the board started; letter H or S for a request (seq and pid in
// hexadecimal), "?" for a rejected frame or stray bytes, or the stream number (in
// decimal) for shell lines and keys, with "-" for seq and pid where they do not
// apply. status is one of
//     new, resent, parked           a request executed, answered from the cache, held
//     unsupported, unheard          answered empty, not answered (bootstrap.h)
//     bad-<reason>                  a rejected frame (bad-checksum, bad-form, ...), or
//                                   bytes the board did not hear (bad-off, bad-speed)
//     command, console, keys        a shell line with or without the "vek " prefix, keys
// text is the request body, the frame, or the bytes, escaped as string_shown
// (strings.h) shows it.
#pragma once

#include <cstdint>
#include <string>

#include "frame_codec.h"

void reqlog_set_epoch(uint64_t ms);
void reqlog_request(const frame_request &request, const std::string &status);
void reqlog_rejected(const std::string &reason, const std::string &bytes);
void reqlog_stream(int stream, const std::string &status, const std::string &bytes);
// Every entry, one line each with its "\n".
std::string reqlog_text();
void reqlog_clear();
