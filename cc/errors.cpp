/*
 * Reports and counts compile errors and internal errors. compile_error and internal_error print on
 * compile_stream, which is compile_output when set, else the rpc console, and then abandon the
 * line by throwing compile_abandon. When a die flag is set, fatal_internal_error is called first.
 * internal_error may ask the user whether to abort, and an answer of N stops the asking for later
 * errors. compile_error_located and compile_trace write to stdout and do not throw.
 */
#include "errors.h"

#include <cstdarg>
#include <cstdio>

#include "iob_wn.h"
#include "rpc.h"
#include "xmem.h"

io_stream *compile_output = nullptr;
int compile_debug = 0;
int die_on_error = 0;
int die_on_internal_error = 0;
int internal_error_ask = 1;
int32_t compile_error_count = 0;
const char *lexer_path = "User Interaction";
int32_t lexer_line = 1;

io_stream *compile_stream()
{
    return compile_output ? compile_output : rpc_console();
}

// Counts the error and prints it on compile_output.
static void report(const char *lead, const char *format, va_list args)
{
    compile_error_count++;
    io_stream *out = compile_stream();
    io_puts(out, lead);
    io_vprintf(out, format, args);
    io_puts(out, "\n");
    io_flush(out);
}

void compile_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    report("error: ", format, args);
    va_end(args);
    // With die_on_error set, fatal_internal_error is called before the throw.
    if (die_on_error)
        fatal_internal_error("error");
    throw compile_abandon{};
}

void nesting_refused()
{
    compile_error("the line nests more than %d levels deep", COMPILE_NESTING_LIMIT);
}

// One key from the user, echoed; end of input counts as "n".
static int answer_key()
{
    io_stream *out = compile_stream();
    int key = io_getchar(out, -1);
    // A negative key, taken as end of input, is not echoed.
    if (key < 0)
        return 'n';
    io_printf(out, "%c", key);
    io_flush(out);
    return key;
}

static void ask_whether_to_abort()
{
    io_stream *out = compile_stream();
    io_puts(out, "Abort (and dump core)? (y/n/N) ");
    io_flush(out);
    int key;
    // Any other key is echoed and read again until one of the four answers comes.
    do
        key = answer_key();
    while (key != 'y' && key != 'Y' && key != 'n' && key != 'N');
    if (key == 'y' || key == 'Y')
        fatal_internal_error("aborted");
    io_puts(out, "\nAttempting to continue...\n");
    io_flush(out);
    // "n" continues but asks again next time; "N" stops the question for later internal errors.
    if (key == 'N')
        internal_error_ask = 0;
}

void internal_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    report("internal error: ", format, args);
    va_end(args);
    if (internal_error_ask)
        ask_whether_to_abort();
    // die_on_internal_error applies only once asking is off, whether it was off before or an
    // answer of N just turned it off.
    if (!internal_error_ask && die_on_internal_error)
        fatal_internal_error("internal error");
    throw compile_abandon{};
}

void compile_trace(int setting, const char *format, ...)
{
    if (!setting)
        return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

// Counts the error like report, but prints to stdout with the lexer's place and does not abandon
// the line.
void compile_error_located(const char *format, ...)
{
    compile_error_count++;
    printf("Error in %s around line %d:\n\t", lexer_path, lexer_line);
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}
