// Board layouts: the memory regions, the kernel's memory map and the scratch
// buffer, read from a map file or from the built-in default (the same format).
//
// A map file holds one directive per line; "#" starts a comment; numbers are
// hexadecimal, with or without "0x":
//     region <device> <start> <size>          device: ROM, EEPROM, RAM or IO
//     block <type> <device> <start> <size> <name>
//     scratch <start> <size>                   the buffer that "wsb" reports
// A block type is written as the map names it with "-" for the blank (unused,
// memory-map, vector-table, code, data, data-inits, stacks, heap, executable,
// backup, rom-backup) or as its number. The name is the rest of the line (at most
// 99 characters, none of ":$#"). Blocks lie inside one region of their device and
// do not overlap; the scratch buffer lies inside one RAM block that is not free;
// the kernel needs a Stacks block in RAM of at least 0x2000 bytes (32 process
// stacks, each a 32nd of it); regions start and end on 4 KiB boundaries, the
// processor's pages.
//
// The default board, a 68332 with 128 KiB of ROM, 384 KiB of EEPROM, 768 KiB of
// RAM and the SIM registers at the top of the address space, its process stacks
// of 8 KiB each:
//     000000-0003ff  ROM     Vector Table  vectors
//     000400-01ffff  ROM     Code          kernel (the function table at 001000)
//     020000-023fff  EEPROM  Code          bootstrap
//     024000-024fff  EEPROM  Memory Map    memmap
//     025000-07ffff  EEPROM  Unused        free
//     0c0000-0c3fff  RAM     Data          kernel data
//     0c4000-103fff  RAM     Stacks        stacks
//     104000-10ffff  RAM     Heap          kernel heap
//     110000-11ffff  RAM     Heap          scratch (the "wsb" buffer)
//     120000-17ffff  RAM     Unused        free
//     fff000-ffffff  IO      Data          sim registers
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board_memory.h"
#include "memory_map.h"

struct board_layout {
    std::vector<memory_region> regions;
    std::vector<map_block> blocks;
    uint32_t scratch_start = 0, scratch_size = 0;
    uint32_t stacks_start = 0, stacks_size = 0; // the first Stacks block
};

// Reads and checks a layout; the result is empty, or "<origin>:<line>: <why>"
// (line 0 for a check of the whole layout).
std::string mapfile_parse(const std::string &text, const std::string &origin, board_layout *layout);
std::string mapfile_read(const std::string &path, board_layout *layout);
const char *mapfile_default_text();
// Replaces the board's memory, map and scratch buffer by the layout's.
void mapfile_install(const board_layout &layout);
