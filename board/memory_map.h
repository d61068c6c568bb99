// The board kernel's memory map: numbered blocks with a type, a device, a start,
// a size and a name, kept in address order and numbered from 0 in that order. The
// host walks it one block at a time ("wmb:"), removes programs from it ("U:") and
// records downloads in it ("D"). Free memory is held as blocks of type Unused
// named "free"; a program block is carved out of free blocks and returns its
// space to them when it is removed. Every block has a name, so that its text form
// never holds an empty field.
//
// Text form, as the host reads and writes it: id:type:device:name:start:size:,
// numbers in lower-case hexadecimal, an empty field meaning "any" in a template.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board_protocol.h"

struct map_block {
    int type; // mem_block_type
    int device; // mem_block_device
    uint32_t start;
    uint32_t size;
    std::string name;
};

constexpr int64_t MAP_ANY = -1;

// A query or unload template: MAP_ANY numbers and an empty name match anything.
struct map_template {
    int64_t id, type, device, start, size;
    std::string name;
};

enum map_status { MAP_OK, MAP_NO_BLOCK, MAP_UNMAPPED, MAP_IN_USE, MAP_SYSTEM_BLOCK };

void map_set_blocks(const std::vector<map_block> &blocks);
const std::vector<map_block> &map_blocks();
std::string map_block_text(int id);

// The six fields of a template; the result is empty, or why they are malformed.
std::string map_parse_template(const std::string &fields, map_template *out);
// The first block after the template's id (or the first of all when the id is
// any) whose given type, device and name are equal; with a start, its range must
// overlap start to start+size (size any counts as 1); with only a size, it must be
// at least that large. -1 when none is left.
int map_find_next(const map_template &query);
// Removes the program blocks that equal every given field of the template
// (start and size exactly). MAP_NO_BLOCK when none does, MAP_SYSTEM_BLOCK (and
// nothing removed) when a matching block is not a program.
int map_unload(const map_template &what);

// "D start,span:name": an Executable block on free memory of one device. A
// download still open is closed first (the result's flag says so).
int map_open_download(uint32_t start, uint32_t span, const std::string &name, bool *was_open);
// A program kept in EEPROM copies itself into RAM, start to end, to run there:
// that RAM becomes a ROM Backup block of its name, in place of the free RAM and
// of the programs' blocks there, which the copy writes over and which are gone.
// false, and nothing changed, when the range is not all free RAM and programs.
bool map_take_ram_copy(const std::string &name, uint32_t start, uint64_t end);
// The closing "D"; false when no download is open.
bool map_close_download();
// A restart of the kernel: programs in RAM are gone, downloads are closed.
void map_forget_ram_programs();

void map_set_scratch(uint32_t start, uint32_t size);
uint32_t map_scratch_start();
uint32_t map_scratch_size();

// "Unused", "Memory Map", ... and "None", "New", "RAM", ... ("?" outside the tables).
const char *map_type_text(int type);
const char *map_device_text(int device);
