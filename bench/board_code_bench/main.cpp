// The simulated board's processor, in one run against one boardsim:
//
//   register loop   "subq.l #1,d0; bne" (two instructions a round), called with
//                   "j" for the prompt's process: answered "W", run in time
//                   slices between the line's requests, completed with its result;
//   memory loop     what gcc -O0 writes for "for (i = 0; i < n; i++) s += i",
//                   its locals in the frame (six instructions a round);
//   round trips     "j" of a three-instruction function in RAM against "j" of
//                   the built-in add, each queued by the reply of the one before,
//                   without line pacing.
// Instructions per second count each loop's rounds at their known number of
// instructions, over the wall time from the request to its final reply.
//
//   board_code_bench [-board PATH] [-register_rounds N] [-memory_rounds N] [-calls N]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_board.h"
#include "../bench_link.h"
#include "options.h"
#include "rpc.h"

namespace {

std::string option_board;
int32_t option_register_rounds = 1000000000, option_memory_rounds = 20000000, option_calls = 2000;

const option_row options[] = {
    {"board", "s", &option_board, "boardsim to run (default: beside this build's root)"},
    {"register_rounds", "i", &option_register_rounds, "Rounds of the register loop"},
    {"memory_rounds", "i", &option_memory_rounds, "Rounds of the memory loop"},
    {"calls", "i", &option_calls, "Round trips of each kind of call"},
    {nullptr, nullptr, nullptr, nullptr},
};

struct loaded_function {
    uint32_t address;
    const char *code; // hexadecimal 68k words
};

// int count_down(int n): move.l 4(sp),d0; 1: subq.l #1,d0; bne.s 1b; rts
const loaded_function count_down = {0x120000, "202F0004" "5380" "66FC" "4E75"};
// int sum(int n), as gcc -O0 -fno-omit-frame-pointer writes it.
const loaded_function sum = {0x120100, "4E56FFF8" "42AEFFFC" "42AEFFF8" "600C"
                                       "202EFFF8" "D1AEFFFC" "52AEFFF8" "202EFFF8"
                                       "B0AE0008" "6DEA" "202EFFFC" "4E5E" "4E75"};
// int add2(int a, int b): move.l 4(sp),d0; add.l 8(sp),d0; rts
const loaded_function add2 = {0x120200, "202F0004" "D0AF0008" "4E75"};
constexpr uint32_t BUILTIN_ADD = 0x1000;

bool finished;
double finished_at;

void finish(const intptr_t *args)
{
    finished = true;
    finished_at = wall_seconds();
}

void run_until_finished()
{
    int timeout = 0;
    while (!finished || rpc_parked_count() > 0)
        timeout = bench_link_turn(timeout);
}

void load(board_process &board, const loaded_function &f)
{
    char line[256];
    snprintf(line, sizeof line, "poke %X %s", (unsigned)f.address, f.code);
    if (control_command(board, line) != "ok\n") {
        fprintf(stderr, "cannot load the code at %X\n", (unsigned)f.address);
        exit(1);
    }
}

std::string call(uint32_t address, std::initializer_list<uint32_t> args)
{
    char text[64];
    snprintf(text, sizeof text, "j%X,%X:", (unsigned)address, (unsigned)(4 * args.size()));
    std::string body = text;
    for (uint32_t arg : args) {
        snprintf(text, sizeof text, "%08X", (unsigned)arg);
        body += text;
    }
    return body;
}

// User and system CPU seconds of the board process so far.
double board_cpu_seconds(const board_process &board)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)board.pid);
    FILE *f = fopen(path, "r");
    char text[1024] = "";
    size_t n = f ? fread(text, 1, sizeof text - 1, f) : 0;
    if (f)
        fclose(f);
    text[n] = 0;
    const char *fields = strrchr(text, ')');
    unsigned long user = 0, system = 0;
    if (fields == nullptr ||
        sscanf(fields + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return 0;
    return (double)(user + system) / (double)sysconf(_SC_CLK_TCK);
}

void bench_loop(const char *label, const loaded_function &f, uint32_t rounds, int per_round)
{
    finished = false;
    double start = wall_seconds();
    rpc_enqueue(-2, call(f.address, {rounds}).c_str(), make_continuation(finish, 1, 0), 0);
    run_until_finished();
    double seconds = finished_at - start;
    double instructions = (double)rounds * per_round;
    printf("%-34s %8.1f M instructions/s  (%.0f M in %.2f s)\n", label,
           instructions / seconds / 1e6, instructions / 1e6, seconds);
}

// The round trips: the two kinds of call take turns, so that both meet the same
// machine; each is timed from its queueing to its reply.
struct call_kind {
    std::string body;
    std::vector<double> times;
};
call_kind calls[2];
long calls_left;
double call_started;

void next_call(const intptr_t *args)
{
    double now = wall_seconds();
    calls[calls_left % 2].times.push_back(now - call_started);
    if (--calls_left == 0) {
        finish(args);
        return;
    }
    call_started = now;
    rpc_enqueue(-2, calls[calls_left % 2].body.c_str(), make_continuation(next_call, 1, 0), 0);
}

double median_us(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2] * 1e6;
}

void bench_calls(const board_process &board, long count)
{
    calls[0].body = call(add2.address, {2, 3});
    calls[1].body = call(BUILTIN_ADD, {2, 3});
    finished = false;
    calls_left = 2 * count;
    double cpu = board_cpu_seconds(board);
    call_started = wall_seconds();
    rpc_enqueue(-2, calls[0].body.c_str(), make_continuation(next_call, 1, 0), 0);
    run_until_finished();
    cpu = board_cpu_seconds(board) - cpu;
    double code = median_us(calls[0].times), builtin = median_us(calls[1].times);
    printf("%-34s %8.1f us a round trip (median)\n", "j into loaded code (add2)", code);
    printf("%-34s %8.1f us a round trip (median)\n", "j of the built-in add", builtin);
    printf("%-34s %8.1f us more a call; boardsim %.1f us CPU a call of either\n",
           "  loaded code against built-in", code - builtin, cpu * 1e6 / (2.0 * count));
}

} // namespace

int main(int argc, char **argv)
{
    if (!parse_args(options, argv + 1).empty()) {
        usage(options, argv, "");
        return 1;
    }
    board_process board = start_board(option_board.empty() ? default_board_path() : option_board);
    for (const loaded_function *f : {&count_down, &sum, &add2})
        load(board, *f);
    bench_open_link(board.port_path, 0, nullptr);
    bench_loop("register loop (subq, bne)", count_down, (uint32_t)option_register_rounds, 2);
    bench_loop("memory loop (gcc -O0 sum)", sum, (uint32_t)option_memory_rounds, 6);
    bench_calls(board, option_calls);
    stop_board(board);
    return 0;
}
