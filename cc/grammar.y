/* The grammar of typed C, for byacc. Productions in the order of their numbers
   in the parser's traces; precedence from the list below, lowest first. */

%{
#include <cstdio>
#include <string>
#include <vector>

#include "grammar.h"
#include "constant.h"
#include "errors.h"
#include "lexer.h"
#include "preprocess.h"
#include "symtab.h"
#include "type.h"

// The automaton is wrapped by yyparse (defined as "(yyparse)" below, out of the
// macro's reach).
#define yyparse(...) grammar_automaton(__VA_ARGS__)
#define yylex grammar_token
#define YYSTYPE lt_value
// The automaton's stack grows as it needs, up to room for a line as deep as the
// compiler takes (grammar_token refuses one with more brackets open): a level
// takes up to 4 entries (a conditional, "c ? "), a cast 3, a bracket 1 or 2.
#define YYINITSTACKSIZE 500
#define YYSTACKSIZE (16 * COMPILE_NESTING_LIMIT)

// byacc writes the automaton's trace on standard error in words of its own; the
// stream it writes to turns them into the parser's trace lines on standard output.
static FILE *grammar_trace_stream();
#undef stderr
#define stderr grammar_trace_stream()

static int grammar_token();
static void yyerror(const char *message);
static lt_value declare(const char *head, lt_value base, lt_value declarators);
static void hide_typedefs(lt_value declarations);
static Type *typedef_of(Symbol *name);

static lt_value node(const char *head, std::initializer_list<lt_value> items = {})
{
    return lt_node(head, items);
}

static Type *type_of(lt_value value)
{
    return lt_type_of(value);
}

static lt_value typed(Type *type)
{
    return lt_type_new(type);
}

// An array of count elements. A count that no int holds is refused: a long
// long by name, an unsigned int above INT_MAX as too large.
static lt_value array_of(lt_value element, lt_value count)
{
    constant_value n = constant_literal(count);
    if (n.is_unsigned && n.bits > INT32_MAX)
        compile_error("the array size %u is too large", n.bits);
    return typed(type_make_array(type_of(element), static_cast<int32_t>(n.bits)));
}

// An abstract declarator of the name.
static lt_value declarator(lt_value name)
{
    return typed(type_make_abstract_decl(lt_symbol_of(name)));
}

// [T name] of a parameter, from its base type and declarator.
static lt_value parameter(lt_value base, lt_value declared)
{
    Symbol *name = nullptr;
    Type *type = type_apply_abstractdecl(&name, type_of(base), type_of(declared));
    return lt_vector({typed(type), name});
}
%}

%expect 1
%expect-rr 0

