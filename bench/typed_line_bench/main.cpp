// Latency of a typed C line against the simulated board, unpaced, as vek runs it
// (execute_c_line: parse, compile, the byte machine, its board reads through the
// packet queue, the printing), for lines that make k = 0, 1 and 10 board reads,
// set against k round trips of the packet layer alone ("m" reads, each queued by
// the reply of the one before) measured in the same run. What a line costs beyond
// its round trips is the host's own time for it; so is the CPU time it takes
// beyond the CPU time of its round trips.
//
//   typed_line_bench [-board PATH] [-lines N] [-reads N]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "../bench_board.h"
#include "../bench_link.h"
#include "../bench_support.h"
#include "board_mem.h"
#include "code.h"
#include "compile.h"
#include "iob_wn.h"
#include "options.h"
#include "preprocess.h"
#include "rpc.h"
#include "run_control.h"
#include "symtab.h"
#include "type.h"

namespace {

std::string option_board;
int32_t option_lines = 2000, option_reads = 5000;

const option_row options[] = {
    {"board", "s", &option_board, "boardsim to run (default: beside this build's root)"},
    {"lines", "i", &option_lines, "Typed lines of each kind"},
    {"reads", "i", &option_reads, "Round trips of the packet layer alone"},
    {nullptr, nullptr, nullptr, nullptr},
};

bool finished;

// The prompt: the line (or the query) is done.
void prompt()
{
    finished = true;
}

void run_until_finished()
{
    int timeout = 0;
    while (!finished || rpc_parked_count() > 0)
        timeout = bench_link_turn(timeout);
}

long reads_left;

void read_reply(const intptr_t *args)
{
    if (--reads_left > 0)
        rpc_enqueue(0, "m110000,4", make_continuation(read_reply, 1, 0), 0);
    else
        finished = true;
}

// Wall and CPU seconds per round trip.
void round_trip_seconds(long count, double *wall, double *cpu)
{
    reads_left = count;
    finished = false;
    double w = wall_seconds(), c = process_cpu_seconds();
    rpc_enqueue(0, "m110000,4", make_continuation(read_reply, 1, 0), 0);
    run_until_finished();
    *wall = (wall_seconds() - w) / count;
    *cpu = (process_cpu_seconds() - c) / count;
}

// Wall and CPU seconds per run of the line.
void line_seconds(io_stream *out, const char *line, long count, double *wall, double *cpu)
{
    double w = wall_seconds(), c = process_cpu_seconds();
    for (long i = 0; i < count; i++) {
        finished = false;
        execute_c_line(out, line);
        run_until_finished();
    }
    *wall = (wall_seconds() - w) / count;
    *cpu = (process_cpu_seconds() - c) / count;
}

void scratch_reply(const intptr_t *args)
{
    finished = true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!parse_args(options, argv + 1).empty()) {
        usage(options, argv, "");
        return 1;
    }
    symtab_init();
    type_check_atoms();
    compiler_init();
    preprocess_init();
    board_process board = start_board(option_board.empty() ? default_board_path() : option_board);
    bench_open_link(board.port_path, 0, prompt);
    // The scratch heap, as vek learns it at start.
    finished = false;
    scratch_buffer_query();
    rpc_enqueue_continuation(make_continuation(scratch_reply, 0));
    run_until_finished();

    // The values print to a console stream of their own on /dev/null.
    io_stream out;
    out.kind = IO_CONSOLE;
    out.output_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    bytequeue_init(&out.output, 1023);
    finished = false;
    execute_c_line(&out, "int v = 7");
    run_until_finished();

    double trip, trip_cpu;
    round_trip_seconds(option_reads, &trip, &trip_cpu);
    printf("packet layer alone: %.1f us a round trip, %.1f us of it CPU (%d round trips)\n",
           1e6 * trip, 1e6 * trip_cpu, option_reads);
    struct {
        int reads;
        const char *line;
    } kinds[] = {
        {0, "1+2*3"},
        {1, "v"},
        {10, "v+v+v+v+v+v+v+v+v+v"},
    };
    printf("%-6s %12s %14s %14s %12s %14s\n", "reads", "line (us)", "round trips", "host (us)",
           "CPU (us)", "CPU beyond");
    for (const auto &kind : kinds) {
        double wall, cpu;
        line_seconds(&out, kind.line, option_lines, &wall, &cpu);
        double trips = kind.reads * trip;
        printf("k=%-4d %12.1f %14.1f %14.1f %12.1f %14.1f\n", kind.reads, 1e6 * wall,
               1e6 * trips, 1e6 * (wall - trips), 1e6 * cpu, 1e6 * (cpu - kind.reads * trip_cpu));
    }
    close(out.output_fd);
    bytequeue_free(&out.output);
    stop_board(board);
    return 0;
}
