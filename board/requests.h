// The board kernel's answers to the host's packet requests. Every request is
// logged, answered from the reply cache when it is a resend, else executed and
// its reply cached and sent. Bodies the kernel knows:
//     wsb                 the scratch buffer: 8 hex digits of address, then its size
//     wkn                 the kernel's name
//     wpc, wfp            program counter and frame pointer of the process (S header)
//     m<addr>,<n>         n bytes of memory as hex digits
//     M<addr>,<n>:<hex>   writes n bytes; OK
//     j<addr>,<n>:<hex>   calls a function of the table, or loaded code, with n
//                         bytes of argument words; the result as 8 hex digits,
//                         or "W" first and the result later for a call that
//                         takes time (processes.h)
//     wmb:<fields>        the next block of the memory map that matches, or E00
//     U:<fields>          removes a program block; OK
//     D<start>,<span>:<name>   opens a download (an Executable block); OK
//     D                   closes it; OK
//     p, c                halts, continues the process (S header); OK. A halt
//                         reaches a call made for the process number that runs
//                         in the kernel's slot 0 first, and ends it (processes.h)
//     K                   gets ready for an EEPROM loader: the next "j" into
//                         EEPROM is answered OK and starts it (bootstrap.h)
// "BS", the bootstrap's word, is never answered by the kernel.
// Errors answer "E" and two digits:
//     E00 no more blocks                 E04 nothing to act on (no block, no download)
//     E01 memory not mapped (bus error)  E05 no function at that address
//     E02 malformed request              E06 no such process
//     E03 not permitted (ROM, a system   E07 too large for a reply frame or for
//         block, memory in use, busy)        the call's stack
// Any other body gets an empty reply (not supported), as a gdb-style stub gives.
//
// While the bootstrap or the loader has the board (bootstrap.h) it answers only
//     BS                  OK: the host and the bootstrap are in step
//     D<start>,<span>:<name>, D   frame an image; OK (E04: no image to close)
//     M<addr>,<n>:<hex>   writes n bytes, ROM too; E03 into its own block
//     m<addr>,<n>         n bytes of memory
// and gives every other body an empty reply; the bootstrap waiting for "BS"
// after a power-on answers nothing else at all.
#pragma once

#include <string>

#include "frame_codec.h"

void request_handle(const frame_request &request);
// The kernel's name that "wkn" answers; the result is empty, or why the name is
// refused (a "$" or "#" would break the reply's frame).
std::string request_set_kernel_name(const std::string &name);
const std::string &request_kernel_name();
// Completes every request the park knob holds until it is released.
int request_release_parked();
// A restart of the kernel: held requests are forgotten.
void request_reset();