%token EQUAL 257 PLUSEQUAL 258 MINUSEQUAL 259 TIMESEQUAL 260 DIVIDEEQUAL 261
%token MODULOEQUAL 262 BITANDEQUAL 263 BITIOREQUAL 264 BITXOREQUAL 265
%token LSHIFTEQUAL 266 RSHIFTEQUAL 267 QUESTIONMARK 268 COLON 269 LOGIOR 270
%token LOGAND 271 BITIOR 272 BITXOR 273 BITAND 274 EQUALEQUAL 275 NOTEQUAL 276
%token LESSTHAN 277 GREATERTHAN 278 LESSTHANEQUAL 279 GREATERTHANEQUAL 280
%token LSHIFT 281 RSHIFT 282 PLUS 283 MINUS 284 TIMES 285 DIVIDE 286 MODULO 287
%token CAST 288 UNARY 289 POSTFIX 290 PLUSPLUS 291 MINUSMINUS 292 ARROW 293 DOT 294
%token FUNCCALL 295 AREF 296 LEFTBRACKET 297 LEFTPAREN 298 BITNOT 299 LOGNOT 300
%token NEWLINE 301 FILE_SEPARATOR 302 EXTENSION_PRINT 303 BINARY_MODULE 304
%token BINARY_SUBROUTINE_DEF 305 BINARY_VARIABLE_DEF 306 EXECUTE_ON_STARTUP 307
%token PERSISTENT 308 START_PROCESS 309 KILL_PROCESS 310 DEFER 311
%token INIT_INTERRUPTS 312 PEEK 313 ARRAY_SIZE 314 PEEKWORD 315 POKE 316
%token BENCHMARK 317 BITSET 318 BITCLR 319 POKEWORD 320 PRINTF 321 MSECONDS 322
%token EXCLUSIVE 323 WHENEVER 324 DONE_WHENEVER 325 BEHAVIOR 326 CONNECT 327
%token SIN 328 COS 329 TAN 330 SQRT 331 ATAN 332 LOG10 333 LOGE 334 EXP10 335
%token EXPE 336 CONST 337 VOID 338 CHAR 339 INT 340 LONG 341 FLOAT 342 STATIC 343
%token VOLATILE 344 AUTO 345 REGISTER 346 SIGNED 347 UNSIGNED 348 EXTERN 349
%token SHORT 350 STRING 351 WHILE 352 FOR 353 IF 354 ELSE 355 RETURN 356 BREAK 357
%token SYMBOL 358 FLOATING_POINT 359 INTEGER 360 LONG_INT 361 COMMA 362
%token SEMICOLON 363 RIGHTPAREN 364 LEFTBRACE 365 RIGHTBRACE 366 RIGHTBRACKET 367
%token SYNCH 368 STRUCT 369 UNION 370 ENUM 371 DEFINE 372 INCLUDE 373 IFDEF 374
%token IFNDEF 375 UNDEF 376 ENDIF 377 POUND_IF 378 ELIF 379 POUND_ELSE 380
%token TYPEOF 381 SIZEOF 382 ILLEGAL_CHAR 383 CONTINUE 384 END_OF_INPUT 385
%token TYPEDEF 386 TYPE 387 DO 388 CASE 389 GOTO 390 SWITCH 391 WHITESPACE 392

%right EQUAL PLUSEQUAL MINUSEQUAL TIMESEQUAL DIVIDEEQUAL MODULOEQUAL LSHIFTEQUAL
       RSHIFTEQUAL BITANDEQUAL BITXOREQUAL BITIOREQUAL
%right QUESTIONMARK COLON
%left LOGIOR
%left LOGAND
%left BITIOR
%left BITXOR
%left BITAND
%left EQUALEQUAL NOTEQUAL
%left LESSTHAN GREATERTHAN LESSTHANEQUAL GREATERTHANEQUAL
%left LSHIFT RSHIFT
%left PLUS MINUS
%left TIMES DIVIDE MODULO
%right UNARY CAST BITNOT LOGNOT
%left PLUSPLUS MINUSMINUS LEFTBRACKET LEFTPAREN DOT ARROW

%start interaction

%%

interaction
    : END_OF_INPUT { parse_result = lt_list({node("void")}); }
    | interaction_list END_OF_INPUT { parse_result = $1; }
    ;

interaction_list
    : interaction_item { $$ = lt_list({$1}); }
    | interaction_list interaction_item { $$ = lt_append($1, $2); }
    ;

interaction_item
    : declaration_or_statement
    | procedure_definition
    ;

procedure_definition
    : typedec abstract_declarator block {
          Symbol *name = nullptr;
          Type *type = type_apply_abstractdecl(&name, type_of($1), type_of($2));
          $$ = node("defun", {typed(type), nullptr, name, $3});
      }
    ;

optional_arglist
    : /* empty */ { $$ = nullptr; }
    | definition_arglist
    ;

definition_arglist
    : definition_arg { $$ = lt_list({$1}); }
    | definition_arglist COMMA definition_arg { $$ = lt_append($1, $3); }
    ;

definition_arg
    : typedec abstract_declarator_optional_sym { $$ = parameter($1, $2); }
    | SYMBOL { $$ = lt_vector({nullptr, $1}); }
    ;

