// Cost of the packet layer against the simulated board over a pseudo-terminal:
//
//   round trips   one-word "m" reads, each queued by the reply of the one before
//                 (as the byte machine does), without line pacing (what vek and
//                 the pseudo-terminal allow) and paced at 38400 baud (what the
//                 line allows), with vek's CPU per round trip;
//   memory writer download_write_memory with progress output at 38400 baud with
//                 line pacing: payload bytes per second against what the line
//                 can carry with 300-byte "M" packets and one reply each.
//
// The board link runs as in vek: the board streams demultiplex the port, stream
// 1 feeds the packet assembler, and each pass without input flushes the streams
// and gives the queue its turn, waiting 10 ms while requests are queued.
//
//   packet_bench [-board PATH] [-reads N] [-bytes N]     figures
//   packet_bench -port PATH -write N [-address A] [-resend MS]   writes N bytes of the
//       pattern (i * 7 + 3) mod 256 at A (default 0x120000), with its progress
//       dots, through a board already running and exits when every reply is in;
//       for the end-to-end tests, which then read the board's memory back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_board.h"
#include "../bench_link.h"
#include "../bench_support.h"
#include "board_mem.h"
#include "iob_wn.h"
#include "options.h"
#include "rpc.h"
#include "vek_streams.h"

namespace {

constexpr int LINE_BAUD = 38400;

std::string option_board, option_port;
int32_t option_reads = 2000, option_paced_reads = 200, option_bytes = 16384, option_write = -1;
int32_t option_address = 0x120000;

const option_row options[] = {
    {"board", "s", &option_board, "boardsim to run (default: beside this build's root)"},
    {"port", "s", &option_port, "Port of a board already running (no boardsim started)"},
    {"reads", "i", &option_reads, "Round trips without pacing"},
    {"paced_reads", "i", &option_paced_reads, "Round trips paced at 38400 baud"},
    {"bytes", "i", &option_bytes, "Bytes for the memory writer"},
    {"write", "i", &option_write, "Only write this many bytes and exit"},
    {"address", "i", &option_address, "Board address of the write"},
    {"resend", "i", &rpc_resend_default, "Resend interval of the packet layer in ms"},
    {nullptr, nullptr, nullptr, nullptr},
};

// --- The board link, as vek's terminal loop drives it ---

bool finished;

// Runs the loop until a continuation sets finished and no request is parked.
void run_until_finished()
{
    finished = false;
    int timeout = 0;
    while (!finished || rpc_parked_count() > 0)
        timeout = bench_link_turn(timeout);
}

void finish(const intptr_t *args)
{
    finished = true;
}

// --- Round trips ---

long reads_left;

void read_reply(const intptr_t *args)
{
    if (--reads_left > 0)
        rpc_enqueue(0, "m120000,4", make_continuation(read_reply, 1, 0), 0);
    else
        finished = true;
}

void bench_round_trips(const char *label, long count)
{
    reads_left = count;
    double wall = wall_seconds(), cpu = process_cpu_seconds();
    rpc_enqueue(0, "m120000,4", make_continuation(read_reply, 1, 0), 0);
    run_until_finished();
    wall = wall_seconds() - wall;
    cpu = process_cpu_seconds() - cpu;
    printf("%-34s %8.0f round trips/s  %7.1f us CPU each\n", label, count / wall,
           1e6 * cpu / count);
}

// Bytes of one request frame and its reply on the line, with four-digit sequence
// numbers. Every request is preceded by a streambreak (0xFE 1); neither side
// selects stream 1 again while nothing else is sent between the frames.
size_t request_line_bytes(const std::string &body)
{
    return 2 + strlen("$H1234,0:") + body.size() + strlen("#00");
}

size_t reply_line_bytes(const std::string &body)
{
    return strlen("$R1234,0:") + body.size() + strlen("#00");
}

// --- Memory writer ---

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; i++)
        bytes[i] = (uint8_t)(i * 7 + 3);
    return bytes;
}

double write_block(io_stream *progress, uint32_t address, size_t n)
{
    std::vector<uint8_t> bytes = pattern(n);
    double wall = wall_seconds();
    download_write_memory(progress, address, (uint32_t)n, bytes.data());
    rpc_enqueue_continuation(make_continuation(finish, 0));
    run_until_finished();
    return wall_seconds() - wall;
}

void bench_memory_writer(size_t n)
{
    // The progress dots go to a console stream of their own on /dev/null; its
    // queue is no larger than the stream layer flushes in one piece.
    io_stream progress;
    progress.kind = IO_CONSOLE;
    progress.output_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    bytequeue_init(&progress.output, 1023);
    double wall = write_block(&progress, (uint32_t)option_address, n);
    close(progress.output_fd);
    bytequeue_free(&progress.output);

    size_t chunk = (size_t)download_chunk_size;
    std::string body = "M120000,12C:" + std::string(2 * chunk, '0');
    double per_packet = (request_line_bytes(body) + reply_line_bytes("OK")) * 10.0 / LINE_BAUD;
    double line_rate = chunk / per_packet;
    double rate = n / wall;
    printf("%-34s %8.0f bytes/s  line carries %.0f bytes/s: %.1f%%\n",
           "memory writer, 38400 baud, paced", rate, line_rate, 100.0 * rate / line_rate);
}

} // namespace

int main(int argc, char **argv)
{
    if (!parse_args(options, argv + 1).empty()) {
        usage(options, argv, "");
        return 1;
    }
    if (option_write >= 0) {
        if (option_port.empty()) {
            fprintf(stderr, "-write needs -port\n");
            return 1;
        }
        bench_open_link(option_port, LINE_BAUD, nullptr);
        write_block(bench_console, (uint32_t)option_address, (size_t)option_write);
        printf("wrote %d bytes at 0x%X\n", option_write, (unsigned)option_address);
        return 0;
    }
    board_process board = start_board(option_board.empty() ? default_board_path() : option_board);
    bench_open_link(board.port_path, LINE_BAUD, nullptr);
    bench_round_trips("m reads, unpaced", option_reads);
    control_command(board, "pace on");
    bench_round_trips("m reads, 38400 baud, paced", option_paced_reads);
    double line_limit = LINE_BAUD / 10.0 /
                        (request_line_bytes("m120000,4") + reply_line_bytes("12345678"));
    printf("%-34s %8.0f round trips/s\n", "  the line allows", line_limit);
    bench_memory_writer((size_t)option_bytes);
    stop_board(board);
    return 0;
}
