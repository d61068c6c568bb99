// What vek and the board kernel agree on beside the packet framing, written once
// for both sides: vek's shell and loader and the simulated kernel include it.
//
// The kernel's own shell reads board stream 0. vek forwards a line that begins
// with one of board_commands (compared exactly) as BOARD_COMMAND_PREFIX, the line
// and "\r"; the kernel echoes the line, answers, and ends its answer with the
// byte BOARD_COMMAND_END.
//
// The kernel's memory map numbers each block's type and device as below; the
// "wmb:" replies carry the numbers, and both sides print their own texts for
// them.
#pragma once

inline constexpr const char *board_commands[] = {
    "run",  "go",   "oldrun", "resetrun", "devmap", "memmap", "memfree", "memblock",
    "memrm", "clearmem", "checksum", "list", "remove", "restore", "malloc", "ps",
    "files", "streams", "kill", "fix", "md", "mm", "rd", "set", "show", "persist",
    "time", "clock", "tickperiod", "tpu_interrupts",
};

inline constexpr char BOARD_COMMAND_PREFIX[] = "\x01\x0Bvek ";
constexpr char BOARD_COMMAND_END = 0x01;

// Types 8 to 10 are programs (a loaded program and its backup copies), type 0 is
// free memory, and types 1 to 7 belong to the system.
enum mem_block_type {
    MB_UNUSED,
    MB_MEMORY_MAP,
    MB_VECTOR_TABLE,
    MB_CODE,
    MB_DATA,
    MB_DATA_INITS,
    MB_STACKS,
    MB_HEAP,
    MB_EXECUTABLE,
    MB_BACKUP,
    MB_ROM_BACKUP,
};
constexpr int MB_TYPES = MB_ROM_BACKUP + 1;

enum mem_block_device {
    MB_DEV_NONE,
    MB_DEV_NEW,
    MB_DEV_RAM,
    MB_DEV_ROM,
    MB_DEV_IO,
    MB_DEV_EEPROM,
};
constexpr int MB_DEVICES = MB_DEV_EEPROM + 1;