abstract_declarator
    : SYMBOL { $$ = declarator($1); }
    | TYPE { $$ = declarator($1); }
    | abstract_declarator LEFTBRACKET RIGHTBRACKET { $$ = typed(type_make_array(type_of($1), -1)); }
    | abstract_declarator LEFTBRACKET integer_constant RIGHTBRACKET {
          $$ = array_of($1, $3);
      }
    | LEFTPAREN abstract_declarator RIGHTPAREN { $$ = $2; }
    | TIMES abstract_declarator { $$ = typed(type_make_pointer(type_of($2))); }
    | abstract_declarator LEFTPAREN optional_arglist RIGHTPAREN {
          $$ = typed(type_make_function(type_of($1), $3));
      }
    ;

integer_constant
    : INTEGER
    ;

abstract_declarator_optional_sym
    : /* empty */ { $$ = declarator(lt_symbol_new("_nil")); }
    | SYMBOL { $$ = declarator($1); }
    | abstract_declarator_optional_sym LEFTBRACKET RIGHTBRACKET {
          $$ = typed(type_make_array(type_of($1), -1));
      }
    | abstract_declarator_optional_sym LEFTBRACKET INTEGER RIGHTBRACKET {
          $$ = array_of($1, $3);
      }
    | TIMES abstract_declarator_optional_sym { $$ = typed(type_make_pointer(type_of($2))); }
    | LEFTPAREN abstract_declarator_optional_sym RIGHTPAREN LEFTPAREN optional_arglist RIGHTPAREN {
          $$ = typed(type_make_function(type_of($2), $5));
      }
    ;

block
    : LEFTBRACE optional_declaration_or_statement_list RIGHTBRACE { $$ = node("retblock", {$2}); }
    ;

optional_declaration_or_statement_list
    : /* empty */ { $$ = nullptr; }
    | declaration_or_statement_list
    ;

declaration_or_statement_list
    : declaration_or_statement { $$ = lt_list({$1}); }
    | declaration_or_statement_list declaration_or_statement { $$ = lt_append($1, $2); }
    ;

declaration_or_statement
    : typedef
    | declaration
    | statement_or_block
    ;

typedef
    : TYPEDEF typedec decl_list SEMICOLON { $$ = declare("typedef", $2, $3); }
    ;

statement_or_block
    : statement
    | block
    ;

statement
    : expression SEMICOLON { $$ = $1; }
    | statement_not_expression
    ;

declaration
    : typedec optional_decl_list SEMICOLON {
          if ($2 == nullptr) {
              $$ = $1;
          } else {
              $$ = declare("symdef", $1, $2);
              hide_typedefs($$);
          }
      }
    ;

optional_decl_list
    : decl_list
    | /* empty */ { $$ = nullptr; }
    ;

decl_list
    : decl
    | decl_list COMMA decl { $$ = lt_append($1, $3); }
    ;

decl
    : abstract_declarator EQUAL init_expression { $$ = lt_list({$1, $3}); }
    | abstract_declarator { $$ = lt_list({$1, nullptr}); }
    ;

statement_not_expression
    : control_flow_statement
    | loop_statement
    | conditional_statement
    | SEMICOLON { $$ = node("void"); }
    ;

control_flow_statement
    : RETURN expression SEMICOLON { $$ = node("return", {$2}); }
    | RETURN SEMICOLON { $$ = node("return", {nullptr}); }
    | RETURN LEFTPAREN RIGHTPAREN SEMICOLON { $$ = node("return", {nullptr}); }
    | BREAK SEMICOLON { $$ = node("break"); }
    | CONTINUE SEMICOLON { $$ = node("continue"); }
    ;

loop_statement
    : WHILE LEFTPAREN expression RIGHTPAREN statement_or_block { $$ = node("while", {$3, $5}); }
    | FOR LEFTPAREN optional_expression SEMICOLON optional_expression SEMICOLON optional_expression
      RIGHTPAREN statement_or_block { $$ = node("for", {$3, $5, $7, $9}); }
    | DO statement_or_block WHILE LEFTPAREN expression RIGHTPAREN { $$ = node("dowhile", {$2, $5}); }
    ;

