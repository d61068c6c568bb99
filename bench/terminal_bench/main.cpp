// vek beside a plain serial terminal (picocom, when it is installed) on the same
// input: the board's text written into the program's serial line, a
// pseudo-terminal, and its console drained as fast as it comes.
//
//   idle                  nothing arrives: CPU seconds in the idle time
//   idle, request out     vek with its start-up queries sent and never answered,
//                         so that a request stays outstanding (picocom has none:
//                         its plain idle figure stands beside it)
//   flood                 text as fast as the program takes it: CPU s per MB
//   1 ms / 10 ms pieces   256000 baud arriving as a piece every 1 ms (~25 bytes,
//                         as USB serial adapters deliver it) or every 10 ms
//                         (~256 bytes): share of a core
//   window output         vek only: the same pieces on board stream 5, sent to a
//                         window client over TCP, beside picocom's console figure
//
// Each row gives vek's figure, picocom's and their ratio. vek runs from the
// installation root beside this program; run it from a build without sanitizers
// (make install builds one in build-release).
//
//   terminal_bench [-seconds S] [-idle S] [-megabytes M] [-vek PATH] [-picocom PATH]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// What one program cost; NAN where it was not measured.
struct results {
    double idle = NAN, idle_request = NAN, flood = NAN, ms1 = NAN, ms10 = NAN;
    double window_ms1 = NAN, window_ms10 = NAN;
};

// A program on a fresh pair of pseudo-terminals, its console and line drained.
struct session {
    pseudo_terminal line, console;
    drain screen, sent;
    pid_t pid = -1;

    void start(const std::vector<std::string> &words, const std::string &dir)
    {
        pid = start_on_console(words, console.slave, dir);
        std::this_thread::sleep_for(std::chrono::milliseconds(START_MS));
        sent.start(line.master); // what the program sends, so that the master never fills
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

session *new_session()
{
    session *s = new session;
    s->line = open_pty();
    s->console = open_pty();
    s->screen.start(s->console.master);
    return s;
}

double share(figures f)
{
    return f.cpu / f.wall;
}

// The runs in pieces and the flood, on text already selected onto its stream.
void run_text(session *s, drain *viewer, double *ms1, double *ms10, double *flood_per_mb)
{
    *ms1 = share(paced(s->pid, s->line.master, LINE_BYTES_PER_SECOND, option_seconds, 1));
    *ms10 = share(paced(s->pid, s->line.master, LINE_BYTES_PER_SECOND, option_seconds, 10));
    if (flood_per_mb != nullptr)
        *flood_per_mb =
            flood(s->pid, s->line.master, option_megabytes, viewer).cpu / option_megabytes;
}

results measure_vek(const std::string &vek)
{
    results r;
    std::string root = make_vek_root(vek);
    session *s = new_session();
    s->start({root + "/bin/vek", "-port", s->line.slave, "-gdb_inhibit"}, root);
    r.idle = idle(s->pid, option_idle).cpu;
    write_all(s->line.master, std::string("\xfe\x00", 2)); // board stream 0
    run_text(s, &s->screen, &r.ms1, &r.ms10, &r.flood);
    drain window;
    int client = open_window(root, s->line.master);
    window.start(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run_text(s, &window, &r.window_ms1, &r.window_ms10, nullptr);
    s->end();
    window.end();
    close(client);
    delete s;

    // Nobody answers the start-up queries: the first stays outstanding, resent.
    s = new_session();
    s->start({root + "/bin/vek", "-port", s->line.slave}, root);
    if (!s->sent.wait_for(1, 5))
        fprintf(stderr, "vek sent no request to the board\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(START_MS)); // its start-up done
    r.idle_request = idle(s->pid, option_idle).cpu;
    s->end();
    delete s;
    remove_root(root);
    return r;
}

results measure_picocom(const std::string &picocom)
{
    results r;
    session *s = new_session();
    s->start({picocom, "-q", "-r", "-l", "-b", "256000", s->line.slave}, "/");
    r.idle = idle(s->pid, option_idle).cpu;
    run_text(s, &s->screen, &r.ms1, &r.ms10, &r.flood);
    s->end();
    delete s;
    return r;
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
    std::string self = argv[0];
    std::string vek = !option_vek.empty() ? option_vek
                                          : self.substr(0, self.rfind('/')) + "/../root/bin/vek";
    char *real = realpath(vek.c_str(), nullptr);
    if (real == nullptr)
        die(vek.c_str());
    vek = real;
    free(real);
    signal(SIGPIPE, SIG_IGN);

    printf("vek %s\n", vek.c_str());
    results v = measure_vek(vek), p;
    if (access(option_picocom.c_str(), X_OK) == 0) {
        printf("picocom %s\n", option_picocom.c_str());
        p = measure_picocom(option_picocom);
    } else {
        printf("picocom: %s is not installed; vek's figures alone\n", option_picocom.c_str());
    }
    printf("%-34s %9s %9s %9s\n", "", "vek", "picocom", "ratio");
    char idle_unit[64];
    snprintf(idle_unit, sizeof idle_unit, "CPU s in %.0f s", option_idle);
    row("idle", idle_unit, 1, v.idle, p.idle);
    row("idle, a request outstanding", idle_unit, 1, v.idle_request, p.idle);
    row("console text, flood", "CPU s per MB", 1, v.flood, p.flood);
    row("console text, 1 ms pieces", "% of a core", 100, v.ms1, p.ms1);
    row("console text, 10 ms pieces", "% of a core", 100, v.ms10, p.ms10);
    row("window output, 1 ms pieces", "% of a core", 100, v.window_ms1, p.ms1);
    row("window output, 10 ms pieces", "% of a core", 100, v.window_ms10, p.ms10);
    return 0;
}
