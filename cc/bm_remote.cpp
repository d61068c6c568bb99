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

// Moves sp down one word before storing, so the stack grows toward lower addresses. sp is a
// machine address, and sp - stack_base turns it into an offset in the stack block.
void push(byte_machine *m, uint32_t value)
{
    m->sp -= 4;
    bm_store32(m->stack + (m->sp - m->stack_base), value);
}

// The reverse of push: reads the word at sp, then raises sp by one word.
uint32_t pop(byte_machine *m)
{
    uint32_t value = bm_load32(m->stack + (m->sp - m->stack_base));
    m->sp += 4;
    return value;
}

// The words of a read's or a write's continuation: the reply, then the machine
// and the access it asked for.
struct access_reply {
    // Filled from args[0], the reply text the continuation receives in front of the words given to
    // make.
    const char *reply;
    byte_machine *machine;
    int size;
    uint32_t address;

    // The order m, size, address passed here must match args[1], args[2] and args[3] in the
    // constructor, because the words carry no names.
    static continuation *make(continuation_fn function, byte_machine *m, int size,
                              uint32_t address)
    {
        return make_continuation(function, 4, 0, m, size, address);
    }
    // Each word comes back as an intptr_t and is cast to its field's type, so size and address are
    // narrowed to int and uint32_t.
    explicit access_reply(const intptr_t *args)
        : reply((const char *)args[0]), machine((byte_machine *)args[1]), size((int)args[2]),
          address((uint32_t)args[3])
    {
    }
};

// The words of a call's continuation: the reply, then the machine, the bytes of
// argument words to drop, the result's size and the function called.
struct call_reply {
    const char *reply;
    byte_machine *machine;
    uint32_t argument_bytes;
    int result_size;
    uint32_t function;

    // The order m, argument_bytes, result_size, function must match args[1] to args[4] in the
    // constructor.
    static continuation *make(continuation_fn reply_function, byte_machine *m,
                              uint32_t argument_bytes, int result_size, uint32_t function)
    {
        return make_continuation(reply_function, 5, 0, m, argument_bytes, result_size, function);
    }
    explicit call_reply(const intptr_t *args)
        : reply((const char *)args[0]), machine((byte_machine *)args[1]),
          argument_bytes((uint32_t)args[2]), result_size((int)args[3]),
          function((uint32_t)args[4])
    {
    }
};

// board_read_value parses the reply as a value of r.size bytes. When that fails, a reply starting
// with 'E' is reported as the board's error along with the address, and anything else as a bad
// reply. Both paths end in bm_go, which on failure sees the state that bm_error left.
void bm_peek_reply(const intptr_t *args)
{
    access_reply r(args);
    byte_machine *m = r.machine;
    uint32_t value;
    if (!board_read_value(r.reply, r.size, &value)) {
        if (r.reply[0] == 'E')
            bm_error(m, "Error from board on peek%d at 0x%X: >%s<", r.size, (unsigned)r.address,
                     r.reply);
        else
            bm_error(m, "Bad reply from board on peek%d: >%s<", r.size, r.reply);
        bm_go(m);
        return;
    }
    if (bm_packet_debug) {
        io_printf(m->out, "got >%s<\n", r.reply);
        io_flush(m->out);
    }
    // The value is pushed before the machine is set running, so the next instruction finds the
    // read value on top of the stack.
    push(m, value);
    m->state = BM_RUNNING;
    bm_go(m);
}

// Without a port nobody would answer: the request would wait for ever.
bool refused_without_board(byte_machine *m, const char *what)
{
    // Returns true only after reporting. Callers then return before setting BM_WAITING, so the
    // machine stops instead of waiting for a reply.
    if (!bm_no_board)
        return false;
    bm_error(m, "no serial port to %s", what);
    return true;
}

