// A typed C line: each line of the input (after one byte that picks the stage)
// is typed at the prompt in turn, so that a "#define" or typedef of one line
// holds in the next. It is scanned (stage 0), preprocessed (stage 1) or parsed
// (any other), set up as the prompt sets a line up; an accepted parse is
// printed. Include files are looked for in a directory of their own, which
// holds one header and one that includes itself.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "errors.h"
#include "fuzz_support.h"
#include "grammar.h"
#include "lexer.h"
#include "lt.h"
#include "preprocess.h"
#include "run_control.h"
#include "symtab.h"

namespace {

void set_up()
{
    std::string directory = fuzz_temp_directory();
    if (directory.empty() || chdir(directory.c_str()) != 0)
        return;
    fuzz_write_file("a.h", "#define A_H 1\ntypedef int a_t;\nstruct a { int x; char c[4]; };\n");
    fuzz_write_file("self.h", "#include \"self.h\"\nint self;\n");
    compile_output = fuzz_null_stream();
    internal_error_ask = 0;
}

void type_line(int stage, const std::string &text)
{
    c_line_prepare(text.c_str());
    try {
        if (stage == 0) {
            while (yylex() != 0) {
            }
        } else if (stage == 1) {
            while (preprocess_get_token() != 0) {
            }
        } else if (yyparse() == 0) {
            lt_to_string(parse_result);
        }
    } catch (const compile_abandon &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (set_up(), true);
    (void)ready;
    fuzz_reader input{data, size};
    int stage = input.byte() % 3;
    symtab_init();
    preprocess_init();
    while (!input.done())
        type_line(stage, input.line());
    return 0;
}
