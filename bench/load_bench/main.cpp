// The download rate of "load": vek (this build's installation root) loads a
// program of 64 KiB of text into the RAM of boardsim, paced at 38400 baud, with
// "ramload -nosyms". Between vek's port and the board's sits a relay of this
// program that notes when every byte crossed it, each way, in one of three modes:
//
//   boardsim's pacing  bytes are passed on at once: the line is what boardsim's
//                      own pacing makes of it;
//   exact line         boardsim's pacing is off, and the relay lets bytes through
//                      no sooner than a 38400-baud line carries them (10 bits a
//                      byte, back to back, no slack banked while the line is
//                      idle), each way, handing on what is due each millisecond:
//                      a line that cannot go faster than it can, and a board
//                      that answers at once;
//   uart line          the exact line, but each byte handed on as soon as it is
//                      through, as a UART without a FIFO would: what the 1 ms
//                      pieces of the exact line cost both sides.
//
// Figures: the payload rate of the download (from the first byte of the opening
// "D" request to the last byte of the reply to the closing "D") and of the whole
// command (Enter to prompt), each as a fraction of what the line carries in the
// packet form used: the payload bytes per line byte of the "M" requests and
// their replies, times the line's 3840 bytes a second. "line busy" is the time
// the bytes seen on the line would take on a real one, over the time they took:
// above 100% the line went faster than it can, and the fraction is then given
// again over the time a real line would have taken ("at most").
//
// On the exact and uart lines the turnaround of each write is given too: from the last
// byte of a request to the first of its reply (the board's), and from the last
// byte of a reply to the first of the next request (vek's), in line time, and
// the part of it the program itself took: from when the relay handed it the
// last byte to when the first byte of its answer reached the relay. The rest is
// the line's own: the 1 ms pieces, and the first byte's time on the wire.
//
//   load_bench [-board PATH] [-vek PATH] [-kib N] [-mode pace|exact|uart|both|all]
// ("both" is pace and exact, "all" the three)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "../bench_board.h"
#include "../bench_support.h"
#include "aout_format.h"
#include "byteorder.h"
#include "options.h"

namespace {

constexpr int LINE_BAUD = 38400;
constexpr double BYTE_SECONDS = 10.0 / LINE_BAUD;
constexpr uint32_t LOAD_ADDRESS = 0x120000;

std::string option_board, option_vek, option_mode = "both";
int32_t option_kib = 64;

const option_row options[] = {
    {"board", "s", &option_board, "boardsim to run (default: beside this build's root)"},
    {"vek", "s", &option_vek, "vek to run (default: this build's root)"},
    {"kib", "i", &option_kib, "Text of the program in KiB"},
    {"mode", "s", &option_mode, "pace, exact, uart, both (pace and exact) or all"},
    {nullptr, nullptr, nullptr, nullptr},
};

void fail(const char *what)
{
    perror(what);
    exit(1);
}

// --- The program ---

// An a.out executable of text only, linked at LOAD_ADDRESS.
std::string write_program(const std::string &dir, uint32_t text_size)
{
    std::vector<unsigned char> file(AOUT_HEADER_SIZE + text_size + 4);
    aout_encode_header({AOUT_MAGIC, (int32_t)text_size, 0, 0, 0, LOAD_ADDRESS, 0, 0}, file.data());
    for (uint32_t i = 0; i < text_size; i++)
        file[AOUT_HEADER_SIZE + i] = (unsigned char)(i * 7 + 3);
    put_u32_be(&file[file.size() - 4], 4); // an empty string table
    std::string path = dir + "/big";
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(file.data(), 1, file.size(), f) != file.size() || fclose(f) != 0)
        fail(path.c_str());
    return path;
}

// --- Pseudo-terminals ---

void make_raw(int fd, speed_t speed)
{
    termios t;
    if (tcgetattr(fd, &t) != 0)
        fail("tcgetattr");
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        fail("tcsetattr");
}

// --- The relay and its account of the line ---

struct frame {
    std::string text; // "$" through the checksum
    size_t bytes;     // on the line, the stream selection before it included
    double first, last; // line time: when the first and the last byte were through
    double came, handed; // when the first byte reached the relay, the last left it
};

