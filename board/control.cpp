/*
 * Serves line-based commands on a Unix-domain socket, each one found by its first word in a fixed
 * table of handlers. control_open binds the listening socket and registers it with the event loop.
 * Each accepted connection gets an entry in the shared clients map, holding input not yet ended by
 * a newline and reply bytes not yet sent. client_read splits input into lines, runs each through
 * control_execute and queues the reply; client_write drains that queue as far as the nonblocking
 * socket allows. A handler returns an error text or empty and appends data lines to out, and
 * control_execute adds the closing "ok" or "error:" line.
 */
#include "control.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "board.h"
#include "board_memory.h"
#include "board_text.h"
#include "bootstrap.h"
#include "builtins.h"
#include "event_loop.h"
#include "faults.h"
#include "memory_map.h"
#include "processes.h"
#include "request_log.h"
#include "requests.h"
#include "serial_line.h"
#include "transmit.h"

// A client whose unfinished line grows past this many bytes is dropped, so one endless line cannot
// grow memory without bound.
constexpr size_t CONTROL_LINE_LIMIT = 1 << 20;
// peek's largest count, 65536 bytes; the usage text writes it in hex as 10000, like the other peek
// operands.
constexpr uint32_t PEEK_LIMIT = 0x10000;

// in holds received bytes not yet ended by a newline; out holds reply bytes the socket has not yet
// taken.
struct client {
    std::string in, out;
};

// -1 while closed; control_close tests this before it closes the socket and unlinks its file.
static int listener = -1;
// socket_path is kept so that control_close can unlink the file; port_path is set from outside and
// reported by "path" and "status".
static std::string socket_path, port_path;
// Keyed by descriptor; a std::map keeps references to one entry valid while others are inserted or
// erased.
static std::map<int, client> clients;

void control_set_port_path(const std::string &path)
{
    port_path = path;
}

