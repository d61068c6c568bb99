#include "rpc.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iob_wn.h"
#include "notice.h"
#include "radix.h"
#include "vek_streams.h"
#include "xmem.h"

int gdb_transmit_debug = 0;
int gdb_receive_debug = 0;
int gdb_inhibit = 0;
int rpc_resend_interval = 2000;
int rpc_resend_default = 2000;

static rpc_request *rpc_queue_head = nullptr;
static rpc_request *rpc_queue_tail = nullptr;
static rpc_request *rpc_parked = nullptr; // newest first
static int rpc_started = 0;
static int rpc_blocked = 0;
static int rpc_send_now = 0;
static int rpc_seq = 0;
static uint32_t rpc_last_send = 0;
// While a step runs, a loop nested in it looks at the queue this often.
constexpr int RPC_STEP_POLL_MS = 10;
// The step whose function runs now: a nested gdb_send_head is ignored meanwhile
// (its runner goes on afterwards), and a flush leaves its freeing to the runner.
static rpc_request *rpc_running_step = nullptr;

static char gdb_frame[GDB_FRAME_MAX + 1];
static int gdb_frame_length = -1;    // -1 outside a frame
static int gdb_frame_remaining = -1; // characters still due after "#"

static void rpc_transmit_on_stream1(const std::string &frame);

static uint32_t (*rpc_clock)() = time_ms;
static void (*rpc_transmit)(const std::string &) = rpc_transmit_on_stream1;
static io_stream *rpc_terminal_console = nullptr;
static void (*rpc_terminal_prompt)() = nullptr;
static void (*rpc_terminal_leave_board_command)() = nullptr;
static bool (*rpc_terminal_busy)() = nullptr;
static void (*rpc_after_reset)(int flag) = nullptr;
static std::vector<void (*)(int flag)> rpc_reset_listeners;

// --- Surroundings ---

void rpc_attach_terminal(io_stream *console, void (*show_prompt)(),
                         void (*leave_board_command)(), bool (*operation_busy)())
{
    rpc_terminal_console = console;
    rpc_terminal_prompt = show_prompt;
    rpc_terminal_leave_board_command = leave_board_command;
    rpc_terminal_busy = operation_busy;
}

void rpc_attach_reset(void (*after_reset)(int flag))
{
    rpc_after_reset = after_reset;
}

void rpc_listen_reset(void (*listener)(int flag))
{
    if (std::find(rpc_reset_listeners.begin(), rpc_reset_listeners.end(), listener) ==
        rpc_reset_listeners.end())
        rpc_reset_listeners.push_back(listener);
}

void rpc_set_transmitter(void (*transmit)(const std::string &frame))
{
    rpc_transmit = transmit ? transmit : rpc_transmit_on_stream1;
}

void rpc_set_clock(uint32_t (*clock)())
{
    rpc_clock = clock ? clock : time_ms;
}

uint32_t rpc_time()
{
    return rpc_clock();
}

io_stream *rpc_console()
{
    return rpc_terminal_console ? rpc_terminal_console : io_console_stream();
}

// The layer's traces and reports, and an operation's messages on its own output.
void rpc_say(io_stream *out, const char *format, ...)
{
    io_stream *where = out ? out : rpc_console();
    va_list args;
    va_start(args, format);
    io_vprintf(where, format, args);
    va_end(args);
    io_flush(where);
}

bool rpc_behind_prompt()
{
    return rpc_terminal_busy != nullptr && !rpc_terminal_busy();
}

void rpc_show_prompt()
{
    if (rpc_terminal_prompt)
        rpc_terminal_prompt();
}

// --- Continuations ---

continuation *continuation_make(continuation_fn function, int count, const intptr_t *words,
                                int word_count)
{
    int n = count < 0 ? -count : count;
    if (n > CONTINUATION_MAX_ARGS)
        fatal_stop(-1, stdout, "too many args for continuation\n");
    VEK_ASSERT(word_count <= n);
    auto *c = (continuation *)xcalloc(sizeof(continuation));
    c->function = function;
    c->count = count;
    for (int i = 0; i < word_count; i++)
        c->args[i] = words[i];
    return c;
}

int call_continuation(continuation *c)
{
    if (c->count > 8 || c->count < -7) {
        printf("# of contination args not handled in call_continuation\n");
        fflush(stdout);
        return 0;
    }
    c->function(c->args);
    return 1;
}

void continuation_free(continuation *c)
{
    xfree(c);
}

void continuation_drop(continuation **held)
{
    if (*held != nullptr)
        continuation_free(*held);
    *held = nullptr;
}

// --- The queue ---

static void rpc_request_free(rpc_request *request)
{
    if (request->cont)
        continuation_free(request->cont);
    delete request;
}

