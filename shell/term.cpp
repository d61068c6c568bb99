#include "term_parts.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bm_common.h"
#include "board_link.h"
#include "board_mem.h"
#include "board_protocol.h"
#include "download.h"
#include "errors.h"
#include "iob_wn.h"
#include "rpc.h"
#include "run_control.h"
#include "shell.h"
#include "symtab.h"
#include "vek.h"
#include "vek_streams.h"
#include "xmem.h"

terminal_state term;
int term_silent_board_ms = SILENT_BOARD_MS;

namespace {

constexpr int TERM_REDRAW_QUIET_MS = 1000; // board quiet this long: prompt redrawn
// A board command quiet this long after text that did not end its line waits at a
// prompt of its own for keys: a script's next line goes to it.
constexpr int BOARD_KEYS_QUIET_MS = 1000;

constexpr int KEY_BREAK = 3;    // Ctrl-C
constexpr int KEY_RESUME = 0x18; // Ctrl-X
const char PROMPT[] = "vek> ";

int sooner(int timeout, int other)
{
    return other >= 0 && (timeout < 0 || other < timeout) ? other : timeout;
}

bool at_prompt()
{
    return term.mode == MODE_PROMPT && term.view != PROMPT_GONE;
}

bool waiting_for_startup()
{
    return term.mode == MODE_BUSY && term.busy == BUSY_STARTUP_WAIT;
}

// --- Moves at the prompt ---

// The prompt again with the text typed so far and the cursor where it was; board
// text or notices printed meanwhile have moved it away.
void redraw_prompt()
{
    ledit_redraw(&term.editor);
    term.output_time = 0;
    term.view = PROMPT_SHOWN;
}

// A message of the board link gets a line of its own, after what is queued on
// the console, and the prompt it interrupted is overwritten: it comes back at
// the next pass. Reader thread too (the link's notice that the board is not
// reading).
void notice_begins(bool starts_line)
{
    STREAMS_UNDER_LOCK();
    if (at_prompt()) {
        bool at_line_start = term.view == PROMPT_OVERWRITTEN ||
                             (term.output_time != 0 && term.text_ended_line);
        if (!at_line_start && !starts_line)
            io_puts(term_console_stream, "\n");
        term.view = PROMPT_OVERWRITTEN;
    }
    io_flush(term_console_stream);
}

// The end of a board operation, or a process report: a fresh prompt, unless the
// prompt is up already (a report that came while a line was edited has redrawn it).
// Neither is the end of a board command (an operation that Ctrl-X left running
// behind the prompt may end during one): the board's own end byte is, so its
// answer and the keys for it go on.
void prompt_after_board()
{
    if (waiting_for_startup() || term.mode == MODE_BOARD_COMMAND ||
        term.mode == MODE_BOARD_COMMAND_DONE)
        return; // the line, or the board's end of its answer, brings the prompt back
    if (!at_prompt())
        term_show_prompt();
}

// A host operation runs and will bring the prompt back at its end.
bool operation_busy()
{
    return term.mode == MODE_BUSY;
}

// The board restarted: a board command it ran is over. At the prompt nothing was
// said, so the line stays as it is; a line waiting for the start-up answers
// waits on for the ones asked again, and the reset's notice, which says that
// what was under way has ended, is told that it had not begun.
void board_reset()
{
    if (waiting_for_startup()) {
        io_printf(term_console_stream,
                  "\"%s\" had not begun: it runs once the board has answered again\n",
                  term.line);
        io_flush(term_console_stream);
    }
    if (at_prompt() || waiting_for_startup())
        streams_flush_current();
    else
        term_leave_board_command();
}

// A compile error that escaped every place that catches it still abandons only
// its line.
void execute_accepted_line()
{
    try {
        shell_execute_line(term_console_stream, &term.editor, term.line, 2);
    } catch (const compile_abandon &) {
        symtab_pop_to_global();
        term_show_prompt();
    }
}

// --- The wait for the board's start-up answers ---

// MODE_PROMPT -> MODE_BUSY, BUSY_STARTUP_WAIT: the line stays in term.line, and
// the keys that come meanwhile are kept.
void wait_for_startup_answers()
{
    io_flush(term_console_stream);
    term.mode = MODE_BUSY;
    term.busy = BUSY_STARTUP_WAIT;
}

// BUSY_STARTUP_WAIT -> MODE_PROMPT, the line running: the answers are in, or will
// not come. The keys typed meanwhile stay ahead, for the prompt after it.
void run_waiting_line()
{
    term.mode = MODE_PROMPT;
    term.busy = BUSY_OPERATION;
    execute_accepted_line();
}

// Ctrl-C or Ctrl-X: the waiting line and the keys typed ahead are dropped.
void drop_waiting_line()
{
    if (waiting_for_startup())
        term.busy = BUSY_OPERATION;
    term.keys_ahead.clear();
}

// The line the editor accepted runs now, or waits for the board's start-up answers.
void line_accepted()
{
    term.view = PROMPT_GONE;
    io_puts(term_console_stream, "\r");
    if (board_startup_wait_ms() > 0 && shell_line_uses_board_answers(term.line))
        wait_for_startup_answers();
    else
        execute_accepted_line();
}

void prompt_key(int key);

// --- The idle pass ---

// BUSY_STARTUP_WAIT: the line runs once the answers are in or the board's time
// is over; until then, the wait's time-out.
int startup_wait_pass()
{
    int wait = board_startup_wait_ms();
    if (wait > 0)
        return wait;
    run_waiting_line();
    return -1;
}

// MODE_PROMPT: the prompt comes back over notices at once, and over board text
// once the board has been quiet for TERM_REDRAW_QUIET_MS; until then, the time-out.
int prompt_pass()
{
    if (term.view == PROMPT_OVERWRITTEN) {
        redraw_prompt();
    } else if (term.output_time != 0) {
        if (time_ms() - term.output_time <= (uint32_t)TERM_REDRAW_QUIET_MS)
            return TERM_REDRAW_QUIET_MS;
        io_puts(term_console_stream, "\n");
        redraw_prompt();
    }
    return -1;
}

// A typed line whose byte machine spent its instruction budget without waiting
// for the board (the terminal busy with it, BUSY_OPERATION) runs on here, one
// budget at each pass; true while one still runs on, so that the loop does not
// sleep.
bool run_on_machines()
{
    return bm_resume_pending() > 0;
}

// BUSY_BAUD_ECHO and BUSY_BAUD_ECHOED -> MODE_PROMPT: once the board has echoed
// the baud line the host takes the speed too; with no echo in time it keeps its
// own. Until then, the time-out.
int baud_pass()
{
    if (term.busy == BUSY_BAUD_ECHOED) {
        term_set_host_baud(term.baud.speed);
    } else {
        int32_t left = (int32_t)(term.baud.deadline - time_ms());
        if (left > 0)
            return left;
        io_printf(term_console_stream,
                  "The board did not echo \"baud %d\": the host stays at %d baud\n",
                  (int)term.baud.speed, (int)option_baud);
    }
    io_flush(term_console_stream);
    term_show_prompt();
    return -1;
}

// Whether a command waits for the board to say something: a board command's
// answer, a request in flight (cont's too), the start-up answers or the baud
// echo. A parked request ("W") has its answer for now, a byte machine that runs
// on waits for nothing, and neither does a resumed program, which may run on
// quietly for ever.
bool waits_for_board()
{
    switch (term.mode) {
    case MODE_BOARD_COMMAND:
        return true;
    case MODE_BUSY:
        return (term.busy != BUSY_OPERATION && term.busy != BUSY_CONTINUE) ||
               rpc_queue_first() != nullptr;
    case MODE_TERMINAL:
    case MODE_PROMPT:
    case MODE_BOARD_COMMAND_DONE:
        return false;
    }
    return false;
}

// MODE_BOARD_COMMAND with keys from a script: the board has echoed the line and
// shown text since the last line it was given, text that left its line open (a
// prompt of the command's own, as mm's "120200: 00 "), and has been quiet since
// for BOARD_KEYS_QUIET_MS. Else how long until it would be: -1 for never without
// more board text. A command that ends takes no key.
int board_keys_wanted_in()
{
    if (term.keys_from_terminal || term.mode != MODE_BOARD_COMMAND || !term.echo_seen ||
        term.line_given || term.output_time == 0 || term.text_ended_line)
        return -1;
    uint32_t quiet = time_ms() - term.output_time;
    return quiet >= (uint32_t)BOARD_KEYS_QUIET_MS ? 0 : BOARD_KEYS_QUIET_MS - (int)quiet;
}

bool board_wants_keys()
{
    return board_keys_wanted_in() == 0;
}

// Input that is not a terminal has ended, so nobody can break off a command that
// waits on a board that says nothing: after term_silent_board_ms of that, vek
// says so and ends with status 1. At a terminal Ctrl-C is the way out. Else the
// time-out until the silence would be over.
int silent_board_pass()
{
    uint32_t now = time_ms();
    if (term.keys_from_terminal || !io_stream_ended(term_console_stream) || !waits_for_board()) {
        term.board_quiet_since = now;
        return -1;
    }
    uint32_t quiet = now - term.board_quiet_since;
    if (quiet < (uint32_t)term_silent_board_ms)
        return term_silent_board_ms - (int)quiet;
    // A board command that has answered but not ended (it may wait for keys
    // that the input no longer gives) is not a board that does not answer.
    const char *what = term.mode == MODE_BOARD_COMMAND && term.echo_seen
                           ? "The board's command has not ended: nothing more has come from it"
                           : "The board does not answer: nothing has come from it";
    io_printf(term_console_stream, "\n%s for %d s, and the input has ended\n", what,
              (term_silent_board_ms + 999) / 1000);
    io_flush(term_console_stream);
    exit(1);
}

// Keys typed ahead are taken at the prompt as typed, until a line of theirs
// starts a command; the rest wait for its end.
void take_keys_ahead()
{
    while (term.mode == MODE_PROMPT && !term.keys_ahead.empty()) {
        int key = (unsigned char)term.keys_ahead[0];
        term.keys_ahead.erase(0, 1);
        prompt_key(key);
    }
}

int idle_pass()
{
    int timeout = -1;
    streams_flush_current();
    if (waiting_for_startup())
        timeout = startup_wait_pass();
    else if (term.mode == MODE_BUSY &&
             (term.busy == BUSY_BAUD_ECHO || term.busy == BUSY_BAUD_ECHOED))
        timeout = baud_pass();
    if (term.mode == MODE_BOARD_COMMAND_DONE) {
        // MODE_BOARD_COMMAND_DONE -> MODE_PROMPT: the board ended its answer.
        streams_flush_current();
        term_show_prompt();
    }
    take_keys_ahead();
    if (term.mode == MODE_PROMPT)
        timeout = sooner(timeout, prompt_pass());
    // Until a script's board command wants its next line; once it does, the
    // line's keys wake the wait.
    if (int left = board_keys_wanted_in(); left > 0)
        timeout = sooner(timeout, left);
    timeout = sooner(timeout, silent_board_pass());
    // With a reply awaited the loop sleeps until the request's resend is due.
    if (gdb_send_head())
        timeout = sooner(timeout, rpc_ms_until_due());
    // Output waiting for a slow window client or for the board gets its next try.
    timeout = sooner(timeout, streams_retry_output());
    if (run_on_machines())
        timeout = 0;
    return timeout;
}

// --- Console keys ---

void set_busy()
{
    term_set_mode(MODE_BUSY);
}

// cont sent "c": at a terminal the board's output is shown without a prompt
// until Ctrl-X, Ctrl-C or the program's report; a script waits only for the
// board to take the continue (continue_taken), so that its next line runs
// while the program runs on, and a last line's cont is answered before vek ends.
void cont_sent()
{
    if (term.keys_from_terminal) {
        term_set_mode(MODE_TERMINAL);
    } else {
        term.mode = MODE_BUSY;
        term.busy = BUSY_CONTINUE;
    }
}

// BUSY_CONTINUE -> MODE_PROMPT: the board answered the continue.
void continue_taken()
{
    if (term.mode == MODE_BUSY && term.busy == BUSY_CONTINUE)
        term_show_prompt();
}

// A key for the board's command, one by one as typed. A script's line goes to it
// whole, ended with a Return as the board's shell takes it (its line feed, or
// the Return of a CRLF line end), and the next line waits until the command
// wants keys again.
void board_command_key(int key)
{
    unsigned char byte = (unsigned char)key;
    if (!term.keys_from_terminal) {
        bool after_return = term.gave_return;
        term.gave_return = key == '\r';
        if (key == '\n' && after_return)
            return;
        if (key == '\r' || key == '\n') {
            byte = '\r';
            term.line_given = true;
        }
    }
    board_stream_write(0, &byte, 1);
}

// A key at the prompt goes to the editor, once the prompt is back in view.
void prompt_key(int key)
{
    if (term.output_time != 0 || term.view == PROMPT_OVERWRITTEN)
        redraw_prompt();
    if (ledit_key(&term.editor, key) == 1)
        line_accepted();
}

// Ctrl-X: MODE_PROMPT -> MODE_TERMINAL (the board's output without a prompt);
// any other mode -> MODE_PROMPT.
void resume_key()
{
    if (term.mode == MODE_PROMPT) {
        io_puts(term_console_stream, " Resuming terminal\n");
        io_flush(term_console_stream);
        term.mode = MODE_TERMINAL;
    } else {
        // The prompt on a line of its own, after what the command left on the
        // console's line (a load's dots, a board command's own prompt).
        io_flush(term_console_stream);
        if (!io_output_at_line_start(term_console_stream))
            io_puts(term_console_stream, "\n");
        term_show_prompt();
    }
}

void console_key(int key)
{
    if (key == KEY_RESUME || key == KEY_BREAK) {
        drop_waiting_line();
    } else if (waiting_for_startup() || (term.mode == MODE_PROMPT && !term.keys_ahead.empty())) {
        // After the keys typed ahead, in their order.
        term.keys_ahead += (char)key;
        take_keys_ahead();
        return;
    }
    if (key == KEY_RESUME)
        resume_key();
    if (key == KEY_BREAK)
        break_handler(-2, term_console_stream);
    // Once Ctrl-C or Ctrl-X has brought the prompt back, the key reaches the
    // editor too.
    if (term.mode == MODE_PROMPT)
        prompt_key(key);
    else if (term.mode == MODE_BOARD_COMMAND)
        board_command_key(key);
}

// The board's line has gone (the link has said so): vek goes on without a port,
// as without one from the start; what waited for the board is dropped and the
// prompt comes back.
void board_gone()
{
    board_port = nullptr;
    bm_no_board = 1; // a typed line that needs the board stops at once
    gdb_reset(0);
    bm_abandon_pending();
    if (term.mode != MODE_PROMPT && !waiting_for_startup())
        term_show_prompt();
}

// --- Board text shown by the port's reader ---

// Board text shown by the port's reader while the loop sleeps (not while every
// byte is traced): the loop is woken when the text changed what it waits for,
// the mode (the end of a board command), a prompt to redraw, or board text after
// a quiet prompt, which starts the redraw's clock. Both run on the reader
// thread, under the link's lock.
bool board_text_permitted()
{
    STREAMS_UNDER_LOCK();
    if (serial_debug)
        return false;
    term.before_reader.mode = term.mode;
    term.before_reader.busy = term.busy;
    term.before_reader.output = term.output_time != 0;
    return true;
}

bool loop_needs_pass()
{
    STREAMS_UNDER_LOCK();
    term.board_quiet_since = time_ms();
    // A script's board command: the text may have brought it to a prompt of its
    // own, where it waits for the script's next line.
    bool script_command = !term.keys_from_terminal && term.mode == MODE_BOARD_COMMAND;
    return term.mode != term.before_reader.mode || term.busy != term.before_reader.busy ||
           term.view == PROMPT_OVERWRITTEN ||
           (term.output_time != 0 && !term.before_reader.output) || script_command;
}

// --- The end of console input ---

// Every key typed has been taken and no more will come.
bool console_input_over()
{
    return io_stream_ended(term_console_stream) && io_input_queued(term_console_stream) == 0 &&
           term.keys_ahead.empty();
}

// A host operation or a board command is still going: it finishes (its questions
// answered No) before vek ends at the end of console input. A resumed board
// program (MODE_TERMINAL) waits only for keys, so it does not hold vek.
bool operation_running()
{
    return term.mode == MODE_BUSY || term.mode == MODE_BOARD_COMMAND ||
           term.mode == MODE_BOARD_COMMAND_DONE;
}

// The console's input is over and nothing started from it is still going. A
// last line without its Return runs first, as if it had one.
bool session_over()
{
    if (!console_input_over())
        return false;
    if (term.mode == MODE_PROMPT && ledit_keys_ended(&term.editor))
        prompt_key('\r');
    return !operation_running();
}

[[noreturn]] void end_with_console()
{
    io_flush(term_console_stream);
    exit(0);
}

// The terminal's side of the board link: the console with its filter, the
// prompt after board operations and reports, the end of a board command at a
// reset, notices over the prompt, and board text shown by the port's reader.
board_link_terminal link_terminal()
{
    board_link_terminal terminal;
    terminal.console = term_console_stream;
    terminal.console_filter = console_stream_filter;
    terminal.show_prompt = prompt_after_board;
    terminal.leave_board_command = board_reset;
    terminal.operation_busy = operation_busy;
    terminal.before_notice = notice_begins;
    terminal.reader_permitted = board_text_permitted;
    terminal.reader_pass_needed = loop_needs_pass;
    terminal.window_autoopen = 1;
    return terminal;
}

} // namespace

