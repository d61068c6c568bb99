// What vek and the board kernel agree on beside the packet framing, written once
// for both sides: vek's shell and the simulated kernel include it.
//
// The kernel's own shell reads board stream 0. vek forwards a line that begins
// with one of board_commands (compared exactly) as BOARD_COMMAND_PREFIX, the line
// and "\r"; the kernel echoes the line, answers, and ends its answer with the
// byte BOARD_COMMAND_END.
#pragma once

inline constexpr const char *board_commands[] = {
    "run",  "go",   "oldrun", "resetrun", "devmap", "memmap", "memfree", "memblock",
    "memrm", "clearmem", "checksum", "list", "remove", "restore", "malloc", "ps",
    "files", "streams", "kill", "fix", "md", "mm", "rd", "set", "show", "persist",
    "time", "clock", "tickperiod", "tpu_interrupts",
};

inline constexpr char BOARD_COMMAND_PREFIX[] = "\x01\x0Bvek ";
constexpr char BOARD_COMMAND_END = 0x01;
