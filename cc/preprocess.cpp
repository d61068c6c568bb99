#include "preprocess.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>

#include "errors.h"
#include "paths.h"
#include "symtab.h"

int preprocess_debug = 0;

namespace {

constexpr int32_t PP_MACRO_KIND = 36;

using token_buffer = std::vector<pp_token>;

// One replay frame: the tokens it reads (its own buffer, or a macro's body read
// in place), the macro it expands (none for a conditional's body) and the read
// position.
struct pp_frame {
    std::unique_ptr<token_buffer> owned;
    const token_buffer *tokens;
    pp_macro *macro;
    size_t position;
};

std::deque<pp_macro> macros; // never freed: a replay keeps the body it reads
std::vector<std::unique_ptr<token_buffer>> pp_buffer_pool;
std::vector<token_buffer> pp_arg_buffers;
std::vector<pp_frame> pp_replay_stack;
// The arguments being macro-expanded before their substitution, innermost last:
// the frames from floor up replay the argument, and the input ends for it when
// they are done. macro is the one whose argument it is.
struct pp_isolation {
    size_t floor;
    pp_macro *macro;
};
std::vector<pp_isolation> pp_isolations;
bool pp_raw_ended = false;
bool pp_end_returned = false;

// Replay frames at most. A call whose arguments run past the end of an expansion
// outlives that expansion's frame, and with it the rule that a macro is not
// expanded inside itself: two macros can then call each other for ever
// ("#define G(x) F(a,f", "#define F(a,b) G(A", then "F(1,2,F"), each round
// leaving the frame of the comma it left in the input under the next. Macros
// that end nest nowhere near this deep.
constexpr size_t PP_DEPTH_LIMIT = 1000;

// Tokens that macros may make for one line (each replayed body token counts, a
// macro name expanded again included): a few characters of macros that double
// at every level would make millions, and the parser a tree of them. Past the
// limit the line is dropped.
constexpr size_t PP_TOKENS_LIMIT = 1000000;
size_t pp_tokens_made = 0;
bool pp_line_dropped = false;

// A token buffer that grew this large is given back when released, not pooled.
constexpr size_t PP_POOLED_TOKENS_MAX = 65536;

std::unique_ptr<token_buffer> pp_buffer_get()
{
    if (pp_buffer_pool.empty())
        return std::make_unique<token_buffer>();
    std::unique_ptr<token_buffer> buffer = std::move(pp_buffer_pool.back());
    pp_buffer_pool.pop_back();
    buffer->clear();
    return buffer;
}

void pp_buffer_release(std::unique_ptr<token_buffer> buffer)
{
    if (buffer && buffer->capacity() <= PP_POOLED_TOKENS_MAX)
        pp_buffer_pool.push_back(std::move(buffer));
}

token_buffer &pp_arg_buffer(size_t i)
{
    if (pp_arg_buffers.size() <= i)
        pp_arg_buffers.resize(i + 1);
    return pp_arg_buffers[i];
}

void pp_print_tokens(const token_buffer &tokens, size_t from = 0)
{
    if (!preprocess_debug)
        return;
    for (size_t i = from; i < tokens.size(); i++)
        printf("%s ", token_name(tokens[i].code, tokens[i].value).c_str());
    printf("\n");
}

void pp_print_macro(const pp_macro *macro)
{
    if (!preprocess_debug)
        return;
    if (macro->kind != PP_MACRO_KIND || macro->name == nullptr) {
        printf("Illegal #define struct\n");
        return;
    }
    printf("#define %s", symbol_name(macro->name));
    if (macro->parameter_count >= 0) {
        printf("(");
        for (size_t i = 0; i < macro->parameters.size(); i++)
            printf(i + 1 < macro->parameters.size() ? "%s, " : "%s)", symbol_name(macro->parameters[i]));
        if (macro->parameters.empty())
            printf(")");
    }
    printf(" ");
    for (const pp_token &token : macro->body)
        printf("%s ", token_name(token.code, token.value).c_str());
    printf("\n");
}

void pp_replay_push(pp_macro *macro, std::unique_ptr<token_buffer> buffer)
{
    const token_buffer *tokens = buffer.get();
    pp_replay_stack.push_back({std::move(buffer), tokens, macro, 0});
    if (preprocess_debug) {
        printf("Preprocess pushing tokens:\n\t");
        pp_print_tokens(*tokens);
    }
}

void pp_replay_push_body(pp_macro *macro)
{
    pp_replay_stack.push_back({nullptr, &macro->body, macro, 0});
}

void pp_replay_pop()
{
    pp_buffer_release(std::move(pp_replay_stack.back().owned));
    pp_replay_stack.pop_back();
    compile_trace(preprocess_debug, "Preprocess popping tokens\n");
}

bool being_expanded(const pp_macro *macro)
{
    for (const pp_frame &frame : pp_replay_stack)
        if (frame.macro == macro)
            return true;
    return false;
}

// The raw token source: replayed tokens first, else the scanner.
token_code preprocess_next_raw_token()
{
    for (;;) {
        if (pp_raw_ended)
            return 0;
        size_t floor = pp_isolations.empty() ? 0 : pp_isolations.back().floor;
        while (pp_replay_stack.size() > floor &&
               pp_replay_stack.back().position >= pp_replay_stack.back().tokens->size())
            pp_replay_pop();
        if (pp_replay_stack.size() <= floor) {
            if (!pp_isolations.empty())
                return 0;
            token_code code = yylex();
            if (code == 0)
                pp_raw_ended = true;
            return code;
        }
        pp_frame &frame = pp_replay_stack.back();
        const pp_token &token = (*frame.tokens)[frame.position++];
        yylval = token.value;
        if (token.code == WHITESPACE) {
            lexer_whitespace_seen = 1;
            compile_trace(preprocess_debug, "Got WHITESPACE in __preprocess_get_next_token\n");
            continue;
        }
        if (token.code == SYNCH) {
            lexer_line = lt_int_of(token.value);
            compile_trace(preprocess_debug, "Got Synch line %d in __preprocess_get_next_token\n",
                          lexer_line);
            continue;
        }
        if (token.code == NEWLINE)
            lexer_line++;
        return token.code;
    }
}

bool ends_line(token_code code)
{
    return code == NEWLINE || code == 0;
}

// Reads over the rest of a directive's line, unless the token just read ended it.
void skip_rest_of_line(token_code last)
{
    while (!ends_line(last))
        last = preprocess_next_raw_token();
}

void define_failed(std::unique_ptr<token_buffer> buffer, token_code last)
{
    pp_buffer_release(std::move(buffer));
    printf("Error: malformed #define on line %d\n", lexer_line);
    skip_rest_of_line(last);
}

// The directive's line has ended where a parameter was due: its line is the one
// before a line end, the current one at the end of the input.
void define_cut_short(std::unique_ptr<token_buffer> buffer, token_code last)
{
    pp_buffer_release(std::move(buffer));
    printf("Error: malformed #define on line %d\n", last == NEWLINE ? lexer_line - 1 : lexer_line);
}

void pp_define()
{
    std::unique_ptr<token_buffer> body = pp_buffer_get();
    token_code t = preprocess_next_raw_token();
    if (t != SYMBOL)
        return define_failed(std::move(body), t);
    Symbol *name = lt_symbol_of(yylval);
    lexer_whitespace_seen = 0;
    t = preprocess_next_raw_token();
    int32_t count = -1;
    std::vector<Symbol *> parameters;
    if (!lexer_whitespace_seen && !ends_line(t)) {
        count = 0; // the token just read stands for the opening parenthesis
        for (bool more = true; more;) {
            t = preprocess_next_raw_token();
            if (t == RIGHTPAREN)
                break;
            if (ends_line(t))
                return define_cut_short(std::move(body), t);
            if (t != SYMBOL)
                return define_failed(std::move(body), t);
            parameters.push_back(lt_symbol_of(yylval));
            count++;
            t = preprocess_next_raw_token();
            if (ends_line(t))
                return define_cut_short(std::move(body), t);
            if (t != COMMA && t != RIGHTPAREN)
                return define_failed(std::move(body), t);
            more = t == COMMA;
        }
        t = preprocess_next_raw_token();
    }
    for (; !ends_line(t); t = preprocess_next_raw_token())
        body->push_back({t, yylval});
    pp_macro &macro = macros.emplace_back();
    macro = pp_macro{PP_MACRO_KIND, name, count, *body, parameters};
    name->macro = &macro;
    pp_buffer_release(std::move(body));
    compile_trace(preprocess_debug, "Got: ");
    pp_print_macro(&macro);
}

void pp_undef()
{
    token_code t = preprocess_next_raw_token();
    if (t == SYMBOL)
        lt_symbol_of(yylval)->macro = nullptr;
    else
        printf("Preprocess: bad syntax in #undef, file %s line %d", lexer_path, lexer_line);
    skip_rest_of_line(t);
}

void pp_include()
{
    token_code t = preprocess_next_raw_token();
    if (t != STRING) {
        printf("Preprocess: #include missing string in line %d\n", lexer_line);
        return skip_rest_of_line(t);
    }
    const char *path = lt_string_of(yylval);
    if (lexer_depth + 1 >= LEXER_LEVELS) {
        printf("Preprocess: #include nested too deeply, %s not included\n", path);
        return skip_rest_of_line(t);
    }
    const char *refusal;
    FILE *file = file_open_input(path, &refusal);
    if (file == nullptr) {
        if (refusal != nullptr)
            printf("Preprocess: Include file %s is %s, not included\n", path, refusal);
        else
            printf("Preprocess: Include file %s not found\n", path);
        return skip_rest_of_line(t);
    }
    compile_trace(preprocess_debug, "Pushing stream for file %s\n", path);
    lexer_push_file(path, file);
}

void pp_conditional(bool want)
{
    const char *directive = want ? "#ifdef" : "#ifndef";
    std::unique_ptr<token_buffer> body = pp_buffer_get();
    token_code t = preprocess_next_raw_token();
    if (t != SYMBOL) {
        printf("Preprocess: bad syntax in #ifdef, file %s line %d", lexer_path, lexer_line);
        skip_rest_of_line(t);
        return pp_buffer_release(std::move(body));
    }
    Symbol *name = lt_symbol_of(yylval);
    skip_rest_of_line(t);
    body->push_back({SYNCH, lt_int_new(lexer_line)});
    compile_trace(preprocess_debug, "Putting SYNCH line %d in #ifdef\n", lexer_line);
    bool keep = (name->macro != nullptr) == want;
    compile_trace(preprocess_debug, keep ? "%s %s succeeded\n" : "%s %s failed\n", directive,
                  symbol_name(name));
    int depth = 0;
    int elses = 0;
    bool in_define_line = false;
    for (;;) {
        lexer_whitespace_seen = 0;
        t = preprocess_next_raw_token();
        if (preprocess_debug)
            printf("%s got %s\n", directive, token_name(t, yylval).c_str());
        if (t == 0) {
            printf("Preprocess: EOF found in %s\n", directive);
            return pp_buffer_release(std::move(body));
        }
        if (t == NEWLINE)
            in_define_line = false;
        else if (t == DEFINE)
            in_define_line = true;
        else if (t == IFDEF || t == IFNDEF || t == POUND_IF)
            depth++;
        else if (t == ENDIF && depth == 0)
            break;
        else if (t == ENDIF)
            depth--;
        else if (t == POUND_ELSE && depth == 0) {
            if (elses++ == 0) {
                keep = !keep;
                continue;
            }
            printf("Preprocess: Multiple #else error file %s, line %d\n", lexer_path, lexer_line);
            keep = false;
        }
        if (!keep)
            continue;
        if (in_define_line && lexer_whitespace_seen)
            body->push_back({WHITESPACE, nullptr});
        body->push_back({t, yylval});
    }
    if (preprocess_debug) {
        printf("In %s body:\n", directive);
        pp_print_tokens(*body);
    }
    if (body->size() > 1)
        pp_replay_push(nullptr, std::move(body));
    else
        pp_buffer_release(std::move(body));
}

void bad_format(const pp_macro *macro)
{
    printf("Bad format for macro %s in line %d\n", symbol_name(macro->name), lexer_line);
}

// Collects argument i of a call; false (the message printed) when the call is
// malformed. A comma that ends the last argument stays in the input, after the
// expansion, with the rest of the call.
bool collect_argument(const pp_macro *macro, size_t i)
{
    token_buffer &argument = pp_arg_buffer(i);
    argument.clear();
    int nesting = 0;
    token_code t;
    for (;;) {
        t = preprocess_next_raw_token();
        if (preprocess_debug)
            printf("Arg %d got %s\n", static_cast<int>(i), token_name(t, yylval).c_str());
        if (t == 0) {
            bad_format(macro);
            return false;
        }
        if (nesting == 0 && t == COMMA)
            break;
        if (nesting == 0 && t == RIGHTPAREN) {
            if (static_cast<int32_t>(i) + 1 == macro->parameter_count)
                break;
            printf("Too few arguments to macro %s in line %d\n", symbol_name(macro->name), lexer_line);
            return false;
        }
        nesting += t == LEFTPAREN ? 1 : t == RIGHTPAREN ? -1 : 0;
        argument.push_back({t, yylval});
    }
    if (argument.empty()) {
        bad_format(macro);
        return false;
    }
    if (t == COMMA && static_cast<int32_t>(i) + 1 == macro->parameter_count) {
        std::unique_ptr<token_buffer> rest = pp_buffer_get();
        rest->push_back({t, yylval});
        pp_replay_push(nullptr, std::move(rest));
    }
    return true;
}

// The position of the parameter named so, or -1.
int pp_param_tokens(const pp_macro *macro, const Symbol *name)
{
    for (size_t i = 0; i < macro->parameters.size(); i++)
        if (macro->parameters[i] == name)
            return static_cast<int>(i);
    return -1;
}

// The replay stack has grown past its limit: the line ends here, its tokens not yet
// read dropped, as after the scanner's end.
void expansion_without_end(const pp_macro *macro)
{
    printf("Macro %s expands without end in line %d\n", symbol_name(macro->name), lexer_line);
    pp_replay_stack.clear();
    pp_raw_ended = true;
}

// Counts n more tokens made by the macro; past the limit the line is dropped: the
// message names the macro the line's expansion started from, and the parse is
// abandoned as by a compile error.
void count_made(const pp_macro *macro, size_t n)
{
    pp_tokens_made += n;
    if (pp_tokens_made <= PP_TOKENS_LIMIT)
        return;
    for (size_t i = 0; i < pp_replay_stack.size(); i++) {
        if (!pp_isolations.empty() && i == pp_isolations.front().floor) {
            macro = pp_isolations.front().macro;
            break;
        }
        if (pp_replay_stack[i].macro != nullptr) {
            macro = pp_replay_stack[i].macro;
            break;
        }
    }
    printf("Macro %s makes more than %zu tokens in line %d: line dropped\n", symbol_name(macro->name),
           PP_TOKENS_LIMIT, lexer_line);
    fflush(stdout);
    pp_replay_stack.clear();
    pp_isolations.clear();
    pp_raw_ended = true;
    pp_line_dropped = true;
    compile_error_count++;
    throw compile_abandon{};
}

void pp_expand(pp_macro *macro);

void pp_push_token(token_code code, lt_value value)
{
    std::unique_ptr<token_buffer> buffer = pp_buffer_get();
    buffer->push_back({code, value});
    pp_replay_push(nullptr, std::move(buffer));
}

// An argument of the macro macro-expanded on its own, as C expands an argument
// before substituting it: replayed above a floor where its input ends, its
// macros expanded (but those whose expansion is being read below, as ever). A
// function-like macro's name that ends the argument stays a name: what follows
// the call may yet give it its arguments.
void pp_expand_argument(pp_macro *macro, token_buffer &argument)
{
    bool has_macro = std::any_of(argument.begin(), argument.end(), [](const pp_token &t) {
        return t.code == SYMBOL && lt_symbol_of(t.value)->macro != nullptr;
    });
    if (!has_macro)
        return;
    // Replayed once more: calls nested in their own arguments copy each level's
    // whole argument, and so count.
    count_made(macro, argument.size());
    std::unique_ptr<token_buffer> tokens = pp_buffer_get();
    tokens->swap(argument);
    pp_isolations.push_back({pp_replay_stack.size(), macro});
    pp_replay_push(nullptr, std::move(tokens));
    for (token_code t; (t = preprocess_next_raw_token()) != 0;) {
        lt_value value = yylval;
        pp_macro *inner = t == SYMBOL ? lt_symbol_of(value)->macro : nullptr;
        if (inner != nullptr && !being_expanded(inner)) {
            if (inner->parameter_count < 0)
                pp_expand(inner);
            else if (token_code next = preprocess_next_raw_token(); next != 0) {
                pp_push_token(next, yylval);
                pp_expand(inner);
            } else {
                argument.push_back({t, value});
            }
        } else if (t != NEWLINE) { // its line was counted as it was read
            argument.push_back({t, value});
        }
    }
    pp_isolations.pop_back();
}

void pp_expand(pp_macro *macro)
{
    if (pp_replay_stack.size() >= PP_DEPTH_LIMIT)
        return expansion_without_end(macro);
    if (macro->parameter_count < 0) {
        count_made(macro, macro->body.size());
        if (!macro->body.empty())
            pp_replay_push_body(macro);
        return;
    }
    std::unique_ptr<token_buffer> expansion = pp_buffer_get();
    if (preprocess_next_raw_token() != LEFTPAREN) {
        bad_format(macro);
        return pp_buffer_release(std::move(expansion));
    }
    for (int32_t i = 0; i < macro->parameter_count; i++)
        if (!collect_argument(macro, i))
            return pp_buffer_release(std::move(expansion));
    // A macro without parameters takes its closing parenthesis too.
    if (macro->parameter_count == 0 && preprocess_next_raw_token() != RIGHTPAREN) {
        bad_format(macro);
        return pp_buffer_release(std::move(expansion));
    }
    if (macro->body.empty())
        return pp_buffer_release(std::move(expansion));
    // The arguments' own buffers: expanding them uses the shared ones again.
    std::vector<token_buffer> arguments(macro->parameter_count);
    std::vector<bool> expanded(macro->parameter_count, false);
    for (int32_t i = 0; i < macro->parameter_count; i++)
        arguments[i].swap(pp_arg_buffers[i]);
    for (const pp_token &token : macro->body) {
        int parameter = token.code == SYMBOL ? pp_param_tokens(macro, lt_symbol_of(token.value)) : -1;
        if (parameter < 0) {
            count_made(macro, 1);
            expansion->push_back(token);
            continue;
        }
        token_buffer &argument = arguments[parameter];
        if (!expanded[parameter]) {
            pp_expand_argument(macro, argument);
            expanded[parameter] = true;
            if (pp_raw_ended) // the line was cut short
                return pp_buffer_release(std::move(expansion));
        }
        count_made(macro, argument.size());
        expansion->insert(expansion->end(), argument.begin(), argument.end());
    }
    pp_replay_push(macro, std::move(expansion));
    if (preprocess_debug) {
        printf("Expanded to :  ");
        pp_print_tokens(*pp_replay_stack.back().tokens);
    }
}

} // namespace

