// The kernel's function table: functions in ROM at fixed addresses that the host
// calls with "j". A call passes its arguments as the 68k C convention does: the
// kernel pushes the argument words on the calling process's stack, the return
// address below them, and the called function's frame pointer points at the
// saved frame pointer with the return address above it, so argument i lies at
// fp + 8 + 4i. Pointers are board addresses; the result is the function's d0,
// and a pointer result is in a0 too, where gcc's callers read it. A string is
// read up to its NUL wherever memory is mapped.
//
// Two routines in the table are the kernel's own and cannot be called: the
// dispatcher that makes these calls (kernel_call) and the start of every process
// (process_start); they are listed so that a symbol file names the frames that
// "where" finds there. strlen, memset and memcpy have the C library's types,
// which gcc builds in: a length or a count is unsigned.
//
//     001000  int add(int a, int b)
//     001040  int sub(int a, int b)
//     001080  int mul(int a, int b)
//     0010c0  unsigned int strlen(const char *s)
//     001100  char *strcpy(char *to, const char *from)
//     001140  int strcmp(const char *a, const char *b)
//     001180  void *memset(void *to, int byte, unsigned int count)
//     0011c0  void *memcpy(void *to, const void *from, unsigned int count)
//     001200  int print(const char *text)                 text on stream 0
//     001240  int stream_print(int stream, const char *text)  -1 for a bad stream
//     001280  int getpid(void)                            the caller's process number
//     0012c0  int delay(int ms)       answers "W" and returns ms when they have passed
//     001300  int spawn(void (*entry)(void))              a new process, or -1
//     001340  kernel_call, 001380  process_start
#pragma once

#include <cstdint>
#include <string>

struct builtin_call {
    uint32_t fp; // the called function's frame
    int pid;     // the process the call was made for
};

struct builtin_result {
    std::string fault; // empty, or the bus error: what the function could not reach
    uint32_t value;
    uint32_t delay_ms; // not 0: the call completes this much later
    bool spawns;       // the value is the entry of a program that the processes
                       // start (processes.h): the call returns its number
};

using builtin_handler = builtin_result (*)(const builtin_call &call);

struct builtin {
    uint32_t address;
    const char *name;
    const char *signature;
    builtin_handler handler; // null for the kernel's own routines
};

constexpr uint32_t BUILTIN_SIZE = 0x40;
// Inside a function: where its code is while it runs.
constexpr uint32_t BUILTIN_PC_OFFSET = 0x0E;
// The return addresses of a call and of a process's first frame.
constexpr uint32_t BUILTIN_CALL_RETURN = 0x18;
constexpr uint32_t BUILTIN_START_RETURN = 0x1C;
// Inside process_start, past its return address where no code goes: the
// processor's reader of the condition codes of code it has stopped (cpu.h),
// "move.w ccr,d0" and a branch to itself that ends the reader's block.
constexpr uint32_t BUILTIN_FLAGS_READER = 0x20;
constexpr uint32_t BUILTIN_FLAGS_READER_CODE = 0x42C060FE;
constexpr uint32_t DELAY_LIMIT_MS = 600000;

// The function whose first address is this one, or null.
const builtin *builtin_at(uint32_t address);
const builtin *builtin_named(const std::string &name);
// Whether the function's result is a pointer, as its signature declares it.
bool builtin_returns_pointer(const builtin &function);
// One line per entry: "<address> <name> <signature>", address as six hex digits.
std::string builtin_table_text();
// The lowest address and the end of the table, for the check that ROM holds it.
uint32_t builtin_table_start();
uint32_t builtin_table_end();
// Writes each function's code (link, nops, unlk, rts) into ROM, and the
// processor's reader of the condition codes into process_start.
void builtin_load_code();
