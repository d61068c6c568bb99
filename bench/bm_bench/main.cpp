// The byte machine on a pure host loop, side by side with Lua 5.4 on the same
// loop, and a driver that runs hand-emitted byte code against a running board.
//
//   counting loop   i on the machine's stack: dup, push n, lt4, brfalse, push 1,
//                   add4, br2 for each round (seven instructions), run with
//                   bm_go and resumed after every spent budget as the terminal
//                   loop does;
//   frame loop      i in a frame slot, read and written with localpeek4 and
//                   localpoke4 as the compiler keeps block locals (13 a round);
//   Lua             "local i = 0 while i < n do i = i + 1 end" in lua5.4.
// Times are CPU seconds of the loop alone (Lua's from os.clock inside it).
//
//   bm_bench [-rounds N]                         figures
//   bm_bench -port PATH [-address A] [-lsb]      writes, reads and calls on a
//       board already running (a poke, peeks of 4, 2 and 1 bytes, a call of the
//       built-in add), printing each result; exits 0 when the machine is done,
//       for the end-to-end tests, which then check the board's memory and log.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../tests/cc/counting_loop.h"
#include "../bench_link.h"
#include "../bench_support.h"
#include "bm_common.h"
#include "byteorder.h"
#include "code.h"
#include "iob_wn.h"
#include "options.h"

extern char **environ;

namespace {

std::string option_port;
int32_t option_rounds = 50000000;
int32_t option_address = 0x120000;
constexpr uint32_t BOARD_ADD = 0x1000; // the board's built-in int add(int, int)

const option_row options[] = {
    {"rounds", "i", &option_rounds, "Rounds of each loop"},
    {"port", "s", &option_port, "Port of a board already running: run the board program"},
    {"address", "i", &option_address, "Board address the board program writes and reads"},
    {"lsb", "b", &target_lsb, "Board words little-endian"},
    {nullptr, nullptr, nullptr, nullptr},
};

// --- Loops ---

code_fragment *frame_loop(int32_t rounds)
{
    code_labels_reset();
    int top = new_label(), end = new_label();
    code_fragment *f = code_new();
    emit_link(f, 4);
    emit_fprel(f, -4);
    emit_push_const(f, 0);
    localpoke_op(f, 4);
    emit_label(f, top);
    emit_fprel(f, -4);
    localpeek_op(f, 4);
    emit_push_const(f, rounds);
    emit_op(f, bm_opcode::lt4);
    emit_brfalse(f, end);
    emit_fprel(f, -4);
    emit_fprel(f, -4);
    localpeek_op(f, 4);
    emit_add_const(f, 1);
    localpoke_op(f, 4);
    emit_br(f, top);
    emit_label(f, end);
    emit_unlink(f, 0);
    emit_op(f, bm_opcode::done);
    return reloc(f);
}

// CPU seconds of running the code to its end.
double machine_seconds(const code_fragment *code)
{
    byte_machine *m = bm_new(io_console_stream(), -2);
    m->prompt_on_stop = 0;
    bm_start(m, code_bytes(code), code_size(code));
    double start = process_cpu_seconds();
    bm_go(m);
    while (bm_resume_pending() > 0) {
    }
    return process_cpu_seconds() - start;
}

// CPU seconds of Lua's loop, or a negative number when lua5.4 did not run.
double lua_seconds(int32_t rounds)
{
    std::string script = "local n = " + std::to_string(rounds) +
                         " local t = os.clock() local i = 0 while i < n do i = i + 1 end "
                         "io.write(string.format('%.6f', os.clock() - t))";
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char *argv[] = {(char *)"lua5.4", (char *)"-e", script.data(), nullptr};
    pid_t pid;
    int failed = posix_spawnp(&pid, "lua5.4", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char block[64];
    ssize_t n;
    while (!failed && (n = read(out[0], block, sizeof block)) > 0)
        text.append(block, n);
    close(out[0]);
    int status = 0;
    if (failed || waitpid(pid, &status, 0) != pid || status != 0 || text.empty())
        return -1;
    return atof(text.c_str());
}

void report(const char *what, double seconds, int32_t rounds, int per_round)
{
    printf("%-30s %6.3f s  %6.2f ns a round", what, seconds, 1e9 * seconds / rounds);
    if (per_round > 0)
        printf("  %6.0f M instructions/s", per_round * (double)rounds / seconds / 1e6);
    printf("\n");
}

int run_figures()
{
    int32_t rounds = option_rounds;
    double stack = machine_seconds(counting_loop(rounds));
    double frame = machine_seconds(frame_loop(rounds));
    double lua = lua_seconds(rounds);
    printf("%d rounds of each loop\n", (int)rounds);
    report("byte machine, counting loop", stack, rounds, 7);
    report("byte machine, frame loop", frame, rounds, 13);
    if (lua < 0) {
        printf("lua5.4 did not run\n");
        return 1;
    }
    report("Lua 5.4, the same loop", lua, rounds, 0);
    printf("time a round against Lua: counting loop %.2fx, frame loop %.2fx\n", stack / lua,
           frame / lua);
    return 0;
}

// --- The board program ---

bool stopped = false;

void machine_stopped()
{
    stopped = true;
}

void print_top(code_fragment *f, const char *format)
{
    emit_push_const(f, (int32_t)bm_host_string(format));
    emit_op(f, bm_opcode::printf);
    emit_pop(f, 8);
}

code_fragment *board_program(uint32_t address)
{
    code_fragment *f = code_new();
    emit_push_const(f, (int32_t)address);
    emit_push_const(f, 0x12345678);
    poke_op(f, 4);
    emit_push_const(f, (int32_t)(address + 4));
    emit_push_const(f, -1);
    poke_op(f, 1);
    for (int size : {4, 2, 1}) {
        emit_push_const(f, (int32_t)address);
        peek_op(f, size);
        print_top(f, size == 4 ? "peek4 0x%08x\n" : size == 2 ? "peek2 0x%04x\n" : "peek1 0x%02x\n");
    }
    emit_push_const(f, (int32_t)(address + 4));
    peek_op(f, 1);
    print_top(f, "peek1 0x%02x\n");
    emit_push_const(f, 2); // add(1, 2): the first argument on top
    emit_push_const(f, 1);
    emit_push_const(f, (int32_t)BOARD_ADD);
    emit_op(f, bm_opcode::funcall4);
    emit_imm16(f, 8);
    print_top(f, "add %d\n");
    emit_op(f, bm_opcode::done);
    return f;
}

int run_board_program()
{
    bench_open_link(option_port, 0, machine_stopped);
    code_fragment *code = board_program((uint32_t)option_address);
    byte_machine *m = bm_new(bench_console, -2);
    bm_start(m, code_bytes(code), code_size(code));
    bm_go(m);
    int timeout = 0;
    while (!stopped)
        timeout = bench_link_turn(timeout, bm_resume_pending);
    io_flush(bench_console);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!parse_args(options, argv + 1).empty()) {
        usage(options, argv, "");
        return 1;
    }
    return option_port.empty() ? run_figures() : run_board_program();
}