// Only plain digits, at most ten, so stoll cannot overflow int64 or throw, and signs, blanks and
// hex are refused. For example "600001" with high 600000 parses but answers false. *value is
// written even when the range check then fails.
static bool decimal(const std::string &word, int64_t *value, int64_t low, int64_t high)
{
    if (word.empty() || word.size() > 10 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoll(word);
    return *value >= low && *value <= high;
}

// Hex with or without a 0x prefix: "0x1000" and "1000" both reach hex_parse as "1000". A bare "0x"
// is not longer than two characters, so it goes to hex_parse whole.
static bool address_word(std::string word, uint32_t *value)
{
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        word = word.substr(2);
    return hex_parse(word, value);
}

// One command's work: data lines into out; an error text, or empty for success.
using command_fn = std::string (*)(const std::vector<std::string> &words, std::string *out);

// The table splits send into three words, so the text keeps its blanks; the stream must be 0 to 31
// and the text is unescaped before it goes out.
static std::string do_send(const std::vector<std::string> &w, std::string *)
{
    int64_t stream;
    std::string bytes;
    if (w.size() != 3 || !decimal(w[1], &stream, 0, 31))
        return "usage: send <stream> <text>";
    if (!text_unescape(w[2], &bytes))
        return "broken escape in the text";
    transmit_stream((int)stream, bytes);
    return "";
}

// raw splits into two words, so everything after the command name is the text; it is unescaped and
// put on the line with no stream selection.
static std::string do_raw(const std::vector<std::string> &w, std::string *)
{
    std::string bytes;
    if (w.size() != 2)
        return "usage: raw <text>";
    if (!text_unescape(w[1], &bytes))
        return "broken escape in the text";
    transmit_raw(bytes);
    return "";
}

// Refused while the boot state is BOOT_OFF; otherwise the board restarts.
static std::string do_reset(const std::vector<std::string> &, std::string *)
{
    if (boot_current() == BOOT_OFF)
        return "the board is off";
    board_restart();
    return "";
}

// window starts at BOOTSTRAP_WINDOW_MS, so "power on" without ms uses that default; "power on 250"
// passes 250. Whatever board_power_on returns becomes the command's error text, empty meaning ok.
static std::string do_power(const std::vector<std::string> &w, std::string *)
{
    int64_t window = BOOTSTRAP_WINDOW_MS;
    if (w.size() == 2 && w[1] == "off") {
        board_power_off();
        return "";
    }
    if (w.size() >= 2 && w.size() <= 3 && w[1] == "on" &&
        (w.size() == 2 || decimal(w[2], &window, 0, 600000)))
        return board_power_on((uint64_t)window);
    return "usage: power off | power on [<ms>]";
}

// The body is sent as it stands, and "$" and "#" are refused; the error text points to raw for
// frames meant to be broken.
static std::string do_report(const std::vector<std::string> &w, std::string *)
{
    int64_t pid;
    if (w.size() != 3 || !decimal(w[1], &pid, 0, 0xFFFF))
        return "usage: report <pid> <body>";
    if (w[2].find_first_of("$#") != std::string::npos)
        return "a report body cannot hold \"$\" or \"#\" (use raw for broken frames)";
    transmit_report((uint32_t)pid, w[2]);
    return "";
}

// pid must be a process slot number below PROC_SLOTS; code takes the whole unsigned 32-bit range
// in decimal and defaults to 0. A nonzero result from proc_exit becomes "no process <pid>".
static std::string do_exit(const std::vector<std::string> &w, std::string *)
{
    int64_t pid, code = 0;
    if (w.size() < 2 || w.size() > 3 || !decimal(w[1], &pid, 0, PROC_SLOTS - 1) ||
        (w.size() == 3 && !decimal(w[2], &code, 0, 0xFFFFFFFFll)))
        return "usage: exit <pid> [<code>]";
    return proc_exit((int)pid, (uint32_t)code) == 0 ? "" : "no process " + w[1];
}

// halt splits into three words, so the reason keeps its blanks; without one it is "breakpoint".
// The reason goes into a report, so "$" and "#" are refused as for report.
static std::string do_halt(const std::vector<std::string> &w, std::string *)
{
    int64_t pid;
    if (w.size() < 2 || !decimal(w[1], &pid, 0, PROC_SLOTS - 1))
        return "usage: halt <pid> [<reason>]";
    std::string reason = w.size() == 3 ? w[2] : "breakpoint";
    if (reason.find_first_of("$#") != std::string::npos)
        return "a reason cannot hold \"$\" or \"#\"";
    return proc_halt((int)pid, reason) == 0 ? "" : "no process " + w[1];
}

// The table routes drop, corrupt, garbage and fejunk here; the kind is the one whose fault_name
// equals the command word, and a word with no such kind yields FAULT_KINDS.
static fault_kind counted_kind(const std::string &word)
{
    for (int kind = 0; kind < FAULT_KINDS; kind++)
        if (word == fault_name((fault_kind)kind))
            return (fault_kind)kind;
    return FAULT_KINDS;
}

// The command's own name in w[0] picks the fault kind and also names the usage text; n may be 0 to
// 1000000 and is passed to fault_arm as the count.
static std::string do_counted(const std::vector<std::string> &w, std::string *)
{
    int64_t count;
    if (w.size() != 2 || !decimal(w[1], &count, 0, 1000000))
        return "usage: " + w[0] + " <n>";
    fault_arm(counted_kind(w[0]), (int)count);
    return "";
}

// One delay for every reply, 0 to 600000 ms; the help gives 0 as off.
static std::string do_delay(const std::vector<std::string> &w, std::string *)
{
    int64_t ms;
    if (w.size() != 2 || !decimal(w[1], &ms, 0, 600000))
        return "usage: delay <ms>";
    fault_set_delay((uint32_t)ms);
    return "";
}

// Up to 10000 ms between bytes; 0 turns byte-at-a-time output off.
static std::string do_bytewise(const std::vector<std::string> &w, std::string *)
{
    int64_t ms;
    if (w.size() != 2 || !decimal(w[1], &ms, 0, 10000))
        return "usage: bytewise <ms>";
    line_set_bytewise((uint32_t)ms);
    return "";
}

// Only the exact words "on" and "off" are taken.
static std::string do_pace(const std::vector<std::string> &w, std::string *)
{
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
        return "usage: pace on|off";
    line_set_pacing(w[1] == "on");
    return "";
}

// ms stays -1 when none is given, the case the help describes as completing on "release". The park
// time is set before FAULT_PARK is armed for one request, so that park uses it.
static std::string do_park(const std::vector<std::string> &w, std::string *)
{
    int64_t ms = -1;
    if (w.size() > 2 || (w.size() == 2 && !decimal(w[1], &ms, 0, 600000)))
        return "usage: park [<ms>]";
    fault_set_park_time(ms);
    fault_arm(FAULT_PARK, 1);
    return "";
}

// The count that request_release_parked returns goes out as a data line, e.g. "released 2".
static std::string do_release(const std::vector<std::string> &, std::string *out)
{
    *out += "released " + std::to_string(request_release_parked()) + "\n";
    return "";
}

// Besides the fault knobs, bytewise output is set back to 0 here, since that setting belongs to
// the serial line.
static std::string do_clear(const std::vector<std::string> &, std::string *)
{
    faults_clear();
    line_set_bytewise(0);
    return "";
}

// The error text, if any, is what request_set_kernel_name returns.
static std::string do_kernel(const std::vector<std::string> &w, std::string *)
{
    if (w.size() != 2)
        return "usage: kernel <name>";
    return request_set_kernel_name(w[1]);
}

// "log" alone appends the request log; "log clear" empties it; any other form is a usage error.
static std::string do_log(const std::vector<std::string> &w, std::string *out)
{
    if (w.size() == 2 && w[1] == "clear")
        reqlog_clear();
    else if (w.size() == 1)
        *out += reqlog_text();
    else
        return "usage: log [clear]";
    return "";
}

// The entry must be even and its first two bytes mapped, since 68k code starts on a word boundary.
// Without a name, proc_program_name(entry) supplies one. A negative pid means no process was free;
// otherwise the number goes out as a data line, e.g. "3\nok\n".
static std::string do_start(const std::vector<std::string> &w, std::string *out)
{
    uint32_t entry;
    if (w.size() < 2 || !address_word(w[1], &entry))
        return "usage: start <addr> [<name>]";
    if (entry % 2 != 0 || !memory_mapped(entry, 2))
        return "no code can begin at " + w[1];
    std::string name = w.size() == 3 ? w[2] : proc_program_name(entry);
    if (name.find_first_of("$#") != std::string::npos)
        return "a name cannot hold \"$\" or \"#\"";
    int pid = proc_start_program(name, entry);
    if (pid < 0)
        return "no free process";
    *out += std::to_string(pid) + "\n";
    return "";
}

// One line per process: pid, call or program, running or stopped, pc and fp as eight hex digits,
// then the name.
static std::string do_ps(const std::vector<std::string> &, std::string *out)
{
    for (const process *p : proc_list())
        *out += std::to_string(p->pid) + (p->kind == PROC_CALL ? " call " : " program ") +
                (p->state == PROC_RUNNING ? "running " : "stopped ") + hex_word(p->pc, 8) + " " +
                hex_word(p->fp, 8) + " " + p->name + "\n";
    return "";
}

// Block ids run from 0 to one below the size of map_blocks(), one text line each.
static std::string do_map(const std::vector<std::string> &, std::string *out)
{
    for (size_t id = 0; id < map_blocks().size(); id++)
        *out += map_block_text((int)id) + "\n";
    return "";
}

static std::string do_functions(const std::vector<std::string> &, std::string *out)
{
    *out += builtin_table_text();
    return "";
}

// Both operands are hex, and count must be 1 to 0x10000. When memory_read does not answer MEM_OK
// nothing is printed and the command fails; otherwise the bytes go out as one line from
// hex_encode.
static std::string do_peek(const std::vector<std::string> &w, std::string *out)
{
    uint32_t address, count;
    if (w.size() != 3 || !address_word(w[1], &address) || !address_word(w[2], &count) ||
        count == 0 || count > PEEK_LIMIT)
        return "usage: peek <addr> <n> (hexadecimal, n at most 10000)";
    std::vector<unsigned char> bytes(count);
    if (memory_read(address, count, bytes.data()) != MEM_OK)
        return "memory not mapped";
    *out += hex_encode(bytes.data(), count) + "\n";
    return "";
}

// hex_decode must yield at least one byte; the bytes go in through memory_load, which the help
// says reaches ROM too.
static std::string do_poke(const std::vector<std::string> &w, std::string *)
{
    uint32_t address;
    std::vector<unsigned char> bytes;
    if (w.size() != 3 || !address_word(w[1], &address) || !hex_decode(w[2], &bytes) || bytes.empty())
        return "usage: poke <addr> <hex digits>";
    if (memory_load(address, bytes.data(), (uint32_t)bytes.size()) != MEM_OK)
        return "memory not mapped";
    return "";
}

// One "name value" line per setting; kernel_speed shows "host" when line_fixed_speed answers 0.
static std::string do_status(const std::vector<std::string> &, std::string *out)
{
    *out += "path " + port_path + "\n";
    *out += "kernel " + request_kernel_name() + "\n";
    *out += std::string("stage ") + boot_stage_name() + "\n";
    *out += "speed " + std::to_string(line_speed()) + "\n";
    uint32_t fixed = line_fixed_speed();
    *out += "kernel_speed " + (fixed != 0 ? std::to_string(fixed) : std::string("host")) + "\n";
    *out += std::string("pace ") + (line_pacing() ? "on" : "off") + "\n";
    *out += "bytewise " + std::to_string(line_bytewise_gap()) + "\n";
    *out += "faults " + faults_summary() + "\n";
    *out += "dropped " + std::to_string(line_dropped_bytes()) + "\n";
    return "";
}

// A command, how its line is split (the last word keeps the rest), what it does,
// and its lines in help, the first of them beginning with its name.
struct command {
    const char *name;
    // The count text_words is given for this command: send, report and halt use 3 and raw and
    // kernel 2, so their last word keeps its blanks.
    size_t words;
    command_fn fn;
    // May span several lines; help_names checks that the first begins with the name and a blank.
    const char *help;
};

static std::string do_help(const std::vector<std::string> &, std::string *out)
{
    *out += control_help_text();
    return "";
}

static std::string do_path(const std::vector<std::string> &, std::string *out)
{
    *out += port_path + "\n";
    return "";
}

// The event loop is told to stop; the reply is still built and queued like any other.
static std::string do_quit(const std::vector<std::string> &, std::string *)
{
    loop_stop();
    return "";
}

// The order here is the order of help's lines, and control_execute takes the first entry whose
// name matches the first word.
static constexpr command commands[] = {
    {"help", 0, do_help, "help                      the commands\n"},
    {"path", 0, do_path,
     "path                      the pseudo-terminal the host opens as its port\n"},
    {"status", 0, do_status,
     "status                    kernel, stage, line speeds, pacing and the fault knobs\n"},
    {"send", 3, do_send,
     "send <stream> <text>      the board sends text on a board stream (0 to 31)\n"},
    {"raw", 2, do_raw,
     "raw <text>                bytes straight onto the line, no stream selection\n"},
    {"reset", 0, do_reset, "reset                     the kernel restarts and sends \"RESET\"\n"},
    {"power", 0, do_power,
     "power off                 the board is dead: it hears and sends nothing\n"
     "power on [<ms>]           its bootstrap waits ms (default 1000) for \"BS\",\n"
     "                          then the kernel starts and sends \"RESET\"\n"},
    {"report", 3, do_report,
     "report <pid> <body>       a process report frame, e.g. \"report 5 0;K\"\n"},
    {"exit", 0, do_exit,
     "exit <pid> [<code>]       the process ends and reports \";K\" (code decimal)\n"},
    {"halt", 3, do_halt,
     "halt <pid> [<reason>]     the process halts and reports \";X<reason>\"\n"},
    {"drop", 0, do_counted, "drop <n>                  the next n replies are not sent\n"},
    {"corrupt", 0, do_counted,
     "corrupt <n>               the next n replies go out with a bad checksum\n"},
    {"garbage", 0, do_counted,
     "garbage <n>               junk goes out before each of the next n replies\n"},
    {"fejunk", 0, do_counted,
     "fejunk <n>                0xFE junk goes out before each of the next n replies\n"},
    {"delay", 0, do_delay,
     "delay <ms>                every reply waits ms before it goes out (0: off)\n"},
    {"bytewise", 0, do_bytewise,
     "bytewise <ms>             board output one byte at a time, ms apart (0: off)\n"},
    {"pace", 0, do_pace, "pace on|off               line pacing at the host's speed\n"},
    {"park", 0, do_park,
     "park [<ms>]               the next request is answered \"W\", completed ms later\n"
     "                          or, without ms, on \"release\"\n"},
    {"release", 0, do_release,
     "release                   completes the requests that park holds\n"},
    {"clear", 0, do_clear, "clear                     every fault knob off\n"},
    {"kernel", 2, do_kernel,
     "kernel <name>             the name that \"wkn\" answers from now on\n"},
    {"log", 0, do_log,
     "log [clear]               the requests received: ms letter seq pid status text\n"},
    {"start", 3, do_start,
     "start <addr> [<name>]     a program at addr runs as a new process (its number),\n"
     "                          named after its Executable block unless named\n"},
    {"ps", 0, do_ps, "ps                        the processes: pid kind state pc fp name\n"},
    {"map", 0, do_map,
     "map                       the memory map, one block a line in its text form\n"},
    {"functions", 0, do_functions,
     "functions                 the function table: address name signature\n"},
    {"peek", 0, do_peek, "peek <addr> <n>           n bytes of board memory as hex digits\n"},
    {"poke", 0, do_poke, "poke <addr> <hex>         writes board memory (ROM too)\n"},
    {"quit", 0, do_quit, "quit                      boardsim ends\n"},
};

// Whether a command's help begins with its name and a blank.
static constexpr bool help_names(const command &c)
{
    // Compares name and help character by character, then wants a blank where the name ends: for
    // "ps" and help "ps    ..." i stops at 2 and finds ' '; a help starting "pa" fails at i = 1.
    size_t i = 0;
    for (; c.name[i] != 0; i++)
        if (c.help[i] != c.name[i])
            return false;
    return c.help[i] == ' ';
}

static constexpr bool every_help_names_its_command()
{
    // constexpr, so the static_assert below walks the whole table at compile time.
    for (const command &c : commands)
        if (!help_names(c))
            return false;
    return true;
}
// An entry whose help starts otherwise stops the build.
static_assert(every_help_names_its_command(), "each command's help begins with its name");

const char *control_help_text()
{
    // Built once, on the first call, by a static initialiser; because text is static, the returned
    // pointer stays valid for the rest of the run.
    static const std::string text = [] {
        std::string lines;
        for (const command &c : commands)
            lines += c.help;
        // The escape note follows all the command lines.
        return lines + "Texts take the escapes \\r \\n \\t \\e \\0 \\\\ and \\xNN.\n";
    }();
    return text.c_str();
}

std::string control_execute(const std::string &line)
{
    // Two words are enough to read the name; the chosen handler then gets the line split again by
    // its own word count.
    std::vector<std::string> first = text_words(line, 2);
    if (first.empty())
        return "error: empty command\n";
    for (const command &c : commands) {
        if (first[0] != c.name)
            continue;
        std::string out;
        std::string why = c.fn(text_words(line, c.words), &out);
        // Data lines come first, then one status line: ps with two processes gives two lines, then
        // "ok\n".
        return out + (why.empty() ? "ok\n" : "error: " + why + "\n");
    }
    return "error: unknown command \"" + first[0] + "\" (try help)\n";
}

// Unwatched before close so the loop never polls a closed or reused descriptor; erasing last
// discards the client's buffers.
static void drop_client(int fd)
{
    loop_unwatch(fd);
    close(fd);
    clients.erase(fd);
}

// Sends until out is empty or the socket would block: EINTR retries, EAGAIN leaves the rest for
// the next POLLOUT, and any other failure or a zero-byte send drops the client. MSG_NOSIGNAL turns
// a closed peer into an error rather than SIGPIPE.
static void client_write(int fd)
{
    client &c = clients[fd];
    while (!c.out.empty()) {
        ssize_t sent = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno == EAGAIN)
            break;
        if (sent <= 0) {
            drop_client(fd);
            return;
        }
        // Only what the socket took is erased, so a partial send resumes where it stopped.
        c.out.erase(0, (size_t)sent);
    }
    // POLLOUT is requested only while output waits, so the loop does not keep waking on a writable
    // socket.
    loop_set_events(fd, (short)(POLLIN | (c.out.empty() ? 0 : POLLOUT)));
}

