#include "run_control.h"

#include <cctype>
#include <string>

#include "bm_common.h"
#include "code.h"
#include "compile.h"
#include "errors.h"
#include "frame_walk.h"
#include "grammar.h"
#include "iob_wn.h"
#include "lexer.h"
#include "preprocess.h"
#include "rpc.h"
#include "symtab.h"
#include "type.h"

namespace {

constexpr int TYPED_LINE_PID = -2;

void (*terminal_busy)() = nullptr;
void (*terminal_resumed)() = nullptr;
void (*terminal_continued)() = nullptr;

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

// Each frame on the stream out (the walk's context word), with the function
// that holds its counter.
bool where_frame(intptr_t context, uint32_t fp, uint32_t pc)
{
    auto *out = (io_stream *)context;
    io_printf(out, "FP= %08lx, PC= %08lx ", (unsigned long)fp, (unsigned long)pc);
    if (Symbol *function = find_function_by_pc(pc))
        io_printf(out, "(%s)", symbol_name(function));
    io_puts(out, "\n");
    io_flush(out);
    return true;
}

// The walk's end: the board's refusal or "... " after the deepest frame, then the
// prompt.
void where_ended(intptr_t context, frame_walk_end why, const char *reply)
{
    auto *out = (io_stream *)context;
    if (why == FRAME_WALK_REFUSED)
        io_printf(out, "Error from board on where: >%s<\n", reply);
    else if (why == FRAME_WALK_TOO_DEEP)
        io_puts(out, "... \n");
    io_flush(out);
    prompt();
}

// where reads the caller's frame pointer for the process itself.
const frame_walk_owner where_walk = {true, nullptr, where_frame, where_ended};

// The board refused to continue (no such process, say): the program is not
// running, so the prompt comes back with the board's answer. Any other answer
// says the board took the continue, which the terminal hears. Its one word is
// the reply.
void cont_reply(const intptr_t *args)
{
    const char *reply = (const char *)args[0];
    if (reply[0] != 'E') {
        if (terminal_continued)
            terminal_continued();
        return;
    }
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

void run_control_attach_terminal(void (*set_busy_mode)(), void (*set_terminal_mode)(),
                                 void (*continue_taken)())
{
    terminal_busy = set_busy_mode;
    terminal_resumed = set_terminal_mode;
    terminal_continued = continue_taken;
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
    frame_walk_start(n, &where_walk, continuation_word(out));
    set_busy();
}

void cont_command(int pid)
{
    rpc_unblock();
    rpc_enqueue(pid, "c", make_continuation(cont_reply, 1, 0), 0);
    if (terminal_resumed)
        terminal_resumed();
}
