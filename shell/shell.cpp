#include "shell.h"

#include <glob.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bm_common.h"
#include "board_protocol.h"
#include "download.h"
#include "errors.h"
#include "iob_wn.h"
#include "ledit.h"
#include "lexer.h"
#include "preprocess.h"
#include "radix.h"
#include "rpc.h"
#include "run_control.h"
#include "runner.h"
#include "strings.h"
#include "term.h"
#include "vek.h"
#include "vek_streams.h"
#include "vekpath.h"

namespace {

constexpr int NUMBERED_WORDS = 10;
constexpr int ANY = -1; // no upper bound on the word count

// One accepted line, split.
struct shell_call {
    io_stream *out;
    const char *line;
    char **words;
    int count;
    int32_t number[NUMBERED_WORDS];
    int pid;
};

// Runs a command; true when the prompt is to come back at once.
typedef bool (*shell_action)(const shell_call &call);

struct shell_command {
    const char *word;
    int min_words;
    int max_words; // ANY: no limit
    shell_action action;
    // It may use what the board answered at start-up: the scratch heap (typed C)
    // or the kernel's name (VEK_KERNEL, the kernel's directory and symbols).
    bool uses_board_answers;
};

void write_cwd(io_stream *out)
{
    char *here = getcwd(nullptr, 0);
    io_printf(out, "Current directory is %s\n", here ? here : "");
    free(here);
    io_flush(out);
}

// Without a port nobody would answer: a command that talks to the board is refused.
bool no_board(const shell_call &call, const char *command)
{
    if (board_port != nullptr)
        return false;
    io_printf(call.out, "No serial port: %s needs the board\n", command);
    return true;
}

// Leaves the prompt to the walk, which talks to the board.
bool where_command_line(const shell_call &call)
{
    if (call.count != 2 || call.number[1] < 1 || call.number[1] > 32) {
        io_puts(call.out, "Usage: where <streamno>\n");
        return true;
    }
    if (no_board(call, "where"))
        return true;
    where_command(call.out, call.number[1]);
    return false;
}

// The program run from the prompt goes on; its report brings the prompt back.
bool cont_action(const shell_call &call)
{
    if (no_board(call, "cont"))
        return true;
    cont_command(-call.pid);
    return false;
}

bool debug_command(const shell_call &call)
{
    shell_set_debug_flag(call.out, call.words[1], call.count == 3 ? call.number[2] : 1);
    return true;
}

bool reset_command(const shell_call &call)
{
    gdb_reset(0);
    return true;
}

bool which_command(const shell_call &call)
{
    std::string path;
    if (cfg_find_in_search_path(call.words[1], &path))
        io_printf(call.out, "Found %s\n", path.c_str());
    else
        io_printf(call.out, "Could not find %s\n", call.words[1]);
    return true;
}

// A directory that cannot be entered is named; the current one is shown either way.
bool cd_command(const shell_call &call)
{
    if (!cfg_change_directory(call.words[1]))
        io_printf(call.out, "Could not change directory to %s: %s\n", call.words[1],
                  strerror(errno));
    write_cwd(call.out);
    return true;
}

// The whole line, its own word included, goes to the configuration.
bool setenv_command(const shell_call &call)
{
    if (call.count < 2)
        io_puts(call.out, "Usage: setenv <name> [<value>]\n");
    else
        cfg_setenv_command(call.out, call.line);
    return true;
}

bool printenv_command(const shell_call &call)
{
    cfg_printenv_command(call.out);
    return true;
}

bool getenv_command(const shell_call &call)
{
    if (call.count < 2)
        io_puts(call.out, "Usage: getenv <name>\n");
    else
        cfg_getenv_command(call.out, call.words[1]);
    return true;
}

// "ls -C" with the words, each expanded as a file pattern (kept as it is when it
// matches nothing); the listing goes straight to standard output.
bool ls_command(const shell_call &call)
{
    std::vector<std::string> command = {"ls", "-C"};
    for (int i = 1; i < call.count; i++) {
        glob_t found;
        if (glob(call.words[i], GLOB_NOCHECK, nullptr, &found) == 0) {
            for (size_t k = 0; k < found.gl_pathc; k++)
                command.push_back(found.gl_pathv[k]);
        } else {
            command.push_back(call.words[i]);
        }
        globfree(&found);
    }
    io_flush(call.out);
    runner_run(command);
    return true;
}

bool pwd_command(const shell_call &call)
{
    write_cwd(call.out);
    return true;
}

// The rate of word 1; it must read whole, be 1 or more (0 would hang a real line
// up) and be a rate the serial port takes (the port would run at another).
// False after saying why.
bool baud_rate(const shell_call &call, const char *command, int32_t *speed)
{
    if (call.count < 2) {
        io_printf(call.out, "%s requires baud rate argument\n", command);
        return false;
    }
    if (!parse_int_radix_whole(call.words[1], 't', speed) || *speed < 1) {
        io_printf(call.out, "%s needs a baud rate of 1 or more, not \"%s\"\n", command,
                  string_shown(call.words[1]).c_str());
        return false;
    }
    if (io_serial_rate(*speed) != *speed) {
        io_printf(call.out, "The serial port does not take %d baud: nothing was changed\n",
                  (int)*speed);
        return false;
    }
    return true;
}

bool hostbaud_command(const shell_call &call)
{
    int32_t speed;
    if (baud_rate(call, "hostbaud", &speed))
        term_set_host_baud(speed);
    io_flush(call.out);
    return true;
}

// The board's shell is told the speed: a streambreak with code 0 (which also
// selects board stream 0 there), then "\rbaud <rate>\r". The terminal then waits
// for the board's echo of that line, which comes at the old speed, before the
// host takes the new one. A rate that the serial port does not take changes
// nothing, nor is it sent.
bool baud_command(const shell_call &call)
{
    int32_t speed;
    if (!baud_rate(call, "baud", &speed))
        return true;
    if (no_board(call, "baud"))
        return true;
    std::string line = "\rbaud " + std::to_string(speed) + "\r";
    send_streambreak(0);
    raw_keystrokes_to_port(line.data(), (int)line.size());
    streams_flush_port();
    term_wait_for_baud_echo(speed, 2 + (int)line.size());
    return false;
}

bool window_command(const shell_call &call)
{
    if (call.count == 1) {
        open_raw_window();
    } else if (strcmp(call.words[1], "raw") == 0) {
        open_raw_window();
    } else if (call.count > 2) {
        open_stream_window(call.number[1]);
    } else if (call.number[1] >= 1 && call.number[1] <= 31) {
        open_stream_window(call.number[1]);
    } else {
        printf("usage: window <streamno>\n");
        fflush(stdout);
    }
    return true;
}

bool help_command(const shell_call &call)
{
    shell_help(call.out);
    return true;
}

[[noreturn]] bool quit_command(const shell_call &call)
{
    exit(-1);
}

// A line that no command takes is typed C; the line brings the prompt back.
bool c_line(const shell_call &call)
{
    execute_c_line(call.out, call.line);
    return false;
}

// Leaves the prompt to the unload, which talks to the board.
bool unload_action(const shell_call &call)
{
    if (no_board(call, "unload"))
        return true;
    term_set_mode(MODE_BUSY);
    unload_command(call.out, call.words + 1);
    return false;
}

// The loads leave the prompt to the load, which talks to the board.
bool load_action(const shell_call &call, int placement)
{
    if (no_board(call, call.words[0]))
        return true;
    term_set_mode(MODE_BUSY);
    load_command(call.out, call.words + 1, placement, 1, nullptr);
    return false;
}

// The bootstrap dialogues leave the prompt to themselves once they have started.
bool bsload_action(const shell_call &call)
{
    if (no_board(call, call.words[0]))
        return true;
    term_set_mode(MODE_BUSY);
    bsload_command(call.out, call.words + 1);
    return false;
}

bool kernelload_action(const shell_call &call)
{
    if (no_board(call, call.words[0]))
        return true;
    term_set_mode(MODE_BUSY);
    return kernelload_command(call.out, call.words + 1) == 0;
}

// A raw packet body; its reply shows only in the packet traces.
bool gdb_send_action(const shell_call &call)
{
    if (call.count < 2)
        io_puts(call.out, "Usage: gdb_send <packet body>\n");
    else if (!no_board(call, "gdb_send"))
        gdb_send_command(call.words[1]);
    return true;
}

bool ramload_action(const shell_call &call)
{
    return load_action(call, LOAD_RAM);
}

bool romload_action(const shell_call &call)
{
    return load_action(call, LOAD_EEPROM);
}

bool vekc_action(const shell_call &call)
{
    vekc_command(call.out, call.words + 1);
    return true;
}

// "file NAME", or "file -f NAME" to read the symbols without asking the board.
bool file_action(const shell_call &call)
{
    bool force = strcasecmp(call.words[1], "-f") == 0 && call.count >= 3;
    const char *name = force ? call.words[2] : call.words[1];
    if (!force && no_board(call, "file"))
        return true;
    term_set_mode(MODE_BUSY);
    return file_command(call.out, name, force) != 0;
}

bool board_command(const shell_call &call)
{
    if (board_port == nullptr) {
        io_printf(call.out, "No serial port: the board command %s is not sent\n", call.words[0]);
        return true;
    }
    shell_send_board_command(call.out, call.line);
    return false;
}

// The chain, in the order the words are tested.
const shell_command shell_commands[] = {
    {"gdb_send", 1, ANY, gdb_send_action, false},
    {"where", 1, ANY, where_command_line, false},
    {"debug", 2, 3, debug_command, false},
    {"ramload", 1, ANY, ramload_action, true},
    {"loadram", 1, ANY, ramload_action, true},
    {"romload", 1, ANY, romload_action, true},
    {"loadrom", 1, ANY, romload_action, true},
    {"bsload", 1, ANY, bsload_action, false},
    {"loadbs", 1, ANY, bsload_action, false},
    {"kernelload", 1, ANY, kernelload_action, false},
    {"loadkernel", 1, ANY, kernelload_action, false},
    {"load", 1, ANY, romload_action, true},
    {"unload", 1, ANY, unload_action, false},
    {"vekc", 1, ANY, vekc_action, true},
    {"reset", 1, ANY, reset_command, false},
    {"file", 2, ANY, file_action, true},
    {"which", 2, 2, which_command, true},
    {"cd", 2, 2, cd_command, false},
    {"setenv", 1, ANY, setenv_command, false},
    {"printenv", 1, ANY, printenv_command, true},
    {"getenv", 1, ANY, getenv_command, true},
    {"ls", 1, ANY, ls_command, false},
    {"pwd", 1, 1, pwd_command, false},
    {"cont", 1, 1, cont_action, false},
    {"hostbaud", 1, ANY, hostbaud_command, false},
    {"baud", 1, ANY, baud_command, false},
    {"window", 1, ANY, window_command, false},
    {"help", 1, ANY, help_command, false},
    {"quit", 1, ANY, quit_command, false},
};

const shell_command board_line = {"", 1, ANY, board_command, false};
const shell_command typed_c_line = {"", 1, ANY, c_line, true};

const shell_command &find_command(const shell_call &call)
{
    if (shell_is_board_command(call.words[0]))
        return board_line;
    for (const shell_command &command : shell_commands) {
        if (strcasecmp(command.word, call.words[0]) != 0)
            continue;
        if (call.count >= command.min_words &&
            (command.max_words == ANY || call.count <= command.max_words))
            return command;
    }
    return typed_c_line;
}

// The line split into its words, the first ones read as numbers too; the words
// are the caller's to free.
shell_call split_line(io_stream *out, const char *line, int pid)
{
    char **words = string_split(line, " \t");
    shell_call call{out, line, words, 0, {}, pid};
    while (words != nullptr && words[call.count] != nullptr) {
        if (call.count < NUMBERED_WORDS)
            call.number[call.count] = parse_int_radix(words[call.count], 'd');
        call.count++;
    }
    return call;
}

struct debug_setting {
    const char *name;
    int *value;
};

const debug_setting debug_settings[] = {
    {"bm_debug", &bm_debug},
    {"bm_packet_debug", &bm_packet_debug},
    {"compile_debug", &compile_debug},
    {"lexer_debug", &lexer_debug},
    {"preprocess_debug", &preprocess_debug},
    {"gdb_receive_debug", &gdb_receive_debug},
    {"gdb_transmit_debug", &gdb_transmit_debug},
    {"die_on_internal_error", &die_on_internal_error},
    {"die_on_error", &die_on_error},
};

const char *const help_lines[] = {
    "ramload [-nosyms] <file>\r\n",
    "                                    Download executable to RAM on board\r\n",
    "                                    -nosyms says not to download symbol\r\n",
    "                                    table so download is faster,\r\n",
    "                                    but can't symbolically debug\r\n",
    "                                    Works for a.out, and raw .s19\r\n",
    "                                    If .c or .lis is specified,\r\n",
    "                                    automatically invokes vekc first\r\n",
    "romload [-addr <start-addr>] [-nosyms] <file>\r\n",
    "                                    Download executable to RAM and EEPROM on\r\n",
    "                                    board.  -nosyms says not to download\r\n",
    "                                    symbol table so download is faster,\r\n",
    "                                    but can't symbolically debug\r\n",
    "                                    Works for a.out, and raw .s19\r\n",
    "file     <filename>                 Read symbols from <filename>, but don't\r\n",
    "                                    download to board\n",
    "hostbaud <baudrate>                Change host baudrate unilaterally\r\n",
    "baud <baudrate>                    Change board and host baudrate\r\n",
    "window <pid>                       Create new window talking to process <pid>\r\n",
    "cd <dir>                           Change current working directory to <dir>\r\n",
    "pwd                                Print working directory\n",
    "help                               Display this message\r\n",
};

} // namespace

