// The byte machine's board reads, writes and calls, and their replies.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bm_parts.h"
#include "board_mem.h"
#include "byteorder.h"
#include "iob_wn.h"
#include "radix.h"
#include "rpc.h"

namespace {

void push(byte_machine *m, uint32_t value)
{
    m->sp -= 4;
    bm_store32(m->stack + (m->sp - m->stack_base), value);
}

uint32_t pop(byte_machine *m)
{
    uint32_t value = bm_load32(m->stack + (m->sp - m->stack_base));
    m->sp += 4;
    return value;
}

// (reply, machine, size, address)
void bm_peek_reply(const intptr_t *args)
{
    const char *body = (const char *)args[0];
    auto *m = (byte_machine *)args[1];
    int size = (int)args[2];
    auto address = (uint32_t)args[3];
    uint32_t value;
    if (!board_read_value(body, size, &value)) {
        if (body[0] == 'E')
            bm_error(m, "Error from board on peek%d at 0x%X: >%s<", size, (unsigned)address, body);
        else
            bm_error(m, "Bad reply from board on peek%d: >%s<", size, body);
        bm_go(m);
        return;
    }
    if (bm_packet_debug) {
        io_printf(m->out, "got >%s<\n", body);
        io_flush(m->out);
    }
    push(m, value);
    m->state = BM_RUNNING;
    bm_go(m);
}

// Without a port nobody would answer: the request would wait for ever.
bool refused_without_board(byte_machine *m, const char *what)
{
    if (!bm_no_board)
        return false;
    bm_error(m, "no serial port to %s", what);
    return true;
}

// (reply, machine, size, address)
void bm_poke_reply(const intptr_t *args)
{
    const char *body = (const char *)args[0];
    auto *m = (byte_machine *)args[1];
    if (body[0] == 'E') {
        bm_error(m, "Error from board on poke%d at 0x%X: >%s<", (int)args[2],
                 (unsigned)args[3], body);
        bm_go(m);
        return;
    }
    if (bm_packet_debug) {
        io_puts(m->out, "ok\n");
        io_flush(m->out);
    }
    m->state = BM_RUNNING;
    bm_go(m);
}

// (reply, machine, argument bytes, result size, function)
void bm_call_reply(const intptr_t *args)
{
    const char *body = (const char *)args[0];
    auto *m = (byte_machine *)args[1];
    auto argument_bytes = (uint32_t)args[2];
    int result_size = (int)args[3];
    auto function = (uint32_t)args[4];
    size_t length = strlen(body);
    bool value_ok = length >= 1 && length <= 8 && all_hex(body);
    if (!value_ok || (body[0] == 'E' && length != 8)) {
        if (body[0] == 'E')
            bm_error(m, "Error from board on call of 0x%X: >%s<", (unsigned)function, body);
        else
            bm_error(m, "Bad reply from board on call of 0x%X: >%s<", (unsigned)function, body);
        bm_go(m);
        return;
    }
    uint32_t value = (uint32_t)strtoul(body, nullptr, 16);
    if (target_lsb)
        value = bm_swap32(value);
    m->sp += argument_bytes;
    if (result_size == 1 || result_size == 2 || result_size == 4)
        push(m, value);
    m->state = BM_RUNNING;
    bm_go(m);
}

} // namespace

void bm_remote_peek(byte_machine *m, uint32_t address, int size)
{
    if (refused_without_board(m, "read the board"))
        return;
    m->state = BM_WAITING;
    if (bm_packet_debug) {
        io_printf(m->out, "read%d from 0x%x: ", size, (unsigned)address);
        io_flush(m->out);
    }
    board_read_memory(m->pid, address, size,
                      make_continuation(bm_peek_reply, 4, 0, m, size, address));
}

void bm_remote_poke(byte_machine *m, uint32_t address, uint32_t value, int size)
{
    if (refused_without_board(m, "write the board"))
        return;
    if (bm_packet_debug) {
        io_printf(m->out, "write%d to 0x%x: %d...", size, (unsigned)address, (int)value);
        io_flush(m->out);
    }
    m->state = BM_WAITING;
    board_write_memory(m->pid, address, value, size,
                       make_continuation(bm_poke_reply, 4, 0, m, size, address));
}

// The function's address is on top, its argument words below, the first on top.
void bm_remote_call(byte_machine *m, uint32_t argument_bytes, int result_size)
{
    if (refused_without_board(m, "call a board function"))
        return;
    uint32_t function = pop(m);
    uint32_t words = (argument_bytes + 3) / 4;
    if (bm_stack_offset(m->sp, 4 * words) < 0) {
        bm_outside_stack(m, "call arguments", m->sp, 4 * words);
        return;
    }
    std::vector<uint32_t> arguments(words);
    for (uint32_t i = 0; i < words; i++)
        arguments[i] = bm_load32(m->stack + (m->sp - m->stack_base) + 4 * i);
    board_call_function(
        m->pid, function, argument_bytes, arguments.data(),
        make_continuation(bm_call_reply, 5, 0, m, argument_bytes, result_size, function));
    m->state = BM_WAITING;
}
