// What the byte machine's own files share (bm_interpreter.cpp: machines, host
// objects, printf and the run loop; bm_remote.cpp: its board reads, writes and
// calls). Nothing outside them includes this; everyone else uses bm_common.h.
#pragma once

#include <cstdint>
#include <cstring>

#include "bm_common.h"

// Words of the stack block and of the code: the host's order, any alignment.
inline uint32_t bm_load32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void bm_store32(unsigned char *p, uint32_t v)
{
    memcpy(p, &v, sizeof v);
}

// The offset in the stack block of count bytes at address, or -1 when they do not
// lie wholly inside it.
long bm_stack_offset(uint32_t address, uint32_t count);
// "Runtime error: " and the message on the machine's output; the machine stops.
void bm_error(byte_machine *m, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The runtime error of an access of count bytes at address outside the stack.
void bm_outside_stack(byte_machine *m, const char *what, uint32_t address, uint32_t count);

// The board operations: each queues its request for the machine's process and
// leaves the machine waiting; the reply's continuation pushes the result and
// runs it on (bm_go). Without a board the machine stops with a runtime error.
void bm_remote_peek(byte_machine *m, uint32_t address, int size);
void bm_remote_poke(byte_machine *m, uint32_t address, uint32_t value, int size);
void bm_remote_call(byte_machine *m, uint32_t argument_bytes, int result_size);