void shell_execute_line(io_stream *out, line_editor *editor, char *line, int pid)
{
    io_puts(out, "\n");
    if (editor != nullptr && editor->overflowed) {
        io_printf(out, "The line was longer than %d characters: nothing was run\n",
                  LEDIT_MAX_LINE);
        io_flush(out);
        term_show_prompt();
        return;
    }
    io_flush(out);
    shell_call call = split_line(out, line, pid);
    bool prompt = call.count == 0 || find_command(call).action(call);
    io_flush(out);
    if (prompt)
        term_show_prompt();
    string_array_free(call.words);
}

bool shell_line_uses_board_answers(const char *line)
{
    shell_call call = split_line(nullptr, line, 0);
    bool uses = call.count > 0 && find_command(call).uses_board_answers;
    string_array_free(call.words);
    return uses;
}

int shell_is_board_command(const char *word)
{
    for (const char *command : board_commands)
        if (strcmp(command, word) == 0)
            return 1;
    return 0;
}

void shell_send_board_command(io_stream *out, const char *line)
{
    std::string text = BOARD_COMMAND_PREFIX + std::string(line) + "\r";
    board_stream_puts(0, text.c_str());
    streams_flush_port();
    term_enter_board_command();
}

void shell_set_debug_flag(io_stream *out, const char *name, int32_t value)
{
    for (const debug_setting &setting : debug_settings) {
        if (strcmp(setting.name, name) == 0) {
            *setting.value = value;
            return;
        }
    }
    io_printf(out, "Can't set %s.\n", name);
    io_puts(out, "Try bm_debug, bm_packet_debug, compile_debug, gdb_receive_debug\n");
    io_puts(out, "die_on_internal_error, ...\n");
    io_flush(out);
}

void shell_help(io_stream *out)
{
    for (const char *line : help_lines)
        io_puts(out, line);
}