void terminal_loop(const char *port_name)
{
    board_link_start(port_name, board_port, link_terminal());
    ledit_init(&term.editor, term_console_stream, stdout);
    term.keys_from_terminal = isatty(STDIN_FILENO) == 1;
    run_control_attach_terminal(set_busy, cont_sent, continue_taken);
    download_attach_terminal([] { return option_baud; }, term_set_host_baud, set_busy);
    // Without a port nobody would answer the start-up queries.
    if (!gdb_inhibit && board_port != nullptr) {
        rpc_unblock();
        board_query_after_reset();
    }
    term_show_prompt();
    int timeout = 0;
    for (;;) {
        // Also when the operation that the end of console input found running has
        // finished, or a question took that end as its answer: the wait below
        // tells the end only once.
        if (session_over())
            end_with_console();
        int which;
        io_stream *object;
        int byte = streams_wait_for_input(&which, timeout, &object);
        if (byte < 0 && object == term_console_stream && session_over())
            end_with_console();
        if (byte < 0 && object != nullptr && object == board_port && io_stream_ended(object))
            board_gone();
        timeout = term_step(byte, which, object);
    }
}

namespace {

// Keys that do not come from a terminal wait in the console's queue while a
// command runs (term_parts.h).
void hold_console_for_next_wait()
{
    bool taken = term.mode == MODE_PROMPT || term.mode == MODE_TERMINAL || board_wants_keys();
    io_hold_input(term_console_stream, !term.keys_from_terminal && !taken);
}

int step(int byte, int which, io_stream *object)
{
    if (byte < 0)
        return idle_pass();
    // A byte from the board, or a key that begins the next command.
    term.board_quiet_since = time_ms();
    if (serial_debug) {
        io_printf(term_console_stream, "{%d:%d}", which, byte);
        io_flush(term_console_stream);
    }
    if (object != term_console_stream)
        route_input_char(which, byte);
    else
        console_key(byte);
    return 0;
}

} // namespace