conditional_statement
    : IF LEFTPAREN expression RIGHTPAREN statement_or_block optional_else_clause {
          $$ = node("if", {$3, $5, $6});
      }
    | SWITCH LEFTPAREN expression RIGHTPAREN statement_or_block { $$ = node("switch", {$3, $5}); }
    ;

optional_else_clause
    : /* empty */ { $$ = nullptr; }
    | ELSE statement_or_block { $$ = $2; }
    ;

optional_expression
    : /* empty */ { $$ = nullptr; }
    | expression
    ;

init_expression
    : expression
    | complex_init_expression
    ;

expression_list
    : expression { $$ = lt_list({$1}); }
    | expression_list COMMA expression { $$ = lt_append($1, $3); }
    ;

optional_expression_list
    : /* empty */ { $$ = nullptr; }
    | expression_list
    ;

complex_init_expression
    : LEFTBRACE optional_complex_init_list RIGHTBRACE { $$ = $2; }
    ;

optional_complex_init_list
    : /* empty */ { $$ = nullptr; }
    | complex_init_list
    ;

complex_init_list
    : complex_init_item { $$ = lt_list({$1}); }
    | complex_init_list COMMA complex_init_item { $$ = lt_append($1, lt_list({$3})); }
    ;

complex_init_item
    : complex_init_expression
    | expression
    ;

constant
    : INTEGER
    | LONG_INT
    | FLOATING_POINT
    | STRING
    ;

expression
    : SYMBOL
    | LEFTPAREN expression RIGHTPAREN { $$ = $2; }
    | constant
    | expression LEFTBRACKET expression RIGHTBRACKET { $$ = node("aref", {$1, $3}); }
    | expression LEFTPAREN optional_expression_list RIGHTPAREN { $$ = node("call", {$1, $3}); }
    | expression DOT SYMBOL { $$ = node("sdot", {$1, $3}); }
    | expression ARROW SYMBOL { $$ = node("sarrow", {$1, $3}); }
    | expression PLUSPLUS { $$ = node("postinc", {$1}); }
    | expression MINUSMINUS { $$ = node("postdec", {$1}); }
    | PLUSPLUS expression %prec UNARY { $$ = node("preinc", {$2}); }
    | MINUSMINUS expression %prec UNARY { $$ = node("predec", {$2}); }
    | SIZEOF LEFTPAREN expression RIGHTPAREN { $$ = node("sizeof", {typed(type_make_typeof($3))}); }
    | SIZEOF LEFTPAREN type RIGHTPAREN { $$ = node("sizeof", {$3}); }
    | BITNOT expression { $$ = node("~", {$2}); }
    | LOGNOT expression { $$ = node("!", {$2}); }
    | MINUS expression %prec UNARY { $$ = node("neg", {$2}); }
    | PLUS expression %prec UNARY { $$ = node("plus", {$2}); }
    | BITAND expression %prec UNARY { $$ = node("addr_of", {$2}); }
    | TIMES expression %prec UNARY { $$ = node("deref", {$2}); }
    | LEFTPAREN coercion_type RIGHTPAREN expression %prec CAST { $$ = node("coerce", {$4, $2}); }
    | expression TIMES expression { $$ = node("*", {$1, $3}); }
    | expression DIVIDE expression { $$ = node("/", {$1, $3}); }
    | expression MODULO expression { $$ = node("%", {$1, $3}); }
    | expression PLUS expression { $$ = node("+", {$1, $3}); }
    | expression MINUS expression { $$ = node("-", {$1, $3}); }
    | expression LSHIFT expression { $$ = node("<<", {$1, $3}); }
    | expression RSHIFT expression { $$ = node(">>", {$1, $3}); }
    | expression LESSTHAN expression { $$ = node("<", {$1, $3}); }
    | expression GREATERTHAN expression { $$ = node(">", {$1, $3}); }
    | expression LESSTHANEQUAL expression { $$ = node("<=", {$1, $3}); }
    | expression GREATERTHANEQUAL expression { $$ = node(">=", {$1, $3}); }
    | expression EQUALEQUAL expression { $$ = node("==", {$1, $3}); }
    | expression NOTEQUAL expression { $$ = node("!=", {$1, $3}); }
    | expression BITAND expression { $$ = node("&", {$1, $3}); }
    | expression BITXOR expression { $$ = node("^", {$1, $3}); }
    | expression BITIOR expression { $$ = node("|", {$1, $3}); }
    | expression LOGAND expression { $$ = node("&&", {$1, $3}); }
    | expression LOGIOR expression { $$ = node("||", {$1, $3}); }
    | expression QUESTIONMARK expression COLON expression { $$ = node("?:", {$1, $3, $5}); }
    | expression EQUAL expression { $$ = node("=", {$1, $3}); }
    | expression PLUSEQUAL expression { $$ = node("+=", {$1, $3}); }
    | expression MINUSEQUAL expression { $$ = node("-=", {$1, $3}); }
    | expression TIMESEQUAL expression { $$ = node("*=", {$1, $3}); }
    | expression DIVIDEEQUAL expression { $$ = node("/=", {$1, $3}); }
    | expression MODULOEQUAL expression { $$ = node("%=", {$1, $3}); }
    | expression LSHIFTEQUAL expression { $$ = node("<<=", {$1, $3}); }
    | expression RSHIFTEQUAL expression { $$ = node(">>=", {$1, $3}); }
    | expression BITANDEQUAL expression { $$ = node("&=", {$1, $3}); }
    | expression BITXOREQUAL expression { $$ = node("^=", {$1, $3}); }
    | expression BITIOREQUAL expression { $$ = node("|=", {$1, $3}); }
    | expression_extensions
    ;

