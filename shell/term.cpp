#include "term_parts.h"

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

int term_mode = MODE_PROMPT;
line_editor shell_editor;
char shell_line[TERM_LINE_SIZE];
uint32_t term_output_time = 0;

namespace {

constexpr int TERM_REDRAW_QUIET_MS = 1000; // board quiet this long: prompt redrawn

// Board-command mode: the board's echo of the forwarded line has ended.
int term_echo_seen = 0;

constexpr int KEY_BREAK = 3;    // Ctrl-C
constexpr int KEY_RESUME = 0x18; // Ctrl-X
const char PROMPT[] = "vek> ";

// The Ctrl-C series: presses so far less than BREAK_REPEAT_MS apart.
bool break_pressed = false; // no earlier press yet
uint32_t break_last_time = 0;
int break_count = 0;

// The prompt line is on the console: drawn, and no line accepted since. Board
// text may have been printed after it (term_output_time), ending a line or not.
bool prompt_visible = false;
bool board_text_ended_line = false;
// Notices were written over the prompt: it is drawn again at the next pass, once
// for all the notices that came together.
bool prompt_redraw_pending = false;

// A line that may use the board's start-up answers, accepted before they came,
// waits in shell_line (the terminal busy) until they are in or the board has had
// its time; the keys that come meanwhile are kept and go back to the console
// just before it runs, so they are taken as if typed after it. Ctrl-C and Ctrl-X
// drop the line and the keys.
bool line_waiting = false;
std::string keys_while_waiting;

int sooner(int timeout, int other)
{
    return other >= 0 && (timeout < 0 || other < timeout) ? other : timeout;
}

// The prompt again with the text typed so far and the cursor where it was; board
// text or notices printed meanwhile have moved it away.
void redraw_prompt()
{
    ledit_redraw(&shell_editor);
    term_output_time = 0;
    prompt_visible = true;
    prompt_redraw_pending = false;
}

// A message of the board link gets a line of its own, after what is queued on
// the console, and the prompt it interrupted comes back at the next pass. Reader
// thread too (the link's notice that the board is not reading).
void notice_begins(bool starts_line)
{
    STREAMS_UNDER_LOCK();
    if (term_mode == MODE_PROMPT && prompt_visible) {
        bool at_line_start =
            prompt_redraw_pending || (term_output_time != 0 && board_text_ended_line);
        if (!at_line_start && !starts_line)
            io_puts(term_console_stream, "\n");
        prompt_redraw_pending = true;
    }
    io_flush(term_console_stream);
}

// The end of a board operation, or a process report: a fresh prompt, unless the
// prompt is up already (a report that came while a line was edited has redrawn it).
void prompt_after_board()
{
    if (line_waiting)
        return; // the line brings the prompt back once it has run
    if (term_mode != MODE_PROMPT || !prompt_visible)
        term_show_prompt();
}

// A host operation runs and will bring the prompt back at its end.
bool operation_busy()
{
    return term_mode == MODE_BUSY;
}

// The board restarted: a board command it ran is over. At the prompt nothing was
// said, so the line stays as it is; a line waiting for the start-up answers
// waits on for the ones asked again.
void board_reset()
{
    if ((term_mode == MODE_PROMPT && prompt_visible) || line_waiting)
        streams_flush_current();
    else
        term_leave_board_command();
}

// A compile error that escaped every place that catches it still abandons only
// its line.
void execute_accepted_line()
{
    try {
        shell_execute_line(term_console_stream, &shell_editor, shell_line, 2);
    } catch (const compile_abandon &) {
        symtab_pop_to_global();
        term_show_prompt();
    }
}

// The line the editor accepted runs now, or waits for the board's start-up answers.
void line_accepted()
{
    prompt_visible = false;
    io_puts(term_console_stream, "\r");
    if (board_startup_wait_ms() > 0 && shell_line_uses_board_answers(shell_line)) {
        io_flush(term_console_stream);
        line_waiting = true;
        term_mode = MODE_BUSY;
        return;
    }
    execute_accepted_line();
}

// The answers are in, or will not come: the waiting line runs, after the keys
// typed meanwhile have gone back to the console (a question it asks takes them).
void run_waiting_line()
{
    line_waiting = false;
    io_unread(term_console_stream, keys_while_waiting.data(), (int)keys_while_waiting.size());
    keys_while_waiting.clear();
    term_mode = MODE_PROMPT;
    execute_accepted_line();
}

void drop_waiting_line()
{
    line_waiting = false;
    keys_while_waiting.clear();
}

int idle_pass()
{
    int timeout = -1;
    streams_flush_current();
    if (line_waiting) {
        int wait = board_startup_wait_ms();
        if (wait > 0)
            timeout = wait;
        else
            run_waiting_line();
    }
    if (term_mode == MODE_BOARD_COMMAND_DONE) {
        streams_flush_current();
        term_show_prompt();
    } else if (term_mode == MODE_PROMPT && prompt_redraw_pending) {
        redraw_prompt();
    } else if (term_mode == MODE_PROMPT && term_output_time != 0) {
        if (time_ms() - term_output_time > (uint32_t)TERM_REDRAW_QUIET_MS) {
            io_puts(term_console_stream, "\n");
            redraw_prompt();
        } else {
            timeout = TERM_REDRAW_QUIET_MS;
        }
    }
    // With a reply awaited the loop sleeps until the request's resend is due.
    if (gdb_send_head())
        timeout = sooner(timeout, rpc_ms_until_due());
    // Output waiting for a slow window client or for the board gets its next try.
    timeout = sooner(timeout, streams_retry_output());
    // A typed line that spent its instruction budget runs on without waiting.
    if (bm_resume_pending())
        timeout = 0;
    return timeout;
}

void set_busy()
{
    term_set_mode(MODE_BUSY);
}

void set_terminal()
{
    term_set_mode(MODE_TERMINAL);
}

// A key at the prompt goes to the editor, once the prompt is back in view.
void prompt_key(int key)
{
    if (term_output_time != 0 || prompt_redraw_pending)
        redraw_prompt();
    if (ledit_key(&shell_editor, key) == 1)
        line_accepted();
}

void console_key(int key)
{
    if (key == KEY_RESUME || key == KEY_BREAK) {
        drop_waiting_line();
    } else if (line_waiting) {
        keys_while_waiting += (char)key;
        return;
    }
    if (key == KEY_RESUME) {
        if (term_mode == MODE_PROMPT) {
            io_puts(term_console_stream, " Resuming terminal\n");
            io_flush(term_console_stream);
            term_mode = MODE_TERMINAL;
        } else {
            term_show_prompt();
        }
    }
    if (key == KEY_BREAK)
        break_handler(-2, term_console_stream);
    if (term_mode == MODE_PROMPT) {
        prompt_key(key);
    } else if (term_mode == MODE_BOARD_COMMAND) {
        unsigned char byte = (unsigned char)key;
        board_stream_write(0, &byte, 1);
    }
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
    if (term_mode != MODE_PROMPT && !line_waiting)
        term_show_prompt();
}

// Board text shown by the port's reader while the loop sleeps (not while every
// byte is traced): the loop is woken when the text changed what it waits for,
// the mode (the end of a board command), a prompt to redraw, or board text after
// a quiet prompt, which starts the redraw's clock. Both run on the reader
// thread, under the link's lock.
int mode_before_reader = MODE_PROMPT;
bool output_before_reader = false;

bool board_text_permitted()
{
    STREAMS_UNDER_LOCK();
    if (serial_debug)
        return false;
    mode_before_reader = term_mode;
    output_before_reader = term_output_time != 0;
    return true;
}

bool loop_needs_pass()
{
    STREAMS_UNDER_LOCK();
    return term_mode != mode_before_reader || prompt_redraw_pending ||
           (term_output_time != 0 && !output_before_reader);
}

// Every key typed has been taken and no more will come.
bool console_input_over()
{
    return io_stream_ended(term_console_stream) && io_input_queued(term_console_stream) == 0;
}

// A host operation or a board command is still going: it finishes (its questions
// answered No) before vek ends at the end of console input. A resumed board
// program (MODE_TERMINAL) waits only for keys, so it does not hold vek.
bool operation_running()
{
    return term_mode == MODE_BUSY || term_mode == MODE_BOARD_COMMAND ||
           term_mode == MODE_BOARD_COMMAND_DONE;
}

// The console's input is over and nothing started from it is still going. A
// last line without its Return runs first, as if it had one.
bool session_over()
{
    if (!console_input_over())
        return false;
    if (term_mode == MODE_PROMPT && ledit_keys_ended(&shell_editor))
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
    ledit_init(&shell_editor, term_console_stream, stdout);
    run_control_attach_terminal(set_busy, set_terminal);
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

int term_step(int byte, int which, io_stream *object)
{
    if (byte < 0)
        return idle_pass();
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

void term_attach_link()
{
    board_link_attach_terminal(link_terminal());
}

void term_set_mode(int mode)
{
    term_mode = mode;
}

void term_show_prompt()
{
    shell_line[0] = '\0';
    ledit_begin_line(&shell_editor, PROMPT, shell_line);
    term_mode = MODE_PROMPT;
    term_output_time = 0;
    prompt_visible = true;
    prompt_redraw_pending = false;
}

void term_enter_board_command()
{
    term_mode = MODE_BOARD_COMMAND;
    term_echo_seen = 0;
}

void term_leave_board_command()
{
    streams_flush_current();
    term_show_prompt();
}

void term_set_host_baud(int32_t speed)
{
    io_printf(term_console_stream, "Changing host baud to %d\r\n", (int)speed);
    if (board_port != nullptr)
        io_serial_set_baud(speed, board_port);
    option_baud = speed;
}

void break_handler(int pid, io_stream *out)
{
    uint32_t now = time_ms();
    if (break_pressed && now - break_last_time < (uint32_t)BREAK_REPEAT_MS) {
        if (++break_count == 3) {
            io_puts(term_console_stream, "\n3 Ctrl-C's --- exiting!\n");
            io_flush(term_console_stream);
            exit(0);
        }
    } else {
        break_count = 0;
    }
    break_pressed = true;
    break_last_time = now;
    io_puts(out, "[BREAK]");
    io_flush(out);
    gdb_reset(0);
    bm_abandon_pending();
    // The first press of a series and its first quick repeat interrupt the
    // program; there is none to interrupt without a port.
    if (break_count <= 1 && board_port != nullptr) {
        rpc_unblock();
        rpc_enqueue(pid, "p", nullptr, 1);
    }
    io_puts(out, "\n");
    if (out == term_console_stream)
        term_leave_board_command();
    else
        term_show_prompt();
}

void console_stream_filter(int context, const unsigned char *input, int length,
                           unsigned char *output, int *output_length)
{
    STREAMS_UNDER_LOCK();
    VEK_ASSERT(length <= *output_length);
    int produced = 0;
    for (int i = 0; i < length; i++) {
        unsigned char byte = input[i];
        if (term_mode == MODE_BOARD_COMMAND) {
            if (!term_echo_seen) {
                // The board echoes the forwarded line first; that is not shown.
                if (byte == '\n')
                    term_echo_seen = 1;
                continue;
            }
            if (byte == BOARD_COMMAND_END) {
                term_mode = MODE_BOARD_COMMAND_DONE;
                continue;
            }
        }
        output[produced++] = byte;
    }
    *output_length = produced;
    if (produced > 0)
        board_text_ended_line = output[produced - 1] == '\n';
    term_output_time = time_ms();
    if (term_output_time == 0)
        term_output_time = 1; // 0 means no output pending
}
