/*
 * Runs the kernel's built-in functions, which sit at fixed addresses of a table in ROM. Each
 * handler wraps its call in args, reads its arguments as big-endian words above the caller's frame
 * pointer, and keeps only the first fault; once a fault stands, later reads and writes are
 * skipped, so a faulting call changes no memory. A result carries the return value and, for delay
 * and spawn, extra fields for the caller of the handler. builtin_load_code fills every table slot
 * with a short stub routine so that the table is real 68k code in ROM.
 */
#include "builtins.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "board_memory.h"
#include "board_text.h"
#include "byteorder.h"
#include "transmit.h"

// A string is read this many bytes at a time.
constexpr uint32_t STRING_PIECE = 256;

struct args {
    const builtin_call &call;
    builtin_result result{};

    bool ok() const
    {
        return result.fault.empty();
    }
    // The first fault stands; an empty why is none.
    void fail(const std::string &why)
    {
        if (ok())
            result.fault = why;
    }
    uint32_t word(int i)
    {
        // Under link a6 the saved frame pointer is at fp and the return address is at fp + 4, so
        // argument 0 is at fp + 8 and argument 1 at fp + 12; once a fault stands, 0 is returned
        // without a read.
        uint32_t value = 0, address = call.fp + 8 + 4 * (uint32_t)i;
        if (ok() && memory_read_u32(address, &value) != MEM_OK)
            fail(memory_refusal(address, 4, false));
        return value;
    }
    // A NUL-terminated string of board memory, however long it is.
    std::string text(uint32_t address)
    {
        std::string s;
        for (uint64_t at = address; ok();) {
            unsigned char piece[STRING_PIECE];
            // An address past 32 bits means the string ran off the top of the address space;
            // otherwise at most 256 bytes are read, and only as many as are mapped.
            uint32_t reach = at >> 32 != 0 ? 0 : memory_reach((uint32_t)at, STRING_PIECE, false);
            if (reach == 0) {
                fail(at == address ? memory_refusal(address, 1, false)
                                   : "the string at " + text_address(address) +
                                         " runs past mapped memory at " + text_address((uint32_t)at));
                break;
            }
            memory_read((uint32_t)at, reach, piece);
            const void *nul = memchr(piece, 0, reach);
            // The piece is kept up to the NUL, or whole when it holds none, in which case the next
            // piece is read.
            size_t length = nul != nullptr ? (size_t)((const unsigned char *)nul - piece) : reach;
            s.append((const char *)piece, length);
            if (nul != nullptr)
                break;
            at += reach;
        }
        return s;
    }
    void store(uint32_t address, const std::vector<unsigned char> &bytes)
    {
        // The whole destination is checked before any byte is written.
        if (ok())
            fail(memory_refusal(address, (uint32_t)bytes.size(), true));
        if (ok() && !bytes.empty())
            memory_write(address, bytes.data(), (uint32_t)bytes.size());
    }
    builtin_result done(uint32_t value)
    {
        result.value = value;
        return result;
    }
};

static builtin_result do_add(const builtin_call &c)
{
    args a{c};
    // The arithmetic wraps modulo 2^32: sub(1, 2) gives 0xFFFFFFFF, which a caller reading an int
    // sees as -1.
    return a.done(a.word(0) + a.word(1));
}

static builtin_result do_sub(const builtin_call &c)
{
    args a{c};
    return a.done(a.word(0) - a.word(1));
}

static builtin_result do_mul(const builtin_call &c)
{
    args a{c};
    return a.done(a.word(0) * a.word(1));
}

static builtin_result do_strlen(const builtin_call &c)
{
    args a{c};
    return a.done((uint32_t)a.text(a.word(0)).size());
}

static builtin_result do_strcpy(const builtin_call &c)
{
    args a{c};
    uint32_t to = a.word(0);
    std::string s = a.text(a.word(1));
    std::vector<unsigned char> bytes(s.begin(), s.end());
    bytes.push_back(0);
    a.store(to, bytes);
    return a.done(to);
}

static builtin_result do_strcmp(const builtin_call &c)
{
    args a{c};
    std::string left = a.text(a.word(0)), right = a.text(a.word(1));
    int order = left.compare(right);
    // -1 travels as 0xFFFFFFFF.
    return a.done((uint32_t)(order < 0 ? -1 : order > 0 ? 1 : 0));
}

static builtin_result do_memset(const builtin_call &c)
{
    args a{c};
    uint32_t to = a.word(0), byte = a.word(1), count = a.word(2);
    if (a.ok())
        a.fail(memory_refusal(to, count, true));
    a.store(to, std::vector<unsigned char>(a.ok() ? count : 0, (unsigned char)byte));
    return a.done(to);
}

static builtin_result do_memcpy(const builtin_call &c)
{
    args a{c};
    uint32_t to = a.word(0), from = a.word(1), count = a.word(2);
    // The copy goes byte by byte: it faults at the first byte it cannot read or
    // write.
    if (a.ok() && memory_reach(from, count, false) <= memory_reach(to, count, true))
        a.fail(memory_refusal(from, count, false));
    if (a.ok())
        a.fail(memory_refusal(to, count, true));
    std::vector<unsigned char> bytes(a.ok() ? count : 0);
    if (a.ok())
        memory_read(from, count, bytes.data());
    a.store(to, bytes);
    return a.done(to);
}

