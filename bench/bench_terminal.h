// A terminal program under measurement, for the benchmark programs that play its
// board and its user: the benchmark holds the masters of two pseudo-terminals,
// the program's serial line and its console, writes board text into the line's
// and drains the console's, and reads the program's CPU time from /proc (every
// thread of it, reader threads included).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using bench_clock = std::chrono::steady_clock;
constexpr double MEGABYTE = 1 << 20;

[[noreturn]] inline void die(const char *what)
{
    perror(what);
    exit(1);
}

// Seconds on a CPU of every thread of the process so far.
inline double cpu_seconds(pid_t pid)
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

inline void write_all(int fd, const std::string &bytes)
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

// Counts what arrives on a descriptor, on its own thread. Carriage returns are not
// counted, so that a terminal that turns line ends into CR LF and one that does
// not deliver the same count.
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
                long long kept = 0;
                for (ssize_t i = 0; i < n; i++)
                    kept += block[i] != '\r';
                count += kept;
            }
        });
    }
    bool wait_for(long long total, double seconds)
    {
        auto deadline = bench_clock::now() + std::chrono::duration<double>(seconds);
        while (count < total && bench_clock::now() < deadline)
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

inline std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real path of the vek to measure: the one given, else the installation
// root's beside the benchmark's build folder. Exits when there is none.
inline std::string vek_to_measure(const std::string &given, const std::string &self)
{
    std::string vek = !given.empty() ? given : self.substr(0, self.rfind('/')) + "/../root/bin/vek";
    char *real = realpath(vek.c_str(), nullptr);
    if (real == nullptr)
        die(vek.c_str());
    vek = real;
    free(real);
    return vek;
}

// A root of the benchmark's own for vek (its configuration copied from vek's
// installation root): its start helper only writes its words down, so that the
// benchmark can be a window's client.
inline std::string make_vek_root(const std::string &vek)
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

inline void remove_root(const std::string &root)
{
    if (system(("rm -rf '" + root + "'").c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", root.c_str());
}

// Runs words[0] (a path, or a name looked up on PATH) in a session of its own with
// the console pseudo-terminal as its terminal, in directory dir.
inline pid_t start_on_console(const std::vector<std::string> &words, const std::string &console,
                              const std::string &dir)
{
    std::vector<char *> argv;
    for (const std::string &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        setsid();
        int fd = open(console.c_str(), O_RDWR);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Lines of 79 characters and a line end, as a board program's text would come.
inline std::string lines(size_t bytes)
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

// Writes the block into the line as fast as it is taken, blocks times; waits
// until each viewer has got its share of every block (shares[i] bytes).
inline figures flood_blocks(pid_t pid, int line, const std::string &block, int blocks,
                            const std::vector<drain *> &viewers,
                            const std::vector<long long> &shares)
{
    std::vector<long long> expected;
    for (size_t i = 0; i < viewers.size(); i++)
        expected.push_back(viewers[i]->count + blocks * shares[i]);
    double cpu = cpu_seconds(pid);
    auto wall = bench_clock::now();
    for (int i = 0; i < blocks; i++)
        write_all(line, block);
    for (size_t i = 0; i < viewers.size(); i++)
        if (!viewers[i]->wait_for(expected[i], 120))
            fprintf(stderr, "a viewer got %lld of %lld bytes\n", viewers[i]->count.load(),
                    expected[i]);
    return {cpu_seconds(pid) - cpu,
            std::chrono::duration<double>(bench_clock::now() - wall).count()};
}

// Floods megabytes of text into the line; waits until the viewer has all of it.
inline figures flood(pid_t pid, int line, double megabytes, drain *viewer)
{
    std::string block = lines(64 * 1024);
    int blocks = (int)(megabytes * MEGABYTE / block.size());
    return flood_blocks(pid, line, block, blocks, {viewer}, {(long long)block.size()});
}

// The text of lines(bytes) cut into runs of run bytes for the board streams given,
// one after the other, each run preceded by its stream's selection.
inline std::string switching(const std::string &text, size_t run, const std::vector<int> &streams)
{
    std::string out;
    for (size_t at = 0, i = 0; at < text.size(); at += run, i++) {
        out += '\xfe';
        out += (char)streams[i % streams.size()];
        out += text.substr(at, run);
    }
    return out;
}

// Text into each line at bytes_per_second, a piece every step_ms, the same piece
// to every line at once, so that the programs are measured in the same moments.
inline std::vector<figures> paced_together(const std::vector<pid_t> &pids,
                                           const std::vector<int> &lines_to, double bytes_per_second,
                                           double seconds, int step_ms)
{
    std::string text = lines((size_t)(bytes_per_second * seconds) + 80);
    size_t step = (size_t)(bytes_per_second * step_ms / 1000);
    std::vector<double> cpu;
    for (pid_t pid : pids)
        cpu.push_back(cpu_seconds(pid));
    auto start = bench_clock::now();
    for (size_t done = 0; done + step <= text.size(); done += step) {
        for (int line : lines_to)
            write_all(line, text.substr(done, step));
        std::this_thread::sleep_until(start +
                                      std::chrono::milliseconds(step_ms * (done / step + 1)));
    }
    double wall = std::chrono::duration<double>(bench_clock::now() - start).count();
    std::vector<figures> out;
    for (size_t i = 0; i < pids.size(); i++)
        out.push_back({cpu_seconds(pids[i]) - cpu[i], wall});
    return out;
}

inline figures paced(pid_t pid, int line, double bytes_per_second, double seconds, int step_ms)
{
    return paced_together({pid}, {line}, bytes_per_second, seconds, step_ms)[0];
}

inline std::vector<figures> idle_together(const std::vector<pid_t> &pids, double seconds)
{
    std::vector<double> cpu;
    for (pid_t pid : pids)
        cpu.push_back(cpu_seconds(pid));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::vector<figures> out;
    for (size_t i = 0; i < pids.size(); i++)
        out.push_back({cpu_seconds(pids[i]) - cpu[i], seconds});
    return out;
}

inline figures idle(pid_t pid, double seconds)
{
    return idle_together({pid}, seconds)[0];
}

inline int connect_to(int port)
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

// Output on stream 5 makes vek (started in a root of make_vek_root) start the
// window's client; the benchmark is it. The client's socket.
inline int open_window(const std::string &root, int board)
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
