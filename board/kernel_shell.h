// The board kernel's own shell on stream 0. The host forwards a command line as
// 0x01 0x0B "vek " <line> "\r"; the shell echoes the line and "\r\n", writes its
// answer and ends it with the byte 0x01. A line without that prefix (typed at a
// terminal) is answered the same way but without the closing 0x01.
//
// Commands (numbers in hexadecimal, process numbers in decimal):
//     ps                  the process table
//     memmap, memfree     the memory map, its free blocks
//     devmap              the memory regions
//     md <addr> [<n>]     n bytes of memory (0x40 unless given, at most 0x1000)
//     mm <addr>           changes memory byte by byte, reading keys: two hex
//                         digits and Return write a byte and go on, Return alone
//                         goes on, "-" goes back, "." "q" or Esc ends; the answer's
//                         0x01 comes only then
//     run <name>|<addr>   starts a downloaded program (its Executable block) as a
//                         process; kill <pid> ends one
//     streams             bytes moved on each board stream
//     time                time since the kernel started
//     baud <rate>         the line's speed, in decimal, from the end of the
//                         answer on (serial_line.h); a speed the line does not
//                         know is refused and the old one stays
// The other words of the kernel's command set answer that they are not available
// here; any other word is an unknown command.
#pragma once

#include <cstdint>
#include <string>

void kshell_receive(const std::string &bytes);
// A restart of the kernel at this time: any command in progress is gone.
void kshell_reset(uint64_t start_ms);
