// vek beside a plain serial terminal (picocom, when it is installed) on the same
// input: the board's text written into each program's serial line, a
// pseudo-terminal, and its console drained as fast as it comes. Both run at the
// same time and get every piece at the same moment, so that the load of the
// machine weighs on both alike; the floods run one after the other.
//
//   idle                  nothing arrives: CPU seconds in the idle time
//   idle, request out     vek with its start-up queries sent and never answered,
//                         so that a request stays outstanding (picocom has none:
//                         it is idle beside it)
//   flood                 text as fast as the program takes it: CPU s per MB
//   1 ms / 10 ms pieces   256000 baud arriving as a piece every 1 ms (~25 bytes,
//                         as USB serial adapters deliver it) or every 10 ms
//                         (~256 bytes): share of a core
//   window output         the same pieces on vek's board stream 5, sent to a
//                         window client over TCP, beside picocom's console
//   streams 0 and 5       a flood whose board switches between stream 0 (the
//   every 80 bytes        console) and stream 5 (the window client) every 80
//                         bytes; picocom shows the same text on its console:
//                         CPU s and wall seconds per MB of text
//
// Each row gives vek's figure, picocom's and their ratio. vek runs from the
// installation root beside this program; run it from a build without sanitizers
// (after make install, "cmake --build build-release --target terminal_bench").
//
//   terminal_bench [-seconds S] [-idle S] [-megabytes M] [-vek PATH] [-picocom PATH]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "../bench_support.h"
#include "../bench_terminal.h"
#include "options.h"

namespace {

constexpr double LINE_BYTES_PER_SECOND = 256000 / 10.0; // 8N1: ten bit times a byte
constexpr int START_MS = 500; // for the program to open its line and console
constexpr size_t SWITCH_RUN = 80; // bytes of a stream between switches

double option_seconds = 5, option_idle = 20, option_megabytes = 16;
std::string option_vek, option_picocom = "/usr/bin/picocom";

const option_row options[] = {
    {"seconds", "d", &option_seconds, "Seconds of each run in pieces"},
    {"idle", "d", &option_idle, "Seconds of each idle run"},
    {"megabytes", "d", &option_megabytes, "Megabytes of each flood"},
    {"vek", "s", &option_vek, "vek to run (default: the installation root beside this build)"},
    {"picocom", "s", &option_picocom, "picocom to run beside it"},
    {nullptr, nullptr, nullptr, nullptr},
};

// What one program cost; NAN where it was not measured. The window figures of
// picocom are its console's, measured in the same moments as vek's window.
struct results {
    double idle = NAN, idle_request = NAN, flood = NAN, ms1 = NAN, ms10 = NAN;
    double window_ms1 = NAN, window_ms10 = NAN;
    double switching = NAN, switching_wall = NAN;
};

// A program on a fresh pair of pseudo-terminals, its console and line drained.
struct session {
    pseudo_terminal line, console;
    drain screen, sent;
    pid_t pid = -1;