static void client_read(int fd)
{
    char buffer[4096];
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    // Interrupted or would-block reads change nothing; end of stream or any other error drops the
    // client.
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got <= 0) {
        drop_client(fd);
        return;
    }
    client &c = clients[fd];
    c.in.append(buffer, (size_t)got);
    size_t end;
    // Runs each complete line in order; a trailing '\r' is removed so CRLF clients work, and an
    // unfinished line stays in c.in.
    while ((end = c.in.find('\n')) != std::string::npos) {
        std::string line = c.in.substr(0, end);
        c.in.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        c.out += control_execute(line);
    }
    // Checked after whole lines are taken out, so only the unfinished remainder counts toward the
    // limit.
    if (c.in.size() > CONTROL_LINE_LIMIT) {
        drop_client(fd);
        return;
    }
    // Replies are sent at once where the socket allows, rather than after a POLLOUT.
    client_write(fd);
}

static void accept_client()
{
    // Nonblocking, so a client's reads and writes never stall the loop; a failed accept is ignored
    // and the listener stays watched.
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    clients[fd] = client();
    // POLLHUP and POLLERR go to client_read, whose recv then sees the end or error and drops the
    // client. The count check comes before writing because client_read may have dropped it, and
    // clients[fd] would otherwise create a fresh entry.
    loop_watch(fd, POLLIN, [fd](short revents) {
        if (revents & (POLLIN | POLLHUP | POLLERR))
            client_read(fd);
        if ((revents & POLLOUT) && clients.count(fd))
            client_write(fd);
    });
}