static rpc_request *rpc_unlink_head()
{
    rpc_request *head = rpc_queue_head;
    rpc_queue_head = head->next;
    if (rpc_queue_head == nullptr)
        rpc_queue_tail = nullptr;
    head->next = nullptr;
    return head;
}

const rpc_request *rpc_queue_first()
{
    return rpc_queue_head;
}

int rpc_parked_count()
{
    int n = 0;
    for (rpc_request *r = rpc_parked; r; r = r->next)
        n++;
    return n;
}

void rpc_unblock()
{
    rpc_resend_interval = rpc_resend_default;
    rpc_blocked = 0;
    rpc_started = 1;
}

// "$" and "#" would end the frame early; 0xFE would be taken as a stream escape.
static bool breaks_framing(const char *text)
{
    return strpbrk(text, "$#\xFE") != nullptr;
}

int rpc_enqueue(int pid, const char *text, continuation *cont, int force)
{
    return rpc_enqueue_tagged(0, pid, text, cont, force);
}

int rpc_new_operation()
{
    static int last_operation = 0;
    last_operation = last_operation == INT_MAX ? 1 : last_operation + 1;
    return last_operation;
}

int rpc_enqueue_tagged(int operation, int pid, const char *text, continuation *cont, int force)
{
    VEK_ASSERT(rpc_started);
    if (rpc_blocked && !force) {
        if (gdb_transmit_debug > 1)
            fputs("queue denied\n", stderr);
        if (cont)
            continuation_free(cont);
        return 0;
    }
    if (text && breaks_framing(text)) {
        rpc_say(nullptr,
                "Packet not sent: \"$\", \"#\" and byte 0xFE cannot go in a packet: >%s<\n",
                text);
        if (cont)
            continuation_free(cont);
        return 0;
    }
    VEK_ASSERT(text || cont);
    if (gdb_transmit_debug > 1)
        fputs("queue accepted\n", stderr);

    auto *request = new rpc_request;
    if (text) {
        rpc_seq = (rpc_seq + 2) & 0xFFFF;
        request->seq = rpc_seq;
        request->has_text = true;
        request->text = text;
    }
    request->pid = pid;
    request->operation = operation;
    request->cont = cont;
    if (rpc_queue_tail)
        rpc_queue_tail->next = request;
    else {
        rpc_queue_head = request;
        rpc_send_now = 1;
    }
    rpc_queue_tail = request;
    if (rpc_send_now)
        gdb_send_head();
    return 1;
}

int rpc_enqueue_packet(int pid, const char *text)
{
    return rpc_enqueue(pid, text, nullptr, 0);
}

int rpc_enqueue_continuation(continuation *cont)
{
    return rpc_enqueue(0, nullptr, cont, 0);
}

// --- Sending ---

static void rpc_transmit_on_stream1(const std::string &frame)
{
    send_streambreak(1);
    board_stream_puts(1, frame.c_str());
    streams_flush_port();
}

static std::string rpc_header(const rpc_request *request)
{
    char header[32];
    if (request->pid >= 0)
        snprintf(header, sizeof header, "H%X,%X:", (unsigned)request->seq, (unsigned)request->pid);
    else
        snprintf(header, sizeof header, "S%X,%X:", (unsigned)request->seq,
                 0u - (unsigned)request->pid);
    return header;
}

static void rpc_send_text_head(uint32_t now)
{
    rpc_request *head = rpc_queue_head;
    int32_t since = (int32_t)(now - rpc_last_send);
    if (!rpc_send_now && since >= 0 && since < rpc_resend_interval)
        return;
    if (gdb_transmit_debug >= 1)
        rpc_say(nullptr,
                rpc_send_now ? "new packet, sending\n" : "timeout on packet reply, resending\n");
    rpc_send_now = 0;

    std::string header = rpc_header(head);
    int sum = (gdb_checksum(header.c_str()) + gdb_checksum(head->text.c_str())) & 0xFF;
    char end[4];
    snprintf(end, sizeof end, "#%02X", sum);
    rpc_transmit("$" + header + head->text + end);
    if (gdb_transmit_debug >= 1) {
        bool long_body = head->text.size() >= 49;
        rpc_say(nullptr, "sending gdb packet:$%s%s#%02X\n", header.c_str(),
                long_body ? (head->text.substr(0, 49) + "...").c_str() : head->text.c_str(), sum);
    }
    rpc_last_send = now;
}

// Runs the step at the head, which then leaves the queue; what follows it is due
// at once.
static void rpc_run_step()
{
    rpc_request *step = rpc_queue_head;
    rpc_running_step = step;
    call_continuation(step->cont);
    rpc_running_step = nullptr;
    if (rpc_queue_head == step) // else a flush during the call took it off already
        rpc_unlink_head();
    rpc_request_free(step);
    rpc_send_now = 1;
}

