/*
 * Collects stream-0 bytes into a line and, on CR or LF, hands the line to execute. execute echoes
 * the line, dispatches on its first word and, for a prefixed host command, closes the answer with
 * the end byte. The mm command switches the shell into a key mode: while modify.active is set,
 * kshell_receive feeds each byte to modify_key instead of the line, and the end byte comes only
 * when that mode ends. kill and baud only record their target during the answer, and execute
 * applies it after the answer is over. kshell_reset drops a partial line and any key mode at a
 * kernel restart.
 */
#include "kernel_shell.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "board_memory.h"
#include "board_protocol.h"
#include "board_text.h"
#include "event_loop.h"
#include "memory_map.h"
#include "processes.h"
#include "request_log.h"
#include "serial_line.h"
#include "stream_mux.h"
#include "stream_stats.h"
#include "transmit.h"

// A longer line is not cut short: once it is over the limit, the whole line is dropped at its end
// and logged as too long.
constexpr size_t LINE_LIMIT = 1024;
// md's byte count when none is given, and the cap on any count; "md 100 2000" dumps only 0x1000
// bytes.
constexpr uint32_t MD_DEFAULT = 0x40, MD_LIMIT = 0x1000;

static std::string line;
// Set once a byte had to be dropped, so the line is refused when it ends.
static bool line_overflow = false;
// The time passed to kshell_reset, in the same milliseconds as loop_now(), which "time" subtracts
// it from.
static uint64_t kernel_start = 0;

// The memory-modify command while it reads keys.
static struct {
    // While set, every received byte goes to modify_key, not to the line.
    bool active = false;
    // Whether mm came with the host prefix, so modify_end knows whether to send the end byte.
    bool prefixed = false;
    uint32_t address = 0;
    // At most two hex digits typed for the byte at address.
    std::string digits;
    // Set when the last key was CR, so that an LF right after it is skipped and CR LF counts as a
    // single Return.
    bool after_cr = false;
} modify;

static void say(const std::string &text)
{
    transmit_stream(0, text);
}