    session() : line(open_pty()), console(open_pty()) {}
    void start(const std::vector<std::string> &words, const std::string &dir)
    {
        screen.start(console.master);
        pid = start_on_console(words, console.slave, dir);
        sent.start(line.master); // what the program sends, so that the master never fills
        std::this_thread::sleep_for(std::chrono::milliseconds(START_MS));
    }
    void end()
    {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        screen.end();
        sent.end();
        close(line.master);
        close(console.master);
    }
};

double share(figures f)
{
    return f.cpu / f.wall;
}

// The programs' pids and lines; picocom's only when it runs.
std::vector<pid_t> pids_of(session *vek, session *peer)
{
    return peer ? std::vector<pid_t>{vek->pid, peer->pid} : std::vector<pid_t>{vek->pid};
}

std::vector<int> lines_of(session *vek, session *peer)
{
    return peer ? std::vector<int>{vek->line.master, peer->line.master}
                : std::vector<int>{vek->line.master};
}

// Both in 1 ms and in 10 ms pieces at once.
void run_pieces(session *vek, session *peer, double *vek_ms1, double *vek_ms10, double *peer_ms1,
                double *peer_ms10)
{
    for (int step : {1, 10}) {
        std::vector<figures> f = paced_together(pids_of(vek, peer), lines_of(vek, peer),
                                                LINE_BYTES_PER_SECOND, option_seconds, step);
        *(step == 1 ? vek_ms1 : vek_ms10) = share(f[0]);
        if (peer)
            *(step == 1 ? peer_ms1 : peer_ms10) = share(f[1]);
    }
}

// The switching flood: vek's board sends the text on streams 0 and 5 in turn,
// picocom's the text alone. Per MB of text.
void flood_switching(session *vek, drain *window, session *peer, results *v, results *p)
{
    std::string text = lines(64 * 1024);
    std::string board = switching(text, SWITCH_RUN, {0, 5});
    long long console_share = 0, window_share = 0;
    for (size_t at = 0, i = 0; at < text.size(); at += SWITCH_RUN, i++)
        (i % 2 == 0 ? console_share : window_share) += std::min(SWITCH_RUN, text.size() - at);
    int blocks = (int)(option_megabytes * MEGABYTE / text.size());
    double megabytes = (double)blocks * text.size() / MEGABYTE;
    figures f = flood_blocks(vek->pid, vek->line.master, board, blocks, {&vek->screen, window},
                             {console_share, window_share});
    v->switching = f.cpu / megabytes;
    v->switching_wall = f.wall / megabytes;
    if (peer) {
        f = flood_blocks(peer->pid, peer->line.master, text, blocks, {&peer->screen},
                         {(long long)text.size()});
        p->switching = f.cpu / megabytes;
        p->switching_wall = f.wall / megabytes;
    }
}

void measure(const std::string &vek_path, const std::string &picocom, results *v, results *p)
{
    std::string root = make_vek_root(vek_path);
    session vek, other, *peer = picocom.empty() ? nullptr : &other;
    vek.start({root + "/bin/vek", "-port", vek.line.slave, "-gdb_inhibit"}, root);
    if (peer)
        peer->start({picocom, "-q", "-r", "-l", "-b", "256000", peer->line.slave}, "/");
    std::vector<figures> f = idle_together(pids_of(&vek, peer), option_idle);
    v->idle = f[0].cpu;
    if (peer)
        p->idle = f[1].cpu;

    write_all(vek.line.master, std::string("\xfe\x00", 2)); // board stream 0
    run_pieces(&vek, peer, &v->ms1, &v->ms10, &p->ms1, &p->ms10);
    v->flood = flood(vek.pid, vek.line.master, option_megabytes, &vek.screen).cpu / option_megabytes;
    if (peer)
        p->flood = flood(peer->pid, peer->line.master, option_megabytes, &peer->screen).cpu /
                   option_megabytes;

    drain window;
    int client = open_window(root, vek.line.master);
    window.start(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run_pieces(&vek, peer, &v->window_ms1, &v->window_ms10, &p->window_ms1, &p->window_ms10);
    flood_switching(&vek, &window, peer, v, p);
    vek.end();
    window.end();
    close(client);

    // Nobody answers the start-up queries: the first stays outstanding, resent.
    session asking;
    asking.start({root + "/bin/vek", "-port", asking.line.slave}, root);
    if (!asking.sent.wait_for(1, 5))
        fprintf(stderr, "vek sent no request to the board\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(START_MS)); // its start-up done
    f = idle_together(pids_of(&asking, peer), option_idle);
    v->idle_request = f[0].cpu;
    if (peer)
        p->idle_request = f[1].cpu;
    asking.end();
    if (peer)
        peer->end();
    remove_root(root);
}

void row(const char *what, const char *unit, double scale, double vek, double peer)
{
    printf("%-34s %9.4f %9.4f", what, vek * scale, peer * scale);
    if (std::isnan(peer) || peer <= 0)
        printf("         - %s\n", unit);
    else
        printf(" %9.2f %s\n", vek / peer, unit);
}

} // namespace

int main(int argc, char **argv)
{
    if (!parse_args(options, argv + 1).empty()) {
        usage(options, argv, "");
        return 1;
    }
    std::string vek = vek_to_measure(option_vek, argv[0]);
    signal(SIGPIPE, SIG_IGN);

    printf("vek %s\n", vek.c_str());
    std::string picocom = option_picocom;
    if (access(picocom.c_str(), X_OK) == 0) {
        printf("picocom %s, run at the same time on the same input\n", picocom.c_str());
    } else {
        printf("picocom: %s is not installed; vek's figures alone\n", picocom.c_str());
        picocom.clear();
    }
    results v, p;
    measure(vek, picocom, &v, &p);
    printf("%-34s %9s %9s %9s\n", "", "vek", "picocom", "ratio");
    char idle_unit[64];
    snprintf(idle_unit, sizeof idle_unit, "CPU s in %.0f s", option_idle);
    row("idle", idle_unit, 1, v.idle, p.idle);
    row("idle, a request outstanding", idle_unit, 1, v.idle_request, p.idle_request);
    row("console text, flood", "CPU s per MB", 1, v.flood, p.flood);
    row("console text, 1 ms pieces", "% of a core", 100, v.ms1, p.ms1);
    row("console text, 10 ms pieces", "% of a core", 100, v.ms10, p.ms10);
    row("window output, 1 ms pieces", "% of a core", 100, v.window_ms1, p.window_ms1);
    row("window output, 10 ms pieces", "% of a core", 100, v.window_ms10, p.window_ms10);
    row("streams 0 and 5 every 80 bytes", "CPU s per MB", 1, v.switching, p.switching);
    row("  the same, wall time", "s per MB", 1, v.switching_wall, p.switching_wall);
    return 0;
}
