#include "run_control.h"

#include <cctype>
#include <cstring>
#include <string>

#include "bm_common.h"
#include "board_mem.h"
#include "code.h"
#include "compile.h"
#include "errors.h"
#include "grammar.h"
#include "iob_wn.h"
#include "lexer.h"
#include "preprocess.h"
#include "radix.h"
#include "rpc.h"
#include "symtab.h"
#include "type.h"

namespace {

constexpr int TYPED_LINE_PID = -2;
constexpr int WHERE_DEPTH_LIMIT = 20;
constexpr intptr_t FIRST_FRAME = -1;

void (*terminal_busy)() = nullptr;
void (*terminal_resumed)() = nullptr;

void set_busy()
{
    if (terminal_busy)
        terminal_busy();
}

void prompt()
{
    rpc_show_prompt();
}

// The line's code, the newline after its value, and done.
void run_line(io_stream *out, const code_fragment *code)
{
    code_fragment *whole = code_copy(code);
    try {
        code_append(whole, compile_printf("\n"));
    } catch (const compile_abandon &) {
        prompt();
        return;
    }
    emit_op(whole, bm_opcode::done);
    byte_machine *machine = bm_new(out, TYPED_LINE_PID);
    rpc_unblock();
    bm_start(machine, code_bytes(whole), code_size(whole));
    // The line's strings reach the board before its first request.
    compile_write_line_data(machine);
}

// --- where ---

// The words of a walk's continuations: the reply, then the stream the frames go
// to, what the step before read (the frame's address for the pc, the pc for the
// frame pointer), the frames shown so far and the process.
struct walk_reply {
    const char *reply;
    io_stream *out;
    intptr_t before; // where_got_pc: the frame's address (FIRST_FRAME); where_got_fp: the pc
    int depth;
    int n;

    static continuation *make(continuation_fn function, io_stream *out, intptr_t before,
                              int depth, int n)
    {
        return make_continuation(function, 5, 0, out, before, depth, n);
    }
    explicit walk_reply(const intptr_t *args)
        : reply((const char *)args[0]), out((io_stream *)args[1]), before(args[2]),
          depth((int)args[3]), n((int)args[4])
    {
    }
};

void where_got_fp(const intptr_t *args);

// A reply that is no frame pointer or program counter: the board refused.
bool where_refused(const char *reply, io_stream *out)
{
    if (reply[0] != 'E' || strlen(reply) == 8)
        return false;
    io_printf(out, "Error from board on where: >%s<\n", reply);
    io_flush(out);
    prompt();
    return true;
}

// The pc of the frame at the address the step before read.
void where_got_pc(const intptr_t *args)
{
    walk_reply r(args);
    if (where_refused(r.reply, r.out))
        return;
    uint32_t pc = (uint32_t)parse_hex(r.reply);
    continuation *next = walk_reply::make(where_got_fp, r.out, pc, r.depth, r.n);
    if (r.before == FIRST_FRAME) {
        rpc_enqueue(-r.n, "wfp", next, 0);
        return;
    }
    board_read_memory(-r.n, (uint32_t)r.before, 4, next);
}

// The frame pointer of the frame whose pc the step before read.
void where_got_fp(const intptr_t *args)
{
    walk_reply r(args);
    auto pc = (uint32_t)r.before;
    if (where_refused(r.reply, r.out))
        return;
    uint32_t fp = (uint32_t)parse_hex(r.reply);
    io_printf(r.out, "FP= %08lx, PC= %08lx ", (unsigned long)fp, (unsigned long)pc);
    if (Symbol *function = find_function_by_pc(pc))
        io_printf(r.out, "(%s)", symbol_name(function));
    io_puts(r.out, "\n");
    io_flush(r.out);
    if (fp == 0) {
        prompt();
        return;
    }
    if (r.depth > WHERE_DEPTH_LIMIT) {
        io_puts(r.out, "... \n");
        io_flush(r.out);
        prompt();
        return;
    }
    board_read_memory(0, fp + 4, 4,
                      walk_reply::make(where_got_pc, r.out, (intptr_t)fp, r.depth + 1, r.n));
}

// The board refused to continue (no such process, say): the program is not
// running, so the prompt comes back with the board's answer. Its one word is
// the reply.
void cont_reply(const intptr_t *args)
{
    const char *reply = (const char *)args[0];
    if (reply[0] != 'E')
        return;
    rpc_say(nullptr, "Error from board on cont: >%s<\n", reply);
    prompt();
}

// Per line: the parser's error count and line, the preprocessor's state.
void c_line_reset()
{
    compile_state_reset();
    preprocess_reset();
}

} // namespace

void run_control_attach_terminal(void (*set_busy_mode)(), void (*set_terminal_mode)())
{
    terminal_busy = set_busy_mode;
    terminal_resumed = set_terminal_mode;
}

bool c_line_prepare(const char *line)
{
    std::string text = line;
    size_t first = 0;
    while (first < text.size() && isspace((unsigned char)text[first]))
        first++;
    if (first == text.size() || text[first] != '#')
        text += ';';
    bool disasm = text.compare(0, 6, "disasm") == 0;
    if (disasm)
        text.erase(0, 6);
    parse_result = nullptr;
    c_line_reset();
    lexer_reset();
    text += '\n';
    lexer_push_string(text.c_str());
    return disasm;
}

void execute_c_line(io_stream *out, const char *line)
{
    compile_output = out;
    bool disasm = c_line_prepare(line);
    lt_mark made = lt_mark_made();
    int64_t typeofs = type_typeofs_made();
    try {
        yyparse();
    } catch (const compile_abandon &) {
        // A type the parser built was refused, or the macros made too many
        // tokens; the message is out. What the parser had built of a line the
        // macros blew up is given back, unless a typeof made meanwhile keeps a
        // part of it (nothing else made while parsing holds parse trees).
        if (preprocess_line_dropped() && type_typeofs_made() == typeofs)
            lt_release_made_since(made);
        symtab_pop_to_global();
        prompt();
        return;
    }
    set_busy();
    if (compile_error_count != 0 || parse_result == nullptr) {
        prompt();
        return;
    }
    Type *lone_type = nullptr;
    code_fragment *code = compile_toplevel(parse_result, 1, &lone_type);
    if (lone_type != nullptr) {
        type_print(out, lone_type);
        io_puts(out, "\n");
        io_flush(out);
        prompt();
        return;
    }
    if (code != nullptr && disasm) {
        disasm_code(out, code);
        compile_write_line_data(nullptr);
    }
    if (code == nullptr || disasm) {
        prompt();
        return;
    }
    run_line(out, code);
}

void where_command(io_stream *out, int n)
{
    rpc_unblock();
    rpc_enqueue(-n, "wpc", walk_reply::make(where_got_pc, out, FIRST_FRAME, 0, n), 0);
    set_busy();
}

void cont_command(int pid)
{
    rpc_unblock();
    rpc_enqueue(pid, "c", make_continuation(cont_reply, 1, 0), 0);
    if (terminal_resumed)
        terminal_resumed();
}