// Only a leading 'E' counts as failure; any other reply is taken as success, and a write pushes
// nothing.
void bm_poke_reply(const intptr_t *args)
{
    access_reply r(args);
    byte_machine *m = r.machine;
    if (r.reply[0] == 'E') {
        bm_error(m, "Error from board on poke%d at 0x%X: >%s<", r.size, (unsigned)r.address,
                 r.reply);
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

// A reply is accepted when it is 1 to 8 hex digits. Because 'E' is itself a hex digit, a reply
// starting with 'E' counts as a value only at the full 8 digits. "E0001000" is parsed as a value,
// while "E01" passes all_hex but is reported as the board's error.
void bm_call_reply(const intptr_t *args)
{
    call_reply r(args);
    byte_machine *m = r.machine;
    size_t length = strlen(r.reply);
    bool value_ok = length >= 1 && length <= 8 && all_hex(r.reply);
    if (!value_ok || (r.reply[0] == 'E' && length != 8)) {
        if (r.reply[0] == 'E')
            bm_error(m, "Error from board on call of 0x%X: >%s<", (unsigned)r.function, r.reply);
        else
            bm_error(m, "Bad reply from board on call of 0x%X: >%s<", (unsigned)r.function,
                     r.reply);
        bm_go(m);
        return;
    }
    // Read as base 16, then its byte order is reversed by bm_swap32 when target_lsb is set.
    uint32_t value = (uint32_t)strtoul(r.reply, nullptr, 16);
    if (target_lsb)
        value = bm_swap32(value);
    // Drops the argument bytes the call left on the stack; the function address was already popped
    // before the request went out.
    m->sp += r.argument_bytes;
    // Any other result size, such as 0, pushes nothing, so the stack holds no result.
    if (r.result_size == 1 || r.result_size == 2 || r.result_size == 4)
        push(m, value);
    m->state = BM_RUNNING;
    bm_go(m);
}

} // namespace

// The machine is set waiting before the request is queued, so the reply's continuation can set it
// running again.
void bm_remote_peek(byte_machine *m, uint32_t address, int size)
{
    if (refused_without_board(m, "read the board"))
        return;
    m->state = BM_WAITING;
    if (bm_packet_debug) {
        io_printf(m->out, "read%d from 0x%x: ", size, (unsigned)address);
        io_flush(m->out);
    }
    // The continuation keeps size and address so the reply can be parsed at the right width and
    // reported with the address.
    board_read_memory(m->pid, address, size,
                      access_reply::make(bm_peek_reply, m, size, address));
}

void bm_remote_poke(byte_machine *m, uint32_t address, uint32_t value, int size)
{
    if (refused_without_board(m, "write the board"))
        return;
    if (bm_packet_debug) {
        io_printf(m->out, "write%d to 0x%x: %d...", size, (unsigned)address, (int)value);
        io_flush(m->out);
    }
    // Set waiting like a peek; the value and size travel in the request, and only size and address
    // are kept for the reply.
    m->state = BM_WAITING;
    board_write_memory(m->pid, address, value, size,
                       access_reply::make(bm_poke_reply, m, size, address));
}

// The function's address is on top, its argument words below, the first on top.
void bm_remote_call(byte_machine *m, uint32_t argument_bytes, int result_size)
{
    // Argument bytes are rounded up to whole words. For example, 6 bytes gives 2 words, so 8 bytes
    // from sp are checked and copied, with the first argument at sp. The arguments stay on the
    // stack until bm_call_reply drops them. The machine is set waiting after the request is
    // queued.
    if (refused_without_board(m, "call a board function"))
        return;
    uint32_t function = pop(m);
    uint32_t words = (argument_bytes + 3) / 4;
    // Checks the whole argument block before reading it; a negative offset means part of it lies
    // outside the stack block, and the machine stops with a runtime error.
    if (bm_stack_offset(m->sp, 4 * words) < 0) {
        bm_outside_stack(m, "call arguments", m->sp, 4 * words);
        return;
    }
    std::vector<uint32_t> arguments(words);
    for (uint32_t i = 0; i < words; i++)
        arguments[i] = bm_load32(m->stack + (m->sp - m->stack_base) + 4 * i);
    board_call_function(m->pid, function, argument_bytes, arguments.data(),
                        call_reply::make(bm_call_reply, m, argument_bytes, result_size, function));
    m->state = BM_WAITING;
}
