// Host CPU that vek spends on board output: console text (board stream 0, shown on
// vek's console) and window output (board stream 5, sent to a connected terminal
// client), each flooded as fast as vek takes it and paced at 256000 baud, and
// vek's CPU while nothing arrives.
//
// This program plays the board (it holds the master of vek's serial line, a
// pseudo-terminal), vek's terminal (the master of its console pseudo-terminal)
// and the stream 5 window's client, and reads vek's CPU time from /proc: the
// figures are vek's own, its reader threads included.
//
//   vek_streams_bench [megabytes] [seconds] [step ms] [vek]
//
// Defaults: 16 MB per flood; 5 s per paced or idle run, the paced text written
// every 10 ms (the pieces vek's reader then gets, as a serial driver delivers
// them); and the vek of the installation root beside this program
// (build/root/bin/vek). Run it on a build without sanitizers for real figures.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "../bench_support.h"
#include "../bench_terminal.h"

namespace {

constexpr double LINE_BYTES_PER_SECOND = 256000 / 10.0; // 8N1: ten bit times a byte

void select_stream(int board, int stream)
{
    write_all(board, std::string("\xfe") + (char)stream);
}

void report(const char *what, figures f, double megabytes)
{
    printf("%-34s %6.3f s CPU for %5.1f MB in %5.2f s: %6.3f s CPU per MB, %5.1f MB/s\n", what,
           f.cpu, megabytes, f.wall, f.cpu / megabytes, megabytes / f.wall);
}

void report_share(const char *what, figures f)
{
    printf("%-34s %6.3f s CPU in %5.2f s: %5.2f%% of a core\n", what, f.cpu, f.wall,
           100 * f.cpu / f.wall);
}

} // namespace

int main(int argc, char **argv)
{
    double megabytes = argc > 1 ? atof(argv[1]) : 16;
    double seconds = argc > 2 ? atof(argv[2]) : 5;
    int step_ms = argc > 3 ? atoi(argv[3]) : 10;
    std::string vek = vek_to_measure(argc > 4 ? argv[4] : "", argv[0]);
    signal(SIGPIPE, SIG_IGN);

    std::string root = make_vek_root(vek);
    pseudo_terminal line_pty = open_pty(), console_pty = open_pty();
    int board = line_pty.master, console = console_pty.master;
    drain screen, window;
    screen.start(console);
    pid_t pid = start_on_console({root + "/bin/vek", "-port", line_pty.slave, "-gdb_inhibit"},
                                 console_pty.slave, root);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    drain line; // what vek sends to the board (nothing here), so the master never fills
    line.start(board);

    printf("vek %s\n", vek.c_str());
    report_share("idle, waiting for input", idle(pid, seconds));
    select_stream(board, 0);
    report("console text (stream 0), flood", flood(pid, board, megabytes, &screen), megabytes);
    printf("paced runs: a piece of %d bytes every %d ms\n",
           (int)(LINE_BYTES_PER_SECOND * step_ms / 1000), step_ms);
    report_share("console text at 256000 baud",
                 paced(pid, board, LINE_BYTES_PER_SECOND, seconds, step_ms));

    int client = open_window(root, board);
    window.start(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    select_stream(board, 5);
    report("window output (stream 5), flood", flood(pid, board, megabytes, &window), megabytes);
    report_share("window output at 256000 baud",
                 paced(pid, board, LINE_BYTES_PER_SECOND, seconds, step_ms));

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    screen.end();
    window.end();
    line.end();
    close(client);
    remove_root(root);
    return 0;
}