int gdb_send_head()
{
    if (rpc_running_step)
        return 1;
    if (rpc_queue_head == nullptr)
        return 0;
    // A chain of steps runs here one after another, not one inside the other.
    while (rpc_queue_head && !rpc_queue_head->has_text)
        rpc_run_step();
    if (rpc_queue_head)
        rpc_send_text_head(rpc_clock());
    return 1;
}

int rpc_ms_until_due()
{
    if (rpc_running_step)
        return RPC_STEP_POLL_MS;
    if (rpc_queue_head == nullptr)
        return -1;
    if (rpc_send_now || !rpc_queue_head->has_text)
        return 0;
    int32_t since = (int32_t)(rpc_clock() - rpc_last_send);
    if (since < 0 || since >= rpc_resend_interval)
        return 0;
    return rpc_resend_interval - since;
}

// --- Flushing ---

static int rpc_free_list(rpc_request *list)
{
    int n = 0;
    while (list) {
        rpc_request *next = list->next;
        if (list != rpc_running_step)
            rpc_request_free(list);
        list = next;
        n++;
    }
    return n;
}

int rpc_flush()
{
    rpc_request *queue = rpc_queue_head;
    rpc_queue_head = rpc_queue_tail = nullptr;
    return rpc_free_list(queue);
}

int rpc_drop_operation(int operation)
{
    rpc_request *old_head = rpc_queue_head;
    rpc_request *kept = nullptr, **kept_end = &kept, *dropped = nullptr;
    int n = 0;
    for (rpc_request *r = rpc_queue_head, *next; r; r = next) {
        next = r->next;
        r->next = nullptr;
        // A running step stays: its runner takes it off the queue afterwards.
        if (r->operation == operation && operation != 0 && r != rpc_running_step) {
            r->next = dropped;
            dropped = r;
            n++;
        } else {
            *kept_end = r;
            kept_end = &r->next;
        }
    }
    rpc_queue_head = kept;
    rpc_queue_tail = nullptr;
    for (rpc_request *r = kept; r; r = r->next)
        rpc_queue_tail = r;
    rpc_free_list(dropped);
    if (rpc_queue_head != nullptr && rpc_queue_head != old_head)
        rpc_send_now = 1; // the new head was waiting behind the dropped ones
    return n;
}

void gdb_reset(int flag)
{
    rpc_blocked = 1;
    rpc_resend_interval = rpc_resend_default;
    int flushed = rpc_flush();
    rpc_request *parked = rpc_parked;
    rpc_parked = nullptr;
    flushed += rpc_free_list(parked);
    if (gdb_receive_debug >= 1)
        rpc_say(nullptr, "gdb_reset: flushed %d outgoing packets\n", flushed);
    rpc_seq = (int)(rpc_clock() & 0xFFFE);
    if (flag) {
        // The restarted kernel has forgotten which stream the host selected; without
        // streambreaks the queries below would otherwise go to whatever stream it
        // reads now.
        streams_forget_output_selection();
        notice_console(rpc_console(), "%s", RPC_RESET_NOTICE);
    }
    for (void (*listener)(int) : rpc_reset_listeners)
        listener(flag);
    if (flag && rpc_terminal_leave_board_command)
        rpc_terminal_leave_board_command();
    if (rpc_after_reset)
        rpc_after_reset(flag);
    else if (flag)
        rpc_unblock();
}

// --- Receiving ---

int gdb_checksum(const char *text)
{
    unsigned sum = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        sum += *p;
    return (int)(sum & 0xFF);
}

int hex_digit_value(int c)
{
    return std::max(hex_digit((unsigned char)c), 0);
}

int hex_byte_value(const char *two)
{
    return 16 * hex_digit_value(two[0]) + hex_digit_value(two[1]);
}

void gdb_receive(const char *bytes, int length)
{
    if (gdb_receive_debug > 1) {
        io_puts(rpc_console(), "\ngdb received <");
        io_write_buffered(rpc_console(), bytes, length);
        io_puts(rpc_console(), ">\n");
        io_flush(rpc_console());
    }
    for (int i = 0; i < length; i++) {
        char c = bytes[i];
        if (gdb_frame_length >= 0 && gdb_frame_length < GDB_FRAME_MAX)
            gdb_frame[gdb_frame_length++] = c;
        if (gdb_frame_remaining > 0)
            gdb_frame_remaining--;
        if (c == '#') {
            gdb_frame_remaining = 2;
        } else if (c == '$') {
            gdb_frame[0] = '$';
            gdb_frame_length = 1;
            gdb_frame_remaining = -1;
        }
        if (gdb_frame_length > 0 && gdb_frame_remaining == 0) {
            gdb_frame[gdb_frame_length] = '\0';
            gdb_frame_length = -1;
            gdb_process_packet(gdb_frame);
        }
    }
}