int term_step(int byte, int which, io_stream *object)
{
    int timeout = step(byte, which, object);
    hold_console_for_next_wait();
    return timeout;
}

void term_attach_link()
{
    board_link_attach_terminal(link_terminal());
}

void term_set_mode(terminal_mode mode)
{
    term.mode = mode;
    term.busy = BUSY_OPERATION;
}

// Any mode -> MODE_PROMPT, the prompt drawn on an empty line.
void term_show_prompt()
{
    term.line[0] = '\0';
    ledit_begin_line(&term.editor, PROMPT, term.line);
    term.mode = MODE_PROMPT;
    term.busy = BUSY_OPERATION;
    term.output_time = 0;
    term.view = PROMPT_SHOWN;
}

// MODE_PROMPT -> MODE_BOARD_COMMAND: the line went to the board's shell.
void term_enter_board_command()
{
    term.mode = MODE_BOARD_COMMAND;
    term.echo_seen = false;
    term.line_given = false;
    term.gave_return = false;
    term.text_ended_line = true; // no text of the command's yet
}

void term_leave_board_command()
{
    streams_flush_current();
    term_show_prompt();
}

// MODE_PROMPT -> MODE_BUSY, BUSY_BAUD_ECHO.
void term_wait_for_baud_echo(int32_t speed, int line_bytes)
{
    term.mode = MODE_BUSY;
    term.busy = BUSY_BAUD_ECHO;
    term.baud.speed = speed;
    term.baud.echo.clear();
    // The line and its echo at the old speed, 10 bits a byte.
    int64_t line_ms = 2LL * line_bytes * 10 * 1000 / (option_baud > 0 ? option_baud : 1);
    term.baud.deadline = time_ms() + BAUD_ECHO_WAIT_MS + (uint32_t)line_ms;
}