struct direction {
    int from, to;
    std::deque<std::pair<unsigned char, double>> waiting; // byte, when it came
    double line_free = 0;                                 // exact line: next byte's time
    std::string assembling;
    size_t pending_bytes = 0;
    double first = -1, came = -1;
    int after_hash = -1;
    std::vector<frame> frames;
    size_t total = 0;
};

enum line_kind { LINE_PACED, LINE_EXACT, LINE_UART };

// The relay thread owns the directions until it is joined.
std::atomic<bool> relay_stop{false};

// Takes one byte that reached the far end at time (line time); it came to the
// relay at came and left it at handed.
void account_byte(direction &d, unsigned char byte, double time, double came, double handed)
{
    d.total++;
    d.pending_bytes++;
    if (d.first < 0) {
        d.first = time;
        d.came = came;
    }
    if (d.after_hash < 0 && byte == '$')
        d.assembling = "$";
    else if (!d.assembling.empty())
        d.assembling += (char)byte;
    if (d.assembling.empty())
        return;
    if (d.after_hash < 0 && byte == '#')
        d.after_hash = 0;
    else if (d.after_hash >= 0 && ++d.after_hash == 2) {
        d.frames.push_back({d.assembling, d.pending_bytes, d.first, time, d.came, handed});
        d.assembling.clear();
        d.pending_bytes = 0;
        d.first = d.came = -1;
        d.after_hash = -1;
    }
}

void relay(direction *ways, line_kind line)
{
    bool exact = line != LINE_PACED;
    unsigned char buffer[4096];
    while (!relay_stop) {
        double now = wall_seconds();
        double timeout = 0.05;
        for (int i = 0; i < 2; i++) {
            direction &d = ways[i];
            std::string out;
            while (!d.waiting.empty()) {
                double at = d.waiting.front().second;
                if (exact) {
                    at = std::max(at, d.line_free) + BYTE_SECONDS;
                    if (at > now) {
                        timeout = std::min(timeout, at - now);
                        break;
                    }
                    d.line_free = at;
                }
                out += (char)d.waiting.front().first;
                account_byte(d, d.waiting.front().first, at, d.waiting.front().second, now);
                d.waiting.pop_front();
            }
            for (size_t done = 0; done < out.size();) {
                ssize_t n = write(d.to, out.data() + done, out.size() - done);
                if (n <= 0)
                    fail("relay write");
                done += n;
            }
        }
        pollfd fds[2] = {{ways[0].from, POLLIN, 0}, {ways[1].from, POLLIN, 0}};
        // On the exact line, whole milliseconds: what is due goes in pieces, as a
        // USB serial adapter hands on what came in each 1 ms frame.
        if (line != LINE_UART)
            timeout = std::max(0.001, std::ceil(timeout * 1000) / 1000);
        timespec wait = {(time_t)timeout, (long)((timeout - (time_t)timeout) * 1e9)};
        if (ppoll(fds, 2, &wait, nullptr) < 0)
            continue;
        now = wall_seconds();
        for (int i = 0; i < 2; i++) {
            if (!(fds[i].revents & POLLIN))
                continue;
            ssize_t n = read(ways[i].from, buffer, sizeof buffer);
            for (ssize_t k = 0; k < n; k++)
                ways[i].waiting.emplace_back(buffer[k], now);
        }
    }
}

// --- vek on a console of its own ---

struct vek_process {
    pid_t pid = -1;
    int console = -1;
    std::string shown;
};

vek_process start_vek(const std::string &program, const std::string &port)
{
    vek_process vek;
    pseudo_terminal console = open_pty();
    vek.console = console.master;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, console.slave.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<std::string> words = {program, "-port", port, "-gdb_inhibit"};
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int failed = posix_spawn(&vek.pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed)
        fail(program.c_str());
    return vek;
}

