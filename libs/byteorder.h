// 16- and 32-bit loads and stores on unaligned byte buffers in both orders, and
// the target byte order: the order of the board's executables and memory words.
// The board is big-endian; a program's "lsb" option selects little-endian by
// pointing its option row at target_lsb, which is set once while the command line
// is applied.
#pragma once

#include <cstdint>

extern int target_lsb;

void put_u16_le(unsigned char *buffer, uint32_t value);
void put_u16_be(unsigned char *buffer, uint32_t value);
void put_u32_le(unsigned char *buffer, uint32_t value);
void put_u32_be(unsigned char *buffer, uint32_t value);
uint32_t get_u16_le(const unsigned char *buffer);
uint32_t get_u16_be(const unsigned char *buffer);
uint32_t get_u32_le(const unsigned char *buffer);
uint32_t get_u32_be(const unsigned char *buffer);

// The word at buffer in the target byte order, and its 16-bit and store forms.
uint32_t target_read_u32(const unsigned char *buffer);
uint32_t target_read_u16(const unsigned char *buffer);
void target_write_u32(unsigned char *buffer, uint32_t value);
