#include "builtins.h"

#include <cstdio>
#include <vector>

#include "board_memory.h"
#include "byteorder.h"
#include "transmit.h"

constexpr uint32_t STRING_LIMIT = 4096;

struct args {
    const builtin_call &call;
    builtin_result result{};

    uint32_t word(int i)
    {
        uint32_t value = 0, address = call.fp + 8 + 4 * (uint32_t)i;
        if (!result.fault && memory_read_u32(address, &value) != MEM_OK)
            fail(address);
        return value;
    }
    void fail(uint32_t address)
    {
        if (!result.fault) {
            result.fault = true;
            result.fault_address = address;
        }
    }
    // A NUL-terminated string of board memory.
    std::string text(uint32_t address)
    {
        std::string s;
        for (uint32_t i = 0; i < STRING_LIMIT && !result.fault; i++) {
            unsigned char c;
            if (memory_read(address + i, 1, &c) != MEM_OK)
                fail(address + i);
            else if (c == 0)
                return s;
            else
                s += (char)c;
        }
        fail(address + STRING_LIMIT);
        return s;
    }
    void store(uint32_t address, const std::vector<unsigned char> &bytes)
    {
        if (!result.fault && !bytes.empty() &&
            memory_write(address, bytes.data(), (uint32_t)bytes.size()) != MEM_OK)
            fail(address);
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
    return a.done((uint32_t)(order < 0 ? -1 : order > 0 ? 1 : 0));
}

static builtin_result do_memset(const builtin_call &c)
{
    args a{c};
    uint32_t to = a.word(0), byte = a.word(1), count = a.word(2);
    if (count > MEMORY_TOTAL_LIMIT)
        a.fail(to + (uint32_t)MEMORY_TOTAL_LIMIT);
    else
        a.store(to, std::vector<unsigned char>(count, (unsigned char)byte));
    return a.done(to);
}

static builtin_result do_memcpy(const builtin_call &c)
{
    args a{c};
    uint32_t to = a.word(0), from = a.word(1), count = a.word(2);
    std::vector<unsigned char> bytes(count > MEMORY_TOTAL_LIMIT ? 0 : count);
    if (count > MEMORY_TOTAL_LIMIT)
        a.fail(from + (uint32_t)MEMORY_TOTAL_LIMIT);
    else if (!a.result.fault && memory_read(from, count, bytes.data()) != MEM_OK)
        a.fail(from);
    a.store(to, bytes);
    return a.done(to);
}

static builtin_result print_on(args &a, uint32_t stream, uint32_t address)
{
    std::string s = a.text(address);
    if (a.result.fault)
        return a.result;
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
    a.result.delay_ms = ms <= 0 ? 0 : ms > (int32_t)DELAY_LIMIT_MS ? DELAY_LIMIT_MS : (uint32_t)ms;
    return a.done((uint32_t)ms);
}

static builtin_result do_spawn(const builtin_call &c)
{
    args a{c};
    uint32_t entry = a.word(0);
    if (a.result.fault)
        return a.result;
    a.result.spawns = true;
    return a.done(entry);
}

static const builtin table[] = {
    {0x001000, "add", "int add(int a, int b)", do_add},
    {0x001040, "sub", "int sub(int a, int b)", do_sub},
    {0x001080, "mul", "int mul(int a, int b)", do_mul},
    {0x0010c0, "strlen", "int strlen(const char *s)", do_strlen},
    {0x001100, "strcpy", "char *strcpy(char *to, const char *from)", do_strcpy},
    {0x001140, "strcmp", "int strcmp(const char *a, const char *b)", do_strcmp},
    {0x001180, "memset", "void *memset(void *to, int byte, int count)", do_memset},
    {0x0011c0, "memcpy", "void *memcpy(void *to, const void *from, int count)", do_memcpy},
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
    return table[sizeof table / sizeof table[0] - 1].address + BUILTIN_SIZE;
}

void builtin_load_code()
{
    // link a6,#0 / nop ... / unlk a6 / rts
    std::vector<unsigned char> code{0x4E, 0x56, 0x00, 0x00};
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
    memory_load(builtin_named("process_start")->address + BUILTIN_FLAGS_READER, reader, 4);
}