// Reads vek's console until it shows the prompt again; false when vek ended.
bool wait_for_prompt(vek_process &vek)
{
    size_t from = vek.shown.size();
    char buffer[4096];
    for (;;) {
        size_t at = vek.shown.find("vek> ", from);
        if (at != std::string::npos) {
            vek.shown.erase(0, at + 5);
            return true;
        }
        ssize_t n = read(vek.console, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        vek.shown.append(buffer, n);
    }
}

void stop_vek(vek_process &vek)
{
    kill(vek.pid, SIGTERM);
    waitpid(vek.pid, nullptr, 0);
    close(vek.console);
}

// --- Figures ---

std::string body_of(const frame &f)
{
    size_t colon = f.text.find(':'), hash = f.text.rfind('#');
    return colon == std::string::npos ? "" : f.text.substr(colon + 1, hash - colon - 1);
}

std::string seq_of(const frame &f)
{
    return f.text.substr(2, f.text.find(',') - 2);
}

struct figures {
    double payload = 0, m_line_bytes = 0, window_bytes = 0, start = 0, end = 0;
    int writes = 0;
    // Between a request's last byte and its reply's first, and between a reply's
    // last byte and the next request's first, summed over the writes: in line
    // time, and the programs' own part (relay to relay).
    double board_turns = 0, host_turns = 0, board_own = 0, host_own = 0;
};

figures analyse(const std::vector<frame> &host, const std::vector<frame> &board)
{
    figures fig;
    size_t open = host.size(), close = host.size();
    for (size_t i = 0; i < host.size(); i++) {
        std::string body = body_of(host[i]);
        if (open == host.size() && body.size() > 1 && body[0] == 'D')
            open = i;
        if (body == "D")
            close = i;
    }
    if (open == host.size() || close == host.size()) {
        fprintf(stderr, "no download seen on the line\n");
        exit(1);
    }
    fig.start = host[open].first;
    auto reply_to = [&](const frame &request) -> const frame * {
        for (const frame &r : board)
            if (r.first >= request.last && seq_of(r) == seq_of(request))
                return &r;
        return nullptr;
    };
    const frame *closed = reply_to(host[close]);
    if (closed == nullptr) {
        fprintf(stderr, "the closing \"D\" was not answered\n");
        exit(1);
    }
    fig.end = closed->last;
    for (size_t i = open; i <= close; i++) {
        std::string body = body_of(host[i]);
        const frame *reply = reply_to(host[i]);
        if (body[0] == 'M') {
            fig.payload += strtoul(body.c_str() + body.find(',') + 1, nullptr, 16);
            fig.m_line_bytes += host[i].bytes + (reply ? reply->bytes : 0);
            fig.writes++;
            if (reply != nullptr) {
                fig.board_turns += reply->first - host[i].last;
                fig.board_own += reply->came - host[i].handed;
                if (i + 1 < host.size()) {
                    fig.host_turns += host[i + 1].first - reply->last;
                    fig.host_own += host[i + 1].came - reply->handed;
                }
            }
        }
    }
    for (const std::vector<frame> *side : {&host, &board})
        for (const frame &f : *side)
            if (f.first >= fig.start && f.last <= fig.end)
                fig.window_bytes += f.bytes;
    return fig;
}

void report(const char *label, double payload, double m_line_bytes, double line_bytes,
            double seconds)
{
    double capacity = LINE_BAUD / 10.0 * payload / m_line_bytes;
    double rate = payload / seconds, busy = line_bytes * BYTE_SECONDS / seconds;
    printf("  %-22s %7.2f s  %6.0f bytes/s  %5.1f%% of the %4.0f bytes/s the line carries"
           "  (line busy %5.1f%%",
           label, seconds, rate, 100.0 * rate / capacity, capacity, 100.0 * busy);
    if (busy > 1)
        printf(": at most %5.1f%%", 100.0 * rate / capacity / busy);
    printf(")\n");
}

const char *line_title(line_kind line)
{
    switch (line) {
    case LINE_PACED:
        return "boardsim's pacing at 38400 baud";
    case LINE_EXACT:
        return "exact 38400-baud line";
    default:
        return "uart 38400-baud line";
    }
}

void bench(const std::string &board_program, const std::string &vek_program,
           const std::string &program_path, line_kind line)
{
    bool exact = line != LINE_PACED;
    board_process board = start_board(board_program);
    control_command(board, exact ? "pace off" : "pace on");
    int board_line = open(board.port_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (board_line < 0)
        fail(board.port_path.c_str());
    make_raw(board_line, B38400);
    pseudo_terminal vek_line = open_pty();
    // Held open, so that the master does not hang up before vek opens its port.
    int vek_port = open(vek_line.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (vek_port < 0)
        fail(vek_line.slave.c_str());
    direction ways[2];
    ways[0].from = vek_line.master; // vek to the board
    ways[0].to = board_line;
    ways[1].from = board_line; // the board to vek
    ways[1].to = vek_line.master;
    relay_stop = false;
    std::thread relaying(relay, ways, line);

    vek_process vek = start_vek(vek_program, vek_line.slave);
    if (!wait_for_prompt(vek)) {
        fprintf(stderr, "vek gave no prompt\n");
        exit(1);
    }
    std::string command = "ramload -nosyms " + program_path + "\r";
    double entered = wall_seconds();
    if (write(vek.console, command.data(), command.size()) != (ssize_t)command.size())
        fail("console");
    if (!wait_for_prompt(vek)) {
        fprintf(stderr, "vek ended during the load\n");
        exit(1);
    }
    double prompted = wall_seconds();
    relay_stop = true;
    relaying.join();
    stop_vek(vek);
    std::string map = control_command(board, "map");
    stop_board(board);
    close(board_line);
    close(vek_line.master);
    close(vek_port);
    if (map.find(":8:2:big:") == std::string::npos) {
        fprintf(stderr, "the program is not in the board's map:\n%s", map.c_str());
        exit(1);
    }

    figures fig = analyse(ways[0].frames, ways[1].frames);
    printf("%s: %.0f payload bytes in %zu \"M\" requests, %.0f line bytes with their replies\n",
           line_title(line), fig.payload,
           (size_t)fig.writes, fig.m_line_bytes);
    report("download (D to D)", fig.payload, fig.m_line_bytes, fig.window_bytes,
           fig.end - fig.start);
    // With boardsim's pacing a request waits in the pseudo-terminal for the board,
    // unseen by the relay.
    if (exact) {
        printf("  %-22s board %.1f ms, vek %.1f ms (a byte takes %.2f ms)\n",
               "turnaround per write", 1000 * fig.board_turns / fig.writes,
               1000 * fig.host_turns / fig.writes, 1000 * BYTE_SECONDS);
        printf("  %-22s board %.2f ms, vek %.2f ms\n", "  the program's own",
               1000 * fig.board_own / fig.writes, 1000 * fig.host_own / fig.writes);
    }
    report("whole command", fig.payload, fig.m_line_bytes,
           (double)(ways[0].total + ways[1].total), prompted - entered);
}

std::string default_vek_path()
{
    std::string board = default_board_path();
    return board.substr(0, board.rfind('/')) + "/vek";
}

} // namespace

int main(int argc, char **argv)
{
    if (!parse_args(options, argv + 1).empty() ||
        (option_mode != "pace" && option_mode != "exact" && option_mode != "uart" &&
         option_mode != "both" && option_mode != "all")) {
        usage(options, argv, "");
        return 1;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    char pattern[] = "/tmp/load-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        fail("mkdtemp");
    std::string dir = pattern;
    std::string program = write_program(dir, (uint32_t)option_kib * 1024);
    std::string board_program = option_board.empty() ? default_board_path() : option_board;
    std::string vek_program = option_vek.empty() ? default_vek_path() : option_vek;
    printf("ramload -nosyms of %d KiB of text\n", option_kib);
    bool all = option_mode == "all", both = option_mode == "both";
    if (all || both || option_mode == "pace")
        bench(board_program, vek_program, program, LINE_PACED);
    if (all || both || option_mode == "exact")
        bench(board_program, vek_program, program, LINE_EXACT);
    if (all || option_mode == "uart")
        bench(board_program, vek_program, program, LINE_UART);
    unlink(program.c_str());
    rmdir(dir.c_str());
    return 0;
}