// Results longer than 511 characters are cut short by vsnprintf to fit the buffer.
static std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
static std::string format(const char *pattern, ...)
{
    char text[512];
    va_list args;
    va_start(args, pattern);
    vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Only host commands get the end byte; a line typed at a terminal gets none.
static void end_answer(bool prefixed)
{
    if (prefixed)
        say(std::string(1, BOARD_COMMAND_END));
}

static void show_processes()
{
    std::vector<const process *> list = proc_list();
    if (list.empty()) {
        say("No processes\r\n");
        return;
    }
    say("PID  STATE    PC        FP        NAME\r\n");
    for (const process *p : list)
        say(format("%3d  %-7s  %08x  %08x  %s%s\r\n", p->pid,
                   p->state == PROC_RUNNING ? "running" : "stopped", (unsigned)p->pc,
                   (unsigned)p->fp, p->kind == PROC_CALL ? "call " : "", p->name.c_str()));
}

// The Id column is the block's index in map_blocks(), and End is inclusive (start + size - 1).
// With free_only set, only Unused blocks are listed and their sizes are summed.
static void show_blocks(bool free_only)
{
    say("Id  Start   End     Size    Type          Device  Name\r\n");
    const std::vector<map_block> &blocks = map_blocks();
    uint64_t total = 0;
    for (size_t id = 0; id < blocks.size(); id++) {
        const map_block &b = blocks[id];
        if (free_only && b.type != MB_UNUSED)
            continue;
        total += b.size;
        say(format("%2zu  %06x  %06x  %06x  %-12s  %-6s  %s\r\n", id, (unsigned)b.start,
                   (unsigned)(b.start + b.size - 1), (unsigned)b.size, map_type_text(b.type),
                   map_device_text(b.device), b.name.c_str()));
    }
    if (free_only)
        say(format("%llu bytes free\r\n", (unsigned long long)total));
}

static void show_regions()
{
    for (const memory_region &r : memory_regions())
        say(format("%-6s  %06x-%06x  %u KiB\r\n", map_device_text(r.device), (unsigned)r.start,
                   (unsigned)(r.start + r.size - 1), (unsigned)(r.size / 1024)));
}

// An optional 0x or 0X is stripped only when something follows it. A missing word is passed on as
// empty for hex_parse to judge.
static bool hex_argument(const std::vector<std::string> &words, size_t i, uint32_t *value)
{
    std::string word = i < words.size() ? words[i] : "";
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        word = word.substr(2);
    return hex_parse(word, value);
}

// The dump goes one 16-byte row at a time. If a read fails, the rows already sent stay and the
// error names that row's address. For "md c0000 24", count 0x24 gives rows at offsets 0, 0x10 and
// 0x20, and the last row holds 4 bytes.
static void memory_dump(const std::vector<std::string> &words)
{
    uint32_t address, count = MD_DEFAULT;
    if (!hex_argument(words, 1, &address) || (words.size() > 2 && !hex_argument(words, 2, &count))) {
        say("usage: md <address> [<count>]\r\n");
        return;
    }
    count = std::min(count, MD_LIMIT);
    for (uint32_t offset = 0; offset < count; offset += 16) {
        uint32_t n = std::min<uint32_t>(16, count - offset);
        unsigned char bytes[16];
        if (memory_read(address + offset, n, bytes) != MEM_OK) {
            say(format("md: bus error at %06x\r\n", (unsigned)(address + offset)));
            return;
        }
        std::string text = format("%06x:", (unsigned)(address + offset)), ascii;
        for (uint32_t i = 0; i < 16; i++) {
            // Blanks stand in for missing bytes, so the ASCII column of a short last row lines up
            // with the others.
            text += i < n ? format(" %02x", bytes[i]) : "   ";
            if (i < n)
                ascii += bytes[i] >= 0x20 && bytes[i] < 0x7F ? (char)bytes[i] : '.';
        }
        say(text + "  " + ascii + "\r\n");
    }
}

// Reads the byte at modify.address and prints "address: value " with no line end, so typed digits
// follow on the same line. It returns false after a bus error, and the caller then ends the mode.
static bool modify_prompt()
{
    unsigned char byte;
    if (memory_read(modify.address, 1, &byte) != MEM_OK) {
        say(format("mm: bus error at %06x\r\n", (unsigned)modify.address));
        return false;
    }
    say(format("%06x: %02x ", (unsigned)modify.address, byte));
    return true;
}

static void modify_end()
{
    modify.active = false;
    end_answer(modify.prefixed);
}

// A bad argument or an unreadable first byte ends the answer at once. Otherwise the answer stays
// open until modify_end.
static void modify_start(const std::vector<std::string> &words, bool prefixed)
{
    if (!hex_argument(words, 1, &modify.address)) {
        say("usage: mm <address>\r\n");
        end_answer(prefixed);
        return;
    }
    modify.prefixed = prefixed;
    modify.digits.clear();
    modify.after_cr = false;
    modify.active = modify_prompt();
    if (!modify.active)
        end_answer(prefixed);
}

// Moves to the next address and drops any typed digits; an unreadable address ends the mode.
static void modify_step(uint32_t next)
{
    modify.address = next;
    modify.digits.clear();
    if (!modify_prompt())
        modify_end();
}

static void modify_key(char key)
{
    // The old flag is kept before the new one is set, so "4f\r\n" writes 0x4f and steps once, not
    // twice.
    bool after_cr = modify.after_cr;
    modify.after_cr = key == '\r';
    uint32_t value;
    if (key == '\n' && after_cr)
        return;
    if (key == '.' || key == 'q' || key == 'Q' || key == 0x1B) {
        say("\r\n");
        modify_end();
    } else if (key == '\r' || key == '\n') {
        say("\r\n");
        // Return with no digits leaves the byte alone and only steps on. A single digit "a" writes
        // 0x0a.
        if (!modify.digits.empty() && hex_parse(modify.digits, &value)) {
            unsigned char byte = (unsigned char)value;
            if (memory_write(modify.address, &byte, 1) != MEM_OK) {
                say(format("mm: cannot write %06x\r\n", (unsigned)modify.address));
                modify_end();
                return;
            }
        }
        modify_step(modify.address + 1);
    } else if (key == '-') {
        say("\r\n");
        modify_step(modify.address - 1);
    } else if ((key == 0x08 || key == 0x7F) && !modify.digits.empty()) {
        modify.digits.pop_back();
        say("\b \b");
    } else if (isxdigit((unsigned char)key) && modify.digits.size() < 2) {
        modify.digits += key;
        say(std::string(1, key));
    } else {
        say("\a");
    }
}

// The word is first looked up as the name of an Executable block, and the first such block in map
// order wins. Only if that fails is it read as a hex address that must be mapped for two bytes. So
// a program named "beef" wins over address 0xbeef.
static void run_program(const std::vector<std::string> &words)
{
    if (words.size() != 2) {
        say("usage: run <program>|<address>\r\n");
        return;
    }
    std::string name = words[1];
    uint32_t entry = 0;
    bool found = false;
    for (const map_block &b : map_blocks())
        if (!found && b.type == MB_EXECUTABLE && b.name == name) {
            entry = b.start;
            found = true;
        }
    bool by_address = false;
    if (!found && hex_argument(words, 1, &entry) && memory_mapped(entry, 2)) {
        found = by_address = true;
        name = "program at " + hex_word(entry, 6);
    }
    if (!found) {
        say("run: no program " + words[1] + "\r\n");
        return;
    }
    // A negative pid means no process slot was free.
    int pid = proc_start_program(name, entry);
    if (pid < 0)
        say("run: no free process\r\n");
    else if (by_address) // its name already tells where it runs
        say(format("Process %d started at %06x\r\n", pid, (unsigned)entry));
    else
        say(format("Process %d started: %s at %06x\r\n", pid, name.c_str(), (unsigned)entry));
}

// The process is ended once the answer is over (see execute): its report then
// tells the host, after the command's end, and the answer itself says nothing.
static int kill_after_answer = -1;

static void kill_process(const std::vector<std::string> &words)
{
    // Up to five decimal digits keep atoi within int. The pid is only used once the checks below
    // pass, and the process is checked to exist now but ended only after the answer.
    int pid = words.size() == 2 ? atoi(words[1].c_str()) : -1;
    if (words.size() != 2 || words[1].size() > 5 ||
        words[1].find_first_not_of("0123456789") != std::string::npos)
        say("usage: kill <pid>\r\n");
    else if (proc_find(pid) == nullptr)
        say(format("kill: no process %d\r\n", pid));
    else
        kill_after_answer = pid;
}

// The line's new speed, taken once the answer is over (see execute), so that
// the whole answer, its end included, goes at the old one.
static uint32_t speed_after_answer = 0;

// "baud <rate>", in decimal: a speed the board's serial line does not know is
// refused, and the old one stays.
static void change_speed(const std::vector<std::string> &words)
{
    std::string word = words.size() == 2 ? words[1] : "";
    uint32_t rate = 0;
    // Up to six digits keep atol's result within 32 bits.
    bool decimal = !word.empty() && word.size() <= 6 &&
                   word.find_first_not_of("0123456789") == std::string::npos;
    if (decimal)
        rate = (uint32_t)atol(word.c_str());
    if (!decimal || !line_known_speed(rate))
        say(format("baud: %s is not a speed of this board, which stays at %u\r\n",
                   word.empty() ? "(none)" : word.c_str(), (unsigned)line_speed()));
    else
        speed_after_answer = rate;
}

// A stream is skipped when it has moved no bytes and no process has its number as pid. Streams 0
// and 1 have fixed owners, and any other stream is named after that process.
static void show_streams()
{
    say("Stream  In        Out       Process\r\n");
    for (int n = 0; n < MUX_STREAMS; n++) {
        process *p = proc_find(n);
        if (stats_in(n) == 0 && stats_out(n) == 0 && p == nullptr)
            continue;
        std::string owner = n == 0 ? "console" : n == 1 ? "packets" : p ? p->name : "";
        say(format("%6d  %-8llu  %-8llu  %s\r\n", n, (unsigned long long)stats_in(n),
                   (unsigned long long)stats_out(n), owner.c_str()));
    }
}

// Only reached for words this shell does not run, so a match means a command of the kernel's set
// that is missing here.
static bool known_word(const std::string &word)
{
    for (const char *w : board_commands)
        if (word == w)
            return true;
    return false;
}

// The line is logged and echoed before anything else, so the echo always comes before the answer.
static void execute(const std::string &text, bool prefixed)
{
    reqlog_stream(0, prefixed ? "command" : "console", text);
    say(text + "\r\n");
    std::vector<std::string> words = text_words(text);
    std::string word = words.empty() ? "" : words[0];
    if (word == "mm") {
        modify_start(words, prefixed);
        return; // it ends its answer itself
    }
    // An empty prefixed line is still echoed and still gets the end byte.
    if (word.empty())
        ;
    else if (word == "ps")
        show_processes();
    else if (word == "memmap" || word == "memfree")
        show_blocks(word == "memfree");
    else if (word == "devmap")
        show_regions();
    else if (word == "md")
        memory_dump(words);
    else if (word == "run")
        run_program(words);
    else if (word == "kill")
        kill_process(words);
    else if (word == "streams")
        show_streams();
    else if (word == "baud")
        change_speed(words);
    else if (word == "time")
        say(format("Up %.3f s\r\n", (double)(loop_now() - kernel_start) / 1000.0));
    else if (known_word(word))
        say(word + ": not available on this kernel\r\n");
    else
        say(word + ": unknown command\r\n");
    // Order matters: first the end byte, then the kill, whose report thus comes after the answer,
    // and last the speed change, so the whole answer goes at the old speed.
    end_answer(prefixed);
    if (kill_after_answer >= 0) {
        proc_kill(kill_after_answer);
        kill_after_answer = -1;
    }
    if (speed_after_answer != 0) {
        line_fix_speed(speed_after_answer);
        speed_after_answer = 0;
    }
}

// swap leaves line empty for the next bytes. A line that overflowed is only logged: it gets no
// echo and no answer, and the flag is cleared.
static void end_of_line()
{
    std::string text;
    text.swap(line);
    if (line_overflow) {
        line_overflow = false;
        reqlog_stream(0, "bad-line-too-long", text);
        return;
    }
    // The prefix may come anywhere in the line; bytes before it are logged as junk and ignored.
    // sizeof minus 1 is the prefix's length without its terminating NUL.
    size_t prefix = text.find(BOARD_COMMAND_PREFIX);
    if (prefix != std::string::npos) {
        if (prefix > 0)
            reqlog_stream(0, "bad-junk-before-command", text.substr(0, prefix));
        execute(text.substr(prefix + sizeof BOARD_COMMAND_PREFIX - 1), true);
    } else if (!text.empty()) {
        // A line that is empty and has no prefix is skipped, so the second byte of a CR LF pair
        // runs nothing.
        execute(text, false);
    }
}

// A single chunk can switch modes partway through. Bytes that follow the line that started mm go
// straight to modify_key, and bytes after the key that ends mm are collected into a line again.
void kshell_receive(const std::string &bytes)
{
    if (modify.active)
        reqlog_stream(0, "keys", bytes);
    for (char c : bytes) {
        if (modify.active) {
            modify_key(c);
        } else if (c == '\r' || c == '\n') {
            end_of_line();
        } else if (line.size() < LINE_LIMIT) {
            line += c;
        } else {
            line_overflow = true;
        }
    }
}

// Clears the line, the overflow flag and any key mode, so a command in progress gets no end byte.
void kshell_reset(uint64_t start_ms)
{
    kernel_start = start_ms;
    line.clear();
    line_overflow = false;
    modify.active = false;
}
