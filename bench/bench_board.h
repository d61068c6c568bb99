// The simulated board for the benchmark programs: boardsim started in a
// temporary directory of its own, its port's path and its control channel.
#pragma once

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

inline double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct board_process {
    pid_t pid = -1;
    std::string dir, port_path;
    int control = -1;
};

// The boardsim of this build's installation root.
inline std::string default_board_path()
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string exe(self, n > 0 ? n : 0);
    return exe.substr(0, exe.rfind('/')) + "/../root/bin/boardsim";
}

// One control command; its whole answer, through "ok" or "error: ...".
inline std::string control_command(board_process &board, const std::string &line)
{
    std::string text = line + "\n", reply;
    if (write(board.control, text.data(), text.size()) != (ssize_t)text.size())
        return "error: control channel";
    char c;
    while (read(board.control, &c, 1) == 1) {
        reply += c;
        if (c == '\n' && (reply.size() >= 3 && (reply.compare(reply.size() - 3, 3, "ok\n") == 0 ||
                                                reply.rfind("error: ") != std::string::npos)))
            break;
    }
    return reply;
}

// Ends the benchmark when the board cannot be started.
inline board_process start_board(const std::string &program)
{
    board_process board;
    char pattern[] = "/tmp/boardsim-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        perror("mkdtemp");
        exit(1);
    }
    board.dir = pattern;
    std::string control = board.dir + "/control", path_file = board.dir + "/port";
    std::vector<std::string> words = {program, "-control", control, "-path_file", path_file};
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawn(&board.pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        fprintf(stderr, "cannot start %s\n", program.c_str());
        exit(1);
    }
    for (int i = 0; i < 1000 && access(path_file.c_str(), R_OK) != 0; i++)
        usleep(10000);
    FILE *f = fopen(path_file.c_str(), "r");
    char line[4096] = "";
    if (f == nullptr || fgets(line, sizeof line, f) == nullptr) {
        fprintf(stderr, "boardsim gave no port\n");
        exit(1);
    }
    fclose(f);
    board.port_path = std::string(line, strcspn(line, "\n"));
    board.control = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", control.c_str());
    if (connect(board.control, (sockaddr *)&address, sizeof address) != 0) {
        fprintf(stderr, "no control channel\n");
        exit(1);
    }
    return board;
}

// boardsim removes its socket and path file when it quits; the directory goes.
inline void stop_board(board_process &board)
{
    control_command(board, "quit");
    close(board.control);
    waitpid(board.pid, nullptr, 0);
    if (rmdir(board.dir.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", board.dir.c_str());
}