int preprocess_init()
{
    pp_buffer_pool.clear();
    pp_arg_buffers.clear();
    pp_replay_stack.clear();
    return 1;
}

int preprocess_reset()
{
    pp_replay_stack.clear();
    pp_isolations.clear();
    pp_tokens_made = 0;
    pp_line_dropped = false;
    pp_raw_ended = false;
    pp_end_returned = false;
    lexer_path = "User Interaction";
    return 1;
}

bool preprocess_line_dropped()
{
    return pp_line_dropped;
}

token_code preprocess_get_token()
{
    if (pp_end_returned) {
        compile_trace(preprocess_debug, "Preprocess returning EOF\n");
        return 0;
    }
    for (;;) {
        token_code t = preprocess_next_raw_token();
        if (t == 0) {
            pp_end_returned = true;
            compile_trace(preprocess_debug, "Preprocess returning END_OF_INPUT\n");
            return END_OF_INPUT;
        }
        if (t == NEWLINE)
            continue;
        if (t == SYMBOL) {
            Symbol *name = lt_symbol_of(yylval);
            if (name->macro != nullptr && !being_expanded(name->macro)) {
                pp_expand(name->macro);
                continue;
            }
            if (name->typedef_type != nullptr)
                t = TYPE;
        }
        switch (t) {
        case DEFINE:
            pp_define();
            continue;
        case INCLUDE:
            pp_include();
            continue;
        case IFDEF:
            pp_conditional(true);
            continue;
        case IFNDEF:
            pp_conditional(false);
            continue;
        case UNDEF:
            pp_undef();
            continue;
        default:
            if (preprocess_debug)
                printf("Preprocess: returning token %s\n", token_name(t, yylval).c_str());
            return t;
        }
    }
}