void term_set_host_baud(int32_t speed)
{
    io_printf(term_console_stream, "Changing host baud to %d\r\n", (int)speed);
    if (board_port != nullptr)
        io_serial_set_baud(speed, board_port);
    option_baud = speed;
}

// Any mode -> MODE_PROMPT.
void break_handler(int pid, io_stream *out)
{
    uint32_t now = time_ms();
    if (term.breaks.pressed && now - term.breaks.last_time < (uint32_t)BREAK_REPEAT_MS) {
        if (++term.breaks.count == 3) {
            io_puts(term_console_stream, "\n3 Ctrl-C's --- exiting!\n");
            io_flush(term_console_stream);
            exit(0);
        }
    } else {
        term.breaks.count = 0;
    }
    term.breaks.pressed = true;
    term.breaks.last_time = now;
    io_puts(out, "[BREAK]");
    io_flush(out);
    gdb_reset(0);
    bm_abandon_pending();
    // The first press of a series and its first quick repeat interrupt the
    // program; there is none to interrupt without a port.
    if (term.breaks.count <= 1 && board_port != nullptr) {
        rpc_unblock();
        rpc_enqueue(pid, "p", nullptr, 1);
    }
    io_puts(out, "\n");
    if (out == term_console_stream)
        term_leave_board_command();
    else
        term_show_prompt();
}