static rpc_request *rpc_take_parked(unsigned long seq)
{
    for (rpc_request **link = &rpc_parked; *link; link = &(*link)->next) {
        rpc_request *r = *link;
        if ((unsigned long)r->seq == seq) {
            *link = r->next;
            r->next = nullptr;
            return r;
        }
    }
    return nullptr;
}

// The call whose wait a report of board process pid ends, if any. Only a call the
// board has answered "W" qualifies: the line keeps the board's order, and the
// board answers a call before it reports on the process the call runs as, so a
// report that comes while the call has had no answer yet left the board before
// the call reached it, and tells of an earlier process of that number (a program
// that ended as the call went out). A call runs as the process it was made for,
// the oldest call of that number first, or, when that number was taken, as
// process 0 in the kernel's own slot, where the newest call runs. A call that a
// report has ended holds nothing any more: it stays parked, so that a halted call
// that is continued still brings its value, but a later report is not its.
static rpc_request *rpc_call_ended_by_report(unsigned long pid)
{
    rpc_request *made_for = nullptr, *newest = nullptr;
    for (rpc_request *r = rpc_parked; r; r = r->next) { // newest first
        if (r->text[0] != 'j' || r->reported)
            continue;
        if (newest == nullptr)
            newest = r;
        if ((unsigned long)-r->pid == pid && (pid != 0 || made_for == nullptr))
            made_for = r;
    }
    return made_for != nullptr || pid != 0 ? made_for : newest;
}

// A frame with an odd number: the board tells of one of its processes. The
// prompt comes back unless a host operation is busy with something else: its
// output goes on after the report, and its own end brings the prompt. A call
// that waited for the process ends with it.
static void gdb_board_report(const char *frame, const char *body, unsigned long pid)
{
    unsigned long number;
    const char *semicolon = strchr(frame, ';');
    if (sscanf(body, "%lx", &number) != 1 || semicolon == nullptr) {
        rpc_say(nullptr, "got old async packet: >%s<\n", frame);
        return;
    }
    if (semicolon[1] == 'K')
        notice_console(rpc_console(), "Process %d finished\n", (int)pid);
    else if (semicolon[1] == 'X')
        notice_console(rpc_console(), "\nProcess %d halted due to %s\n", (int)pid, semicolon + 2);
    else
        return;
    rpc_request *call = rpc_call_ended_by_report(pid);
    if (call)
        call->reported = true;
    if (rpc_terminal_busy == nullptr || !rpc_terminal_busy() || call)
        rpc_show_prompt();
}

// A frame with an even number: the reply to the head or to a parked request.
static void gdb_reply(unsigned long seq, char *body)
{
    rpc_request *request = nullptr;
    if (rpc_queue_head && rpc_queue_head->has_text && (unsigned long)rpc_queue_head->seq == seq) {
        request = rpc_unlink_head();
    } else if ((request = rpc_take_parked(seq)) != nullptr) {
        if (gdb_receive_debug >= 1)
            rpc_say(nullptr, "0x%X, your big mac is ready\n", (unsigned)seq);
    }
    if (request == nullptr)
        return;
    if (body[0] == 'W') {
        if (gdb_receive_debug >= 1)
            rpc_say(nullptr, "0x%X, please pull aside\n", (unsigned)seq);
        request->next = rpc_parked;
        rpc_parked = request;
        return;
    }
    if (request->cont) {
        request->cont->args[0] = continuation_word(body);
        call_continuation(request->cont);
    }
    rpc_request_free(request);
}

void gdb_process_packet(char *frame)
{
    if (gdb_receive_debug >= 1)
        rpc_say(nullptr, "Gdb process packet >%s<\n", frame);
    size_t length = strlen(frame);
    if (frame[0] != '$' || length < 4 || frame[length - 3] != '#') {
        if (gdb_receive_debug >= 1)
            rpc_say(nullptr, "Misformatted packet, sending NACK\n");
        return;
    }
    frame[length - 3] = '\0';
    if (hex_byte_value(frame + length - 2) != gdb_checksum(frame + 1)) {
        if (gdb_receive_debug >= 1)
            rpc_say(nullptr, "Bad checksum, sending NACK");
        return;
    }
    unsigned long seq, pid;
    char *colon = strchr(frame, ':');
    if (sscanf(frame, "$R%lx,%lx", &seq, &pid) != 2 || colon == nullptr) {
        rpc_say(nullptr, "got bad gdb packet: >%s<\n", frame);
        return;
    }
    char *body = colon + 1;
    if (strcmp(body, "RESET") == 0)
        gdb_reset(1);
    else if (seq & 1)
        gdb_board_report(frame, body, pid);
    else
        gdb_reply(seq, body);
}