expression_extensions
    : EXTENSION_PRINT LEFTPAREN expression RIGHTPAREN { $$ = node("print", {$3}); }
    ;

compound_declaration
    : STRUCT optional_symbol LEFTBRACE compound_declaration_list RIGHTBRACE {
          $$ = typed(type_make_compound(TYPE_STRUCT, lt_symbol_of($2), -1, $4));
      }
    | UNION optional_symbol LEFTBRACE compound_declaration_list RIGHTBRACE {
          $$ = typed(type_make_compound(TYPE_UNION, lt_symbol_of($2), -1, $4));
      }
    | ENUM optional_symbol LEFTBRACE enum_declaration_list optional_comma RIGHTBRACE {
          $$ = typed(type_declare_enum(lt_symbol_of($2), $4));
      }
    ;

optional_symbol
    : SYMBOL
    | /* empty */ { $$ = make_unnamed_tag(); }
    ;

optional_comma
    : COMMA
    | /* empty */ { $$ = nullptr; }
    ;

enum_declaration_list
    : enum_declaration_line { $$ = lt_list({$1}); }
    | enum_declaration_list COMMA enum_declaration_line { $$ = lt_append($1, $3); }
    ;

enum_declaration_line
    : SYMBOL { $$ = lt_vector({$1}); }
    | SYMBOL EQUAL expression { $$ = lt_vector({$1, $3}); }
    ;

compound_declaration_list
    : compound_element_declaration_line
    | compound_declaration_list compound_element_declaration_line { $$ = lt_append($1, $2); }
    ;

compound_element_declaration_line
    : typedec compound_element_declarations SEMICOLON { $$ = declare(nullptr, $1, $2); }
    ;

compound_element_declarations
    : compound_element_declaration
    | compound_element_declarations COMMA compound_element_declaration { $$ = lt_append($1, $3); }
    ;

compound_element_declaration
    : abstract_declarator { $$ = lt_list({$1, nullptr}); }
    | abstract_declarator COLON INTEGER { $$ = lt_list({$1, $3}); }
    ;

typedec
    : type
    ;