std::string control_open(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Refuses a path that would not fit in sun_path together with its NUL, the size strcpy then
    // copies.
    if (path.size() >= sizeof address.sun_path)
        return path + ": socket path too long";
    strcpy(address.sun_path, path.c_str());
    struct stat info;
    // An existing file that is not a socket is left alone and reported; an old socket is removed
    // so that bind can take the name.
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return path + ": exists and is no socket";
        unlink(path.c_str()); // left by a board that did not end cleanly
    }
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // why is built before close so errno still holds the failing call's code; listener goes back
    // to -1, so control_close later finds nothing to close.
    if (listener < 0 || bind(listener, (sockaddr *)&address, sizeof address) != 0 ||
        listen(listener, 8) != 0) {
        std::string why = path + ": " + strerror(errno);
        if (listener >= 0)
            close(listener);
        listener = -1;
        return why;
    }
    socket_path = path;
    // Each readable event on the listener accepts one connection.
    loop_watch(listener, POLLIN, [](short) { accept_client(); });
    return "";
}

void control_close()
{
    // begin() is taken afresh each time, as each erase invalidates it; the socket file is unlinked
    // only if the listener was open.
    while (!clients.empty())
        drop_client(clients.begin()->first);
    if (listener >= 0) {
        loop_unwatch(listener);
        close(listener);
        unlink(socket_path.c_str());
    }
    listener = -1;
}