static builtin_result print_on(args &a, uint32_t stream, uint32_t address)
{
    std::string s = a.text(address);
    if (!a.ok())
        return a.result;
    // The string is read first, so a bad pointer faults even on a stream outside 0-31, which
    // returns -1 and sends nothing.
    if (stream >= 32)
        return a.done((uint32_t)-1);
    transmit_stream((int)stream, s);
    return a.done((uint32_t)s.size());
}

static builtin_result do_print(const builtin_call &c)
{
    args a{c};
    return print_on(a, 0, a.word(0));
}

static builtin_result do_stream_print(const builtin_call &c)
{
    args a{c};
    uint32_t stream = a.word(0);
    return print_on(a, stream, a.word(1));
}

static builtin_result do_getpid(const builtin_call &c)
{
    args a{c};
    return a.done((uint32_t)c.pid);
}

static builtin_result do_delay(const builtin_call &c)
{
    args a{c};
    int32_t ms = (int32_t)a.word(0);
    // The delay is clamped to 0..DELAY_LIMIT_MS, while the return value stays the ms that was
    // asked for, negative values included.
    a.result.delay_ms = ms <= 0 ? 0 : ms > (int32_t)DELAY_LIMIT_MS ? DELAY_LIMIT_MS : (uint32_t)ms;
    return a.done((uint32_t)ms);
}

static builtin_result do_spawn(const builtin_call &c)
{
    args a{c};
    uint32_t entry = a.word(0);
    if (!a.ok())
        return a.result;
    // The entry address is returned as the value, and spawns marks the result for whoever starts
    // the new process.
    a.result.spawns = true;
    return a.done(entry);
}

// Entries lie 0x40 apart in ascending order, and builtin_table_end takes the last entry as the
// highest. The final two entries have no handler.
static const builtin table[] = {
    {0x001000, "add", "int add(int a, int b)", do_add},
    {0x001040, "sub", "int sub(int a, int b)", do_sub},
    {0x001080, "mul", "int mul(int a, int b)", do_mul},
    {0x0010c0, "strlen", "unsigned int strlen(const char *s)", do_strlen},
    {0x001100, "strcpy", "char *strcpy(char *to, const char *from)", do_strcpy},
    {0x001140, "strcmp", "int strcmp(const char *a, const char *b)", do_strcmp},
    {0x001180, "memset", "void *memset(void *to, int byte, unsigned int count)", do_memset},
    {0x0011c0, "memcpy", "void *memcpy(void *to, const void *from, unsigned int count)", do_memcpy},
    {0x001200, "print", "int print(const char *text)", do_print},
    {0x001240, "stream_print", "int stream_print(int stream, const char *text)", do_stream_print},
    {0x001280, "getpid", "int getpid(void)", do_getpid},
    {0x0012c0, "delay", "int delay(int ms)", do_delay},
    {0x001300, "spawn", "int spawn(void (*entry)(void))", do_spawn},
    {0x001340, "kernel_call", "kernel routine: makes the calls of \"j\"", nullptr},
    {0x001380, "process_start", "kernel routine: where every process begins", nullptr},
};

const builtin *builtin_at(uint32_t address)
{
    for (const builtin &b : table)
        if (b.address == address)
            return &b;
    return nullptr;
}

const builtin *builtin_named(const std::string &name)
{
    for (const builtin &b : table)
        if (name == b.name)
            return &b;
    return nullptr;
}

bool builtin_returns_pointer(const builtin &function)
{
    std::string signature = function.signature;
    size_t name = signature.find(std::string(function.name) + "(");
    // A pointer result is one with a '*' before the name: "char *strcpy(" counts, while the '*' of
    // "int strcmp(const char *a" comes after the name; with no '*' at all, find gives npos, which
    // is not below name.
    return name != std::string::npos && signature.find('*') < name;
}

std::string builtin_table_text()
{
    std::string text;
    for (const builtin &b : table) {
        char line[200];
        snprintf(line, sizeof line, "%06x %s %s\n", (unsigned)b.address, b.name, b.signature);
        text += line;
    }
    return text;
}

uint32_t builtin_table_start()
{
    return table[0].address;
}

uint32_t builtin_table_end()
{
    // The end is exclusive: the last entry's address plus one slot.
    return table[sizeof table / sizeof table[0] - 1].address + BUILTIN_SIZE;
}

void builtin_load_code()
{
    // link a6,#0 / nop ... / unlk a6 / rts
    std::vector<unsigned char> code{0x4E, 0x56, 0x00, 0x00};
    // The frame is padded with 0x4E71 nop words until 4 bytes are left for unlk and rts.
    while (code.size() < BUILTIN_SIZE - 4) {
        code.push_back(0x4E);
        code.push_back(0x71);
    }
    for (unsigned char byte : {0x4E, 0x5E, 0x4E, 0x75})
        code.push_back(byte);
    for (const builtin &b : table)
        memory_load(b.address, code.data(), (uint32_t)code.size());
    unsigned char reader[4];
    put_u32_be(reader, BUILTIN_FLAGS_READER_CODE);
    // This goes in after the stubs, because writing the stubs would overwrite it; it replaces a
    // word inside process_start's stub.
    memory_load(builtin_named("process_start")->address + BUILTIN_FLAGS_READER, reader, 4);
}