type
    : simple_type
    | CONST type { $$ = $2; }
    | VOLATILE type { $$ = $2; }
    | AUTO type { $$ = $2; }
    | EXTERN type { $$ = $2; }
    | STATIC type { $$ = $2; }
    | REGISTER type { $$ = $2; }
    | UNSIGNED type { $$ = typed(type_unsigned(type_of($2))); }
    | SIGNED type { $$ = typed(type_signed(type_of($2))); }
    | compound_declaration
    | TYPE { $$ = typed(typedef_of(lt_symbol_of($1))); }
    ;

coercion_type
    : type
    | coercion_type TIMES { $$ = typed(type_make_pointer(type_of($1))); }
    ;

simple_type
    : INT { $$ = typed(type_int()); }
    | LONG { $$ = typed(type_long()); }
    | FLOAT { $$ = typed(type_float()); }
    | VOID { $$ = typed(type_void()); }
    | CHAR { $$ = typed(type_char()); }
    | SHORT { $$ = typed(type_short()); }
    | STRUCT SYMBOL { $$ = typed(type_tag_lookup(TYPE_STRUCT, lt_symbol_of($2))); }
    | UNION SYMBOL { $$ = typed(type_tag_lookup(TYPE_UNION, lt_symbol_of($2))); }
    | ENUM SYMBOL { $$ = typed(type_tag_lookup(TYPE_ENUM, lt_symbol_of($2))); }
    | TYPEOF LEFTPAREN expression RIGHTPAREN { $$ = typed(type_make_typeof($3)); }
    | TYPEOF LEFTPAREN type RIGHTPAREN { $$ = typed(type_make_typeof($3)); }
    ;

%%

lt_value parse_result = nullptr;

namespace {

int32_t unnamed_tag_count = 1;

// Braces open in the tokens handed to the automaton, and the typedefs hidden by
// declarations inside them: a typedef name declared again as a variable in a
// block is a variable until the block's closing brace.
struct hidden_typedef {
    Symbol *name;
    Type *type;
    int depth;
};
int brace_depth = 0;
bool brace_closed = false;
int bracket_depth = 0; // parentheses, brackets and braces open
std::vector<hidden_typedef> hidden;

void restore_typedefs(int above)
{
    while (!hidden.empty() && hidden.back().depth > above) {
        hidden.back().name->typedef_type = hidden.back().type;
        hidden.pop_back();
    }
}

// Forgets a hidden typedef that a new typedef of the name replaces.
void forget_hidden(Symbol *name)
{
    for (size_t i = hidden.size(); i-- > 0;)
        if (hidden[i].name == name)
            hidden.erase(hidden.begin() + static_cast<long>(i));
}

} // namespace

// The preprocessor's tokens. A closing brace ends its block's hidden typedefs
// once the automaton has reduced the block, before the next name is classed.
static int grammar_token()
{
    if (brace_closed) {
        brace_closed = false;
        brace_depth--;
        restore_typedefs(brace_depth);
    }
    int token = preprocess_get_token();
    if (token == LEFTBRACE)
        brace_depth++;
    brace_closed = token == RIGHTBRACE && brace_depth > 0;
    if (token == LEFTPAREN || token == LEFTBRACKET || token == LEFTBRACE) {
        if (++bracket_depth > COMPILE_NESTING_LIMIT)
            nesting_refused();
    } else if (token == RIGHTPAREN || token == RIGHTBRACKET || token == RIGHTBRACE) {
        bracket_depth--;
    }
    return token;
}

static void yyerror(const char *message)
{
    // The one error byacc words itself: its stack is full, which only a line
    // nested deeper than the compiler takes fills.
    if (std::string(message) == "yacc stack overflow")
        nesting_refused();
    parse_error(message);
}

