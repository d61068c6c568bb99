// The board's address space: regions of ROM, EEPROM, RAM and I/O, each with its
// bytes (zero at first). Memory words are big-endian, as on the 68332. An access
// must lie wholly in mapped memory (it may run from one region into the next one
// that follows it without a gap); a write must also stay out of ROM, except for
// the kernel's own loading of its ROM image. A refused access changes nothing.
// What the kernel uses the memory for is the memory map's business (memory_map.h).
// The processor (cpu.h) maps the regions' bytes in place; it learns from here
// when the regions change and which bytes were written from outside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board_protocol.h" // device numbers (MB_DEV_...), as the memory map reports them

enum memory_status { MEM_OK = 0, MEM_UNMAPPED = 1, MEM_READ_ONLY = 2 };

constexpr uint64_t MEMORY_TOTAL_LIMIT = 64u << 20;

struct memory_region {
    int device;
    uint32_t start;
    uint32_t size;
};

void memory_clear();
// Adds a region; the result is empty, or why it was refused (overlap, wrap, size).
std::string memory_add_region(int device, uint32_t start, uint32_t size);
std::vector<memory_region> memory_regions();
// MB_DEV_NONE when the address is not mapped.
int memory_device_at(uint32_t address);
// Whether every byte of the range is mapped.
bool memory_mapped(uint32_t address, uint32_t count);
// How many bytes from address on, at most count, an access may touch: they lie in
// mapped memory, and outside ROM when writing.
uint32_t memory_reach(uint32_t address, uint32_t count, bool writing);
// Empty when the access may be made in full, else why not, as a report names the
// first byte refused: "nothing mapped at 00800000", "a write to ROM at 00001000".
std::string memory_refusal(uint32_t address, uint32_t count, bool writing);

int memory_read(uint32_t address, uint32_t count, unsigned char *bytes);
int memory_write(uint32_t address, const unsigned char *bytes, uint32_t count);
// A write that ROM does not refuse (the kernel's image, the control channel).
int memory_load(uint32_t address, const unsigned char *bytes, uint32_t count);
int memory_read_u32(uint32_t address, uint32_t *value);
int memory_write_u32(uint32_t address, uint32_t value);

// The bytes of the region that starts at this address, or null.
unsigned char *memory_region_bytes(uint32_t start);
// Grows whenever a region is added or the regions are cleared.
uint64_t memory_layout_serial();
// The range that writes and loads have touched since the last call: false when
// none has, else start to end (exclusive).
bool memory_take_written(uint32_t *start, uint64_t *end);