namespace {

// BUSY_BAUD_ECHO -> BUSY_BAUD_ECHOED at the end of the board's echo of the baud
// line, which is not shown: the line that names the speed asked. Reader too.
void watch_baud_echo(unsigned char byte)
{
    STREAMS_UNDER_LOCK();
    if (byte != '\n') {
        if (term.baud.echo.size() < TERM_LINE_SIZE)
            term.baud.echo += (char)byte;
        return;
    }
    if (term.baud.echo.find("baud " + std::to_string(term.baud.speed)) != std::string::npos)
        term.busy = BUSY_BAUD_ECHOED;
    term.baud.echo.clear();
}

} // namespace

// MODE_BOARD_COMMAND -> MODE_BOARD_COMMAND_DONE at the board's end byte after
// the echo of the line.
void console_stream_filter(int context, const unsigned char *input, int length,
                           unsigned char *output, int *output_length)
{
    STREAMS_UNDER_LOCK();
    VEK_ASSERT(length <= *output_length);
    int produced = 0;
    for (int i = 0; i < length; i++) {
        unsigned char byte = input[i];
        if (term.mode == MODE_BUSY && term.busy == BUSY_BAUD_ECHO) {
            watch_baud_echo(byte);
            continue;
        }
        if (term.mode == MODE_BOARD_COMMAND) {
            if (!term.echo_seen) {
                // The board echoes the forwarded line first; that is not shown.
                if (byte == '\n')
                    term.echo_seen = true;
                continue;
            }
            if (byte == BOARD_COMMAND_END) {
                term.mode = MODE_BOARD_COMMAND_DONE;
                continue;
            }
        }
        output[produced++] = byte;
    }
    *output_length = produced;
    if (produced > 0) {
        term.text_ended_line = output[produced - 1] == '\n';
        term.line_given = false; // the command has answered the line given it
    }
    term.output_time = time_ms();
    if (term.output_time == 0)
        term.output_time = 1; // 0 means no output pending
}