// One item per declarator of the flat list declarator, second, declarator,
// second...: [head T name second], or [T name second] for a struct member.
static lt_value declare(const char *head, lt_value base, lt_value declarators)
{
    lt_value items = nullptr;
    for (lt_value rest = declarators; rest != nullptr; rest = lt_cdr(lt_cdr(rest))) {
        Symbol *name = nullptr;
        Type *type = type_apply_abstractdecl(&name, type_of(base), type_of(lt_car(rest)));
        lt_value second = lt_car(lt_cdr(rest));
        lt_value item = head ? lt_node(head, {typed(type), name, second})
                             : lt_vector({typed(type), name, second});
        items = lt_append(items, lt_list({item}));
        if (head != nullptr && std::string(head) == "typedef") {
            forget_hidden(name);
            name->typedef_type = type;
        }
    }
    return items;
}

// The names a declaration inside a block binds stop being type names there.
static void hide_typedefs(lt_value declarations)
{
    if (brace_depth == 0)
        return;
    for (lt_value rest = declarations; rest != nullptr; rest = lt_cdr(rest)) {
        Symbol *name = lt_symbol_of(lt_nth(lt_car(rest), 2));
        if (name->typedef_type != nullptr) {
            hidden.push_back({name, name->typedef_type, brace_depth});
            name->typedef_type = nullptr;
        }
    }
}

// The typedef of a type-name token, also when a declaration has hidden it since
// the token was read.
static Type *typedef_of(Symbol *name)
{
    for (size_t i = hidden.size(); name->typedef_type == nullptr && i-- > 0;)
        if (hidden[i].name == name)
            return hidden[i].type;
    return name->typedef_type;
}

// --- The trace ---

namespace {

std::string trace_pending; // of the line being written

void replace_once(std::string &text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
}

// One line as byacc words it, "yydebug[depth]: what", written as the parser's
// trace line "yydebug: what": a token is read without the word "token", the end
// of the input is "end-of-file", and the accepting state is a state like any
// other. byacc's heading line and its notes on the stack's size have no depth
// and are not written.
void trace_line(std::string line)
{
    size_t what = line.find("]: ");
    if (line.compare(0, 8, "yydebug[") != 0 || what == std::string::npos)
        return;
    line.erase(0, what + 3);
    if (line.find(", reading token ") != std::string::npos) {
        replace_once(line, ", reading token ", ", reading ");
        replace_once(line, " ($end)", " (end-of-file)");
    }
    replace_once(line, " to final state ", " to state ");
    printf("yydebug: %s\n", line.c_str());
}

ssize_t trace_write(void *, const char *bytes, size_t size)
{
    trace_pending.append(bytes, size);
    for (size_t end; (end = trace_pending.find('\n')) != std::string::npos;) {
        trace_line(trace_pending.substr(0, end));
        trace_pending.erase(0, end + 1);
    }
    return static_cast<ssize_t>(size);
}

} // namespace

static FILE *grammar_trace_stream()
{
    static FILE *stream = [] {
        FILE *made = fopencookie(nullptr, "w", {nullptr, trace_write, nullptr, nullptr});
        if (made != nullptr)
            setvbuf(made, nullptr, _IONBF, 0);
        return made != nullptr ? made : stdout;
    }();
    return stream;
}

namespace {

// Every typedef a block of the line hid is back when the parse ends, however it
// ends.
struct block_state_reset {
    ~block_state_reset()
    {
        restore_typedefs(0);
        brace_depth = 0;
        brace_closed = false;
        bracket_depth = 0;
    }
};

} // namespace

int (yyparse)()
{
    parse_result = nullptr;
    trace_pending.clear();
    block_state_reset reset;
    return grammar_automaton() == 0 ? 0 : 1;
}

void parse_error(const char *message)
{
    // With no lookahead read yychar is -1, which shows as "EOF".
    compile_error_located("Error: %s before token \"%s\"", message, token_name(yychar, yylval).c_str());
}

void compile_state_reset()
{
    compile_error_count = 0;
    lexer_line = 1;
}

Symbol *make_unnamed_tag()
{
    Symbol *tag = symbol_create("_unnamed_" + std::to_string(unnamed_tag_count));
    unnamed_tag_count++;
    return tag;
}
