/*
 * Builds each 32-bit load and store from two 16-bit halves in the chosen order; the target forms
 * test target_lsb on every call, so a later change to it affects every following read and write.
 */
#include "byteorder.h"

// 0, the big-endian order, until an option sets it.
int target_lsb = 0;

void put_u16_le(unsigned char *buffer, uint32_t value)
{
    buffer[0] = value & 0xFF;
    buffer[1] = (value >> 8) & 0xFF;
}

void put_u16_be(unsigned char *buffer, uint32_t value)
{
    // Only the low 16 bits of value are stored; e.g. 0x12345678 gives the bytes 0x56 0x78.
    buffer[0] = (value >> 8) & 0xFF;
    buffer[1] = value & 0xFF;
}

void put_u32_le(unsigned char *buffer, uint32_t value)
{
    put_u16_le(buffer, value);
    put_u16_le(buffer + 2, value >> 16);
}

void put_u32_be(unsigned char *buffer, uint32_t value)
{
    put_u16_be(buffer, value >> 16);
    put_u16_be(buffer + 2, value);
}

uint32_t get_u16_le(const unsigned char *buffer)
{
    return buffer[0] | (uint32_t)buffer[1] << 8;
}

uint32_t get_u16_be(const unsigned char *buffer)
{
    return (uint32_t)buffer[0] << 8 | buffer[1];
}

uint32_t get_u32_le(const unsigned char *buffer)
{
    // E.g. the bytes 78 56 34 12 give 0x12345678.
    return get_u16_le(buffer) | get_u16_le(buffer + 2) << 16;
}

uint32_t get_u32_be(const unsigned char *buffer)
{
    return get_u16_be(buffer) << 16 | get_u16_be(buffer + 2);
}

uint32_t target_read_u32(const unsigned char *buffer)
{
    return target_lsb ? get_u32_le(buffer) : get_u32_be(buffer);
}

uint32_t target_read_u16(const unsigned char *buffer)
{
    return target_lsb ? get_u16_le(buffer) : get_u16_be(buffer);
}

void target_write_u32(unsigned char *buffer, uint32_t value)
{
    if (target_lsb)
        put_u32_le(buffer, value);
    else
        put_u32_be(buffer, value);
}
