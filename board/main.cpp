// boardsim: the simulated 68332 board. It opens a pseudo-terminal, prints the path
// of its slave side (or writes it to the -path_file), and plays the board kernel
// on it until it is stopped (SIGINT, SIGTERM, SIGHUP, or "quit" on the control
// channel).
// "boardsim -tell <socket> <command>" instead sends one control command to a
// board that runs, prints its answer and ends (status 0 for "ok", else 1).
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "board.h"
#include "builtins.h"
#include "control.h"
#include "control_client.h"
#include "event_loop.h"
#include "map_file.h"
#include "options.h"
#include "pty_port.h"
#include "serial_line.h"

static std::string kernel_name = "simkernel", map_path, path_file, control_path, tell_path;
static int pacing = 0, print_functions = 0, print_map = 0, help = 0;

static const option_row options[] = {
    {"kernel", "s", &kernel_name, "Kernel name that \"wkn\" answers (default simkernel)"},
    {"map", "s", &map_path, "Memory map file (default: the built-in map)"},
    {"path_file", "s", &path_file, "Write the port's path to this file, not to standard output"},
    {"control", "s", &control_path, "Unix-domain socket of the control channel"},
    {"tell", "s", &tell_path, "Send the command after the options to the board on this socket"},
    {"pace", "b", &pacing, "Move bytes no faster than the host's line speed"},
    {"functions", "b", &print_functions, "Print the function table and exit"},
    {"print_map", "b", &print_map, "Print the built-in memory map file and exit"},
    {"help", "b", &help, "Print this help and the control channel's commands"},
    {nullptr, nullptr, nullptr, nullptr},
};

static void print_help(char **argv)
{
    usage(options, argv, "[-tell <socket> <command>]");
    fprintf(stderr, "\nControl channel commands (one a line, answered by data lines and "
                    "\"ok\" or \"error: <why>\"):\n%s",
            control_help_text());
}

// Written whole under another name first, so a reader never sees half a path.
static bool write_path_file(const std::string &path)
{
    std::string temporary = path_file + ".tmp";
    FILE *file = fopen(temporary.c_str(), "w");
    bool written = file && fprintf(file, "%s\n", path.c_str()) > 0;
    if (file && fclose(file) != 0)
        written = false;
    return written && rename(temporary.c_str(), path_file.c_str()) == 0;
}

// The answer's data lines on standard output, an error line on standard error.
static int tell(const std::vector<char *> &words)
{
    std::string line;
    for (const char *word : words)
        line += (line.empty() ? "" : " ") + std::string(word);
    if (line.empty()) {
        fprintf(stderr, "boardsim: -tell wants a command after the options, e.g. "
                        "boardsim -tell %s send 5 'hello\\r\\n'\n",
                tell_path.c_str());
        return 1;
    }
    std::string answer;
    std::string why = control_tell(tell_path, line, &answer);
    if (!why.empty()) {
        fprintf(stderr, "boardsim: %s\n", why.c_str());
        return 1;
    }
    bool ok = control_answer_ok(answer);
    size_t last = answer.rfind('\n', answer.size() - 2);
    last = last == std::string::npos ? 0 : last + 1;
    fputs(answer.substr(0, last).c_str(), stdout);
    if (!ok)
        fputs(answer.substr(last).c_str(), stderr);
    return ok ? 0 : 1;
}

int main(int argc, char **argv)
{
    std::vector<char *> words = parse_args(options, argv + 1);
    if (!tell_path.empty())
        return tell(words);
    if (!words.empty()) {
        print_help(argv);
        return 1;
    }
    if (help) {
        print_help(argv);
        return 0;
    }
    if (print_functions || print_map) {
        fputs(print_functions ? builtin_table_text().c_str() : mapfile_default_text(), stdout);
        return 0;
    }
    board_settings settings;
    settings.kernel_name = kernel_name;
    settings.map_path = map_path;
    std::string why = board_start(settings);
    pty_port port;
    if (why.empty())
        why = pty_open(&port);
    if (why.empty() && !control_path.empty())
        why = control_open(control_path);
    if (why.empty() && !path_file.empty() && !write_path_file(port.path))
        why = path_file + ": cannot be written";
    if (!why.empty()) {
        fprintf(stderr, "boardsim: %s\n", why.c_str());
        return 1;
    }
    control_set_port_path(port.path);
    line_open(port.master);
    line_set_receiver(board_receive);
    line_set_pacing(pacing);
    if (path_file.empty()) {
        printf("%s\n", port.path.c_str());
        fflush(stdout);
    }
    loop_run();
    control_close();
    line_close();
    pty_close(&port);
    if (!path_file.empty())
        unlink(path_file.c_str());
    return 0;
}
