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
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../bench_support.h"

namespace {

constexpr double MEGABYTE = 1 << 20;
constexpr double LINE_BYTES_PER_SECOND = 256000 / 10.0; // 8N1: ten bit times a byte
using clock_type = std::chrono::steady_clock;

[[noreturn]] void die(const char *what)
{
    perror(what);
    exit(1);
}

// Seconds on a CPU of every thread of the process so far.
double cpu_seconds(pid_t pid)
{
    double total = 0;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return 0;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        double ns = 0;
        if (in >> ns)
            total += ns / 1e9;
    }
    closedir(dir);
    return total;
}

void write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            die("write");
        if (n > 0)
            done += n;
    }
}

// Counts what arrives on a descriptor, on its own thread.
struct drain {
    std::atomic<long long> count{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    void start(int fd)
    {
        thread = std::thread([this, fd] {
            char block[65536];
            while (!stop) {
                pollfd wait{fd, POLLIN, 0};
                if (poll(&wait, 1, 100) <= 0)
                    continue;
                ssize_t n = read(fd, block, sizeof block);
                if (n <= 0)
                    break;
                count += n;
            }
        });
    }
    bool wait_for(long long total, double seconds)
    {
        auto deadline = clock_type::now() + std::chrono::duration<double>(seconds);
        while (count < total && clock_type::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return count >= total;
    }
    void end()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A root of the benchmark's own: its start helper only writes its words down, so
// that the benchmark can be the window's client.
std::string make_root(const std::string &vek)
{
    char pattern[] = "/tmp/vek-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        die("mkdtemp");
    std::string root = pattern;
    mkdir((root + "/bin").c_str(), 0755);
    std::string source_root = vek.substr(0, vek.rfind('/'));
    source_root = source_root.substr(0, source_root.rfind('/'));
    std::ofstream(root + "/vek.cfg") << file_text(source_root + "/vek.cfg");
    if (symlink(vek.c_str(), (root + "/bin/vek").c_str()) != 0)
        die("symlink");
    std::ofstream(root + "/bin/start") << "#!/bin/sh\necho \"$@\" >> " << root << "/start.log\n";
    chmod((root + "/bin/start").c_str(), 0755);
    return root;
}

pid_t start_vek(const std::string &root, const std::string &console, const std::string &port)
{
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        setsid();
        int fd = open(console.c_str(), O_RDWR);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir(root.c_str()) != 0)
            _exit(126);
        std::string vek = root + "/bin/vek";
        execl(vek.c_str(), vek.c_str(), "-port", port.c_str(), "-gdb_inhibit", (char *)nullptr);
        _exit(127);
    }
    return pid;
}

// Lines of 79 characters and a line end, as a board program's text would come.
std::string lines(size_t bytes)
{
    std::string text;
    while (text.size() < bytes) {
        for (int i = 0; i < 79; i++)
            text += (char)('!' + (text.size() + i) % 90);
        text += '\n';
    }
    return text;
}

struct figures {
    double cpu;
    double wall;
};

// Floods megabytes of text on a board stream; waits until the viewer has all of it.
figures flood(pid_t vek, int board, int stream, double megabytes, drain *viewer, bool crlf)
{
    std::string block = lines(64 * 1024);
    long long newlines = 64 * 1024 / 80;
    int blocks = (int)(megabytes * MEGABYTE / block.size());
    long long expected = viewer->count + (long long)blocks * (block.size() + (crlf ? newlines : 0));
    write_all(board, std::string("\xfe") + (char)stream);
    double cpu = cpu_seconds(vek);
    auto wall = clock_type::now();
    for (int i = 0; i < blocks; i++)
        write_all(board, block);
    if (!viewer->wait_for(expected, 120))
        fprintf(stderr, "the viewer got %lld of %lld bytes\n", viewer->count.load(), expected);
    return {cpu_seconds(vek) - cpu,
            std::chrono::duration<double>(clock_type::now() - wall).count()};
}

// Text on a board stream at the line's own speed, a piece every step_ms.
figures paced(pid_t vek, int board, int stream, double seconds, int step_ms)
{
    write_all(board, std::string("\xfe") + (char)stream);
    std::string text = lines((size_t)(LINE_BYTES_PER_SECOND * seconds) + 80);
    size_t step = (size_t)(LINE_BYTES_PER_SECOND * step_ms / 1000);
    double cpu = cpu_seconds(vek);
    auto start = clock_type::now();
    for (size_t done = 0; done + step <= text.size(); done += step) {
        write_all(board, text.substr(done, step));
        std::this_thread::sleep_until(start +
                                      std::chrono::milliseconds(step_ms * (done / step + 1)));
    }
    return {cpu_seconds(vek) - cpu,
            std::chrono::duration<double>(clock_type::now() - start).count()};
}

figures idle(pid_t vek, double seconds)
{
    double cpu = cpu_seconds(vek);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return {cpu_seconds(vek) - cpu, seconds};
}

int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        die("connect");
    return fd;
}

// Output on stream 5 makes vek start the window's client; the benchmark is it.
int open_window(const std::string &root, int board)
{
    write_all(board, "\xfe\x05window\n");
    std::string log = root + "/start.log";
    for (int i = 0; i < 5000 && file_text(log).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string words = file_text(log); // "telwin <port>@localhost"
    size_t blank = words.find(' ');
    if (blank == std::string::npos) {
        fprintf(stderr, "vek did not start the window client\n");
        exit(1);
    }
    return connect_to(atoi(words.c_str() + blank + 1));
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
    std::string self = argv[0];
    std::string vek = argc > 4 ? argv[4]
                               : self.substr(0, self.rfind('/')) + "/../root/bin/vek";
    char *real = realpath(vek.c_str(), nullptr);
    if (real == nullptr)
        die(vek.c_str());
    vek = real;
    free(real);
    signal(SIGPIPE, SIG_IGN);

    std::string root = make_root(vek);
    pseudo_terminal line_pty = open_pty(), console_pty = open_pty();
    int board = line_pty.master, console = console_pty.master;
    drain screen, window;
    screen.start(console);
    pid_t pid = start_vek(root, console_pty.slave, line_pty.slave);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    drain line; // what vek sends to the board (nothing here), so the master never fills
    line.start(board);

    printf("vek %s\n", vek.c_str());
    report_share("idle, waiting for input", idle(pid, seconds));
    report("console text (stream 0), flood", flood(pid, board, 0, megabytes, &screen, true),
           megabytes);
    printf("paced runs: a piece of %d bytes every %d ms\n",
           (int)(LINE_BYTES_PER_SECOND * step_ms / 1000), step_ms);
    report_share("console text at 256000 baud", paced(pid, board, 0, seconds, step_ms));

    int client = open_window(root, board);
    window.start(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    report("window output (stream 5), flood", flood(pid, board, 5, megabytes, &window, false),
           megabytes);
    report_share("window output at 256000 baud", paced(pid, board, 5, seconds, step_ms));

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    screen.end();
    window.end();
    line.end();
    close(client);
    if (system(("rm -rf '" + root + "'").c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", root.c_str());
    return 0;
}
