#include "lexer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "errors.h"
#include "strings.h"
#include "symtab.h"

int32_t lexer_depth = 1;
int32_t lexer_whitespace_seen = 0;
int lexer_debug = 0;

namespace {

// One level of the input-source stack.
struct lexer_source {
    FILE *file = nullptr;
    std::string text;      // a pushed text
    size_t taken = 0;      // of text, handed to the scanner
    bool has_text = false;
    const char *saved_path = nullptr;
    int32_t saved_line = 0;
};

lexer_source levels[LEXER_LEVELS];

constexpr int READ_CHUNK = 8192; // a typed line is taken in pieces of at most this

// The scanner's buffer: the text taken from the sources and not yet scanned
// starts at pos. input_ended: the top level gave nothing more while a token was
// being matched, so the next token starts with the end of that level.
std::string buffer;
size_t pos = 0;
bool input_ended = false;

void clear_level(lexer_source &level)
{
    if (level.file)
        fclose(level.file);
    level = lexer_source{};
}

// Back to the saved path and line of the top level, which is dropped.
void lexer_pop_level()
{
    lexer_source &top = levels[lexer_depth];
    lexer_line = top.saved_line;
    lexer_path = top.saved_path;
    clear_level(top);
    lexer_depth--;
}

void lexer_restart()
{
    buffer.clear();
    pos = 0;
    input_ended = false;
}

// One line of a file, given a line end when it is the file's last and has none
// (so a directive on it ends with the file); 0 at the end of the file.
size_t read_file_line(FILE *file, char *into, int max)
{
    for (;;) {
        if (fgets(into, max, file) == nullptr)
            return 0;
        size_t count = strlen(into);
        if (count == 0)
            continue; // a line that begins with a NUL byte holds no text
        if (into[count - 1] != '\n' && count + 1 < static_cast<size_t>(max) && feof(file)) {
            into[count++] = '\n';
            into[count] = '\0';
        }
        return count;
    }
}

// The scanner's input: the next piece of the top level's text; a file that ends
// is popped and reading goes on below it. 0 when the level has no more input.
int lexer_read_input(char *into, int max)
{
    for (;;) {
        lexer_source &top = levels[lexer_depth];
        if (top.file != nullptr) {
            size_t count = read_file_line(top.file, into, max);
            if (count > 0) {
                compile_trace(lexer_debug, "read file size %d\n", static_cast<int>(count));
                return static_cast<int>(count);
            }
            if (lexer_depth <= 0)
                return 0;
            compile_trace(lexer_debug, "lexer read popping stream\n");
            lexer_pop_level();
            continue;
        }
        if (!top.has_text || top.taken >= top.text.size()) {
            compile_trace(lexer_debug, "lexer <EOF>\n");
            return 0;
        }
        size_t count = std::min(top.text.size() - top.taken, static_cast<size_t>(max));
        memcpy(into, top.text.data() + top.taken, count);
        top.taken += count;
        compile_trace(lexer_debug, "read string size %d\n", static_cast<int>(count));
        return static_cast<int>(count);
    }
}

// The scanner's end-of-input hook: 1 ends the input, 0 goes on with the level
// below.
int lexer_pop_stream()
{
    clear_level(levels[lexer_depth]);
    lexer_depth--;
    if (lexer_depth <= 0) {
        lexer_depth = 0;
        compile_trace(lexer_debug, "lexer pop stream, end\n");
        return 1;
    }
    compile_trace(lexer_debug, "lexer pop stream\n");
    lexer_restart();
    lexer_line = 1;
    return 0;
}

// Appends the next piece of input to the buffer, dropping what was scanned.
bool refill()
{
    if (input_ended)
        return false;
    buffer.erase(0, pos);
    pos = 0;
    char piece[READ_CHUNK];
    int count = lexer_read_input(piece, READ_CHUNK);
    if (count <= 0) {
        input_ended = true;
        return false;
    }
    buffer.append(piece, count);
    return true;
}

// The character i places after the current position, reading more input as
// needed; -1 past the end of the input.
int peek(size_t i)
{
    while (pos + i >= buffer.size())
        if (!refill())
            return -1;
    return static_cast<unsigned char>(buffer[pos + i]);
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

bool is_hex_digit(int c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_letter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

size_t run_of(size_t from, bool (*in_class)(int))
{
    size_t end = from;
    while (in_class(peek(end)))
        end++;
    return end - from;
}

bool is_binary_digit(int c)
{
    return c == '0' || c == '1';
}

bool is_suffix_letter(int c)
{
    return c == 'u' || c == 'U' || c == 'l' || c == 'L';
}

// The length of C's integer suffix at the position, 0 for none: u or U, and l,
// L, ll or LL, in either order.
size_t integer_suffix_length(size_t at)
{
    size_t length = 0;
    bool is_unsigned = false, is_long = false;
    for (;;) {
        int c = peek(at + length);
        if (!is_unsigned && (c == 'u' || c == 'U')) {
            is_unsigned = true;
            length++;
        } else if (!is_long && (c == 'l' || c == 'L')) {
            is_long = true;
            length += peek(at + length + 1) == c ? 2 : 1;
        } else {
            return length;
        }
    }
}

bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\f';
}

// The scanner's rules, in the order that breaks ties between equal lengths.
enum rule {
    RULE_DIRECTIVE,
    RULE_COMMENT,
    RULE_DECIMAL,
    RULE_BINARY,
    RULE_HEX,
    RULE_FLOAT,
    RULE_STRING,
    RULE_CHAR,
    RULE_DOT_ARROW,
    RULE_WHITESPACE,
    RULE_CONTINUATION,
    RULE_NEWLINE,
    RULE_WORD, // keywords, "_print" and identifiers: one run, classed afterwards
    RULE_OPERATOR,
    RULE_ILLEGAL,
};

struct match {
    rule which;
    size_t length;
    token_code code; // for directives and operators
};

struct spelled {
    const char *text;
    token_code code;
};

const spelled directives[] = {
    {"#define", DEFINE}, {"#include", INCLUDE}, {"#ifdef", IFDEF}, {"#ifndef", IFNDEF},
    {"#undef", UNDEF},   {"#endif", ENDIF},     {"#else", POUND_ELSE}, {"#if", POUND_IF},
};

const spelled operators[] = {
    {"<<=", LSHIFTEQUAL}, {">>=", RSHIFTEQUAL}, {">=", GREATERTHANEQUAL}, {"<=", LESSTHANEQUAL},
    {"&&", LOGAND},       {"||", LOGIOR},       {"<<", LSHIFT},          {">>", RSHIFT},
    {"==", EQUALEQUAL},   {"!=", NOTEQUAL},     {"++", PLUSPLUS},        {"--", MINUSMINUS},
    {"+=", PLUSEQUAL},    {"-=", MINUSEQUAL},   {"*=", TIMESEQUAL},      {"/=", DIVIDEEQUAL},
    {"%=", MODULOEQUAL},  {"&=", BITANDEQUAL},  {"|=", BITIOREQUAL},     {"^=", BITXOREQUAL},
    {">", GREATERTHAN},   {"<", LESSTHAN},      {"=", EQUAL},            {"+", PLUS},
    {"-", MINUS},         {"*", TIMES},         {"/", DIVIDE},           {"%", MODULO},
    {"&", BITAND},        {"|", BITIOR},        {"^", BITXOR},           {"~", BITNOT},
    {"!", LOGNOT},        {",", COMMA},         {";", SEMICOLON},        {":", COLON},
    {"(", LEFTPAREN},     {")", RIGHTPAREN},    {"{", LEFTBRACE},        {"}", RIGHTBRACE},
    {"[", LEFTBRACKET},   {"]", RIGHTBRACKET},  {"?", QUESTIONMARK},
};

struct keyword {
    const char *text;
    token_code code;
    bool reserved_trace; // traced as "reserved" rather than "reserved word"
};

const keyword keywords[] = {
    {"auto", AUTO, false},         {"extern", EXTERN, false},    {"register", REGISTER, false},
    {"static", STATIC, false},     {"typedef", TYPEDEF, false},  {"struct", STRUCT, false},
    {"union", UNION, false},       {"enum", ENUM, false},        {"const", CONST, false},
    {"while", WHILE, true},        {"volatile", VOLATILE, false}, {"unsigned", UNSIGNED, false},
    {"signed", SIGNED, false},     {"void", VOID, false},        {"int", INT, false},
    {"long", LONG, false},         {"float", FLOAT, false},      {"char", CHAR, false},
    {"short", SHORT, false},       {"do", DO, true},             {"switch", SWITCH, true},
    {"case", CASE, true},          {"goto", GOTO, true},         {"for", FOR, true},
    {"if", IF, false},             {"else", ELSE, false},        {"return", RETURN, false},
    {"break", BREAK, false},       {"continue", CONTINUE, false}, {"typeof", TYPEOF, false},
    {"sizeof", SIZEOF, false},
};

bool spelled_at(const char *text)
{
    for (size_t i = 0; text[i]; i++)
        if (peek(i) != static_cast<unsigned char>(text[i]))
            return false;
    return true;
}

// The longest of the spellings found here.
size_t longest_spelling(const spelled *table, size_t count, token_code *code)
{
    size_t best = 0;
    for (size_t i = 0; i < count; i++) {
        size_t length = strlen(table[i].text);
        if (length > best && spelled_at(table[i].text)) {
            best = length;
            *code = table[i].code;
        }
    }
    return best;
}

size_t comment_length()
{
    if (peek(0) != '/' || peek(1) != '*')
        return 0;
    for (size_t i = 2;; i++) {
        int c = peek(i);
        if (c < 0)
            return 0; // no closing "*/": no comment
        if (c == '*' && peek(i + 1) == '/')
            return i + 2;
    }
}

size_t prefixed_number_length(char letter, bool (*digit)(int))
{
    if (peek(0) != '0' || peek(1) != letter)
        return 0;
    size_t digits = run_of(2, digit);
    if (digits == 0)
        return 0;
    return 2 + digits + integer_suffix_length(2 + digits);
}

size_t exponent_length(size_t at)
{
    if (peek(at) != 'e' && peek(at) != 'E')
        return 0;
    size_t sign = peek(at + 1) == '+' || peek(at + 1) == '-' ? 1 : 0;
    size_t digits = run_of(at + 1 + sign, is_digit);
    return digits ? 1 + sign + digits : 0;
}

size_t float_length()
{
    size_t whole = run_of(0, is_digit);
    size_t best = 0;
    if (peek(whole) == '.') {
        size_t fraction = run_of(whole + 1, is_digit);
        if (fraction > 0) // digits, ".", digits, exponent
            best = whole + 1 + fraction + exponent_length(whole + 1 + fraction);
        else if (whole > 0) // digits, ".", exponent
            best = whole + 1 + exponent_length(whole + 1);
    }
    if (whole > 0 && exponent_length(whole) > 0)
        best = std::max(best, whole + exponent_length(whole));
    return best;
}

// A double quote, then characters other than a double quote or pairs of a
// backslash and a double quote, then a double quote; the longest such text.
size_t string_length()
{
    if (peek(0) != '"')
        return 0;
    size_t longest = 0;
    for (size_t i = 1;; i++) {
        int c = peek(i);
        if (c < 0)
            return longest;
        if (c != '"')
            continue;
        longest = i + 1;
        if (i < 2 || peek(i - 1) != '\\')
            return longest;
    }
}

size_t char_length()
{
    int c = peek(1);
    return peek(0) == '\'' && c >= 0 && c != '\n' && peek(2) == '\'' ? 3 : 0;
}

size_t word_length()
{
    return is_letter(peek(0)) ? 1 + run_of(1, [](int c) { return is_letter(c) || is_digit(c); }) : 0;
}

match longest_match()
{
    match best{RULE_ILLEGAL, 1, ILLEGAL_CHAR};
    auto consider = [&](rule which, size_t length, token_code code) {
        if (length > best.length || (length == best.length && length > 0 && which < best.which))
            best = {which, length, code};
    };
    token_code directive = 0;
    size_t directive_length = longest_spelling(directives, std::size(directives), &directive);
    consider(RULE_DIRECTIVE, directive_length, directive);
    consider(RULE_COMMENT, comment_length(), 0);
    size_t decimal = run_of(0, is_digit);
    consider(RULE_DECIMAL, decimal ? decimal + integer_suffix_length(decimal) : 0, 0);
    consider(RULE_BINARY, prefixed_number_length('b', is_binary_digit), 0);
    consider(RULE_HEX, prefixed_number_length('x', is_hex_digit), 0);
    consider(RULE_FLOAT, float_length(), FLOATING_POINT);
    consider(RULE_STRING, string_length(), STRING);
    consider(RULE_CHAR, char_length(), INTEGER);
    consider(RULE_DOT_ARROW, peek(0) == '.' ? 1 : spelled_at("->") ? 2 : 0, peek(0) == '.' ? DOT : ARROW);
    consider(RULE_WHITESPACE, run_of(0, is_blank), 0);
    consider(RULE_CONTINUATION, spelled_at("\\\n") ? 2 : 0, 0);
    consider(RULE_NEWLINE, peek(0) == '\n' ? 1 : 0, NEWLINE);
    consider(RULE_WORD, word_length(), SYMBOL);
    token_code op = 0;
    size_t op_length = longest_spelling(operators, std::size(operators), &op);
    consider(RULE_OPERATOR, op_length, op);
    return best;
}

// The value of a constant's digits in a base, and whether it overflows 64 bits.
struct digits_value {
    uint64_t value;
    bool overflow;
};

digits_value read_digits(const std::string &digits, unsigned base)
{
    digits_value read{0, false};
    for (char c : digits) {
        unsigned digit = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        if (read.value > (UINT64_MAX - digit) / base)
            read.overflow = true;
        read.value = read.value * base + digit;
    }
    return read;
}

// A constant with a leading 0 is octal, as in C; a digit 8 or 9 in one is an error
// (counted, so that the line does not run), except while lexer_reset throws away
// what a line left unread.
bool draining = false;

digits_value octal_value(const std::string &digits)
{
    for (char c : digits)
        if (c == '8' || c == '9') {
            if (!draining)
                compile_error_located("invalid digit \"%c\" in octal constant", c);
            break;
        }
    return read_digits(digits, 8);
}

// What a constant's suffix says: u or U, and how many l or L.
struct integer_suffix {
    bool is_unsigned;
    int longs;
};

integer_suffix suffix_of(const std::string &suffix)
{
    integer_suffix read{false, 0};
    for (char c : suffix) {
        if (c == 'u' || c == 'U')
            read.is_unsigned = true;
        else
            read.longs++;
    }
    return read;
}

// C's type for a constant, the first of its list that holds the value (long is
// no wider than int here, so it is left out): without suffix, a decimal one is
// an int or a long long, any other an int, an unsigned int, a long long or an
// unsigned long long; a u takes the signed types out of the list, and an ll the
// 32-bit ones (a decimal constant has unsigned types only with a u).
lt_int_type constant_type(const digits_value &read, bool decimal, integer_suffix suffix)
{
    bool signed_ok = !suffix.is_unsigned, unsigned_ok = suffix.is_unsigned || !decimal;
    if (read.overflow)
        return LT_INT_TOO_LARGE;
    if (suffix.longs == 0) {
        if (signed_ok && read.value <= INT32_MAX)
            return LT_INT_INT;
        if (unsigned_ok && read.value <= UINT32_MAX)
            return LT_INT_UNSIGNED;
    }
    if (signed_ok && read.value <= INT64_MAX)
        return LT_INT_LONG_LONG;
    return unsigned_ok ? LT_INT_UNSIGNED_LONG_LONG : LT_INT_TOO_LARGE;
}

// The value of a string literal: escapes rewritten, the closing quote dropped.
std::string string_value(const std::string &literal)
{
    std::string value;
    size_t end = literal.size();
    for (size_t i = 1; i < end;) {
        if (literal[i] != '\\' || i + 1 >= end) {
            value += literal[i++];
            continue;
        }
        char next = literal[i + 1];
        if (is_digit(next)) {
            // Up to three octal digits; the escape always spans four characters,
            // but never past the end of its literal.
            unsigned octal = 0;
            for (size_t j = i + 1; j < std::min(i + 4, end) && literal[j] >= '0' && literal[j] <= '7'; j++)
                octal = octal * 8 + (literal[j] - '0');
            value += static_cast<char>(octal & 0xFF);
            i = std::min(i + 4, end);
            continue;
        }
        switch (next) {
        case 'a':
            value += '\a';
            break;
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        case 't':
            value += '\t';
            break;
        default:
            value += next;
        }
        i += 2;
    }
    if (!value.empty())
        value.pop_back();
    return value;
}

token_code word_token(const std::string &text)
{
    for (const keyword &word : keywords) {
        if (text == word.text) {
            compile_trace(lexer_debug, word.reserved_trace ? "reserved >%s<\n" : "reserved word >%s<\n",
                          text.c_str());
            return word.code;
        }
    }
    if (text == "_print") {
        compile_trace(lexer_debug, "symbol >%s<\n", text.c_str());
        return EXTENSION_PRINT;
    }
    yylval = lt_symbol_new(text);
    compile_trace(lexer_debug, "token >%s<\n", text.c_str());
    return SYMBOL;
}

// A constant with a single l or L (ul and lu too) is a LONG_INT, which typed C
// refuses; any other an INTEGER of the type C gives it.
token_code number_token(const match &found, const std::string &text)
{
    size_t end = text.size();
    while (is_suffix_letter(text[end - 1]))
        end--;
    std::string digits = text.substr(0, end);
    digits_value read;
    bool decimal = false;
    switch (found.which) {
    case RULE_BINARY:
        read = read_digits(digits.substr(2), 2);
        compile_trace(lexer_debug, "binary number >%s<\n", text.c_str());
        break;
    case RULE_HEX:
        read = read_digits(digits.substr(2), 16);
        compile_trace(lexer_debug, "hex number >%s<\n", text.c_str());
        break;
    default:
        decimal = !(digits.size() > 1 && digits[0] == '0');
        read = decimal ? read_digits(digits, 10) : octal_value(digits);
        compile_trace(lexer_debug, "decimal number >%s<\n", text.c_str());
    }
    uint32_t bits = static_cast<uint32_t>(read.value);
    integer_suffix suffix = suffix_of(text.substr(end));
    if (suffix.longs == 1) {
        yylval = lt_long_new(static_cast<int32_t>(bits));
        return LONG_INT;
    }
    yylval = lt_constant_new(bits, constant_type(read, decimal, suffix), text);
    return INTEGER;
}

// The token of the text just matched; 0 when the rule makes none.
token_code act(const match &found, const std::string &text)
{
    switch (found.which) {
    case RULE_DIRECTIVE:
        compile_trace(lexer_debug, "reserved word >%s<\n", text.c_str());
        return found.code;
    case RULE_COMMENT:
        for (char c : text)
            lexer_line += c == '\n';
        compile_trace(lexer_debug, "!!<<comment>>!!\n");
        return 0;
    case RULE_DECIMAL:
    case RULE_BINARY:
    case RULE_HEX:
        return number_token(found, text);
    case RULE_FLOAT:
        yylval = lt_double_new(strtod(text.c_str(), nullptr));
        compile_trace(lexer_debug, "float >%s<\n", text.c_str());
        return FLOATING_POINT;
    case RULE_STRING:
        yylval = lt_string_new(string_value(text));
        compile_trace(lexer_debug, "string >%s<\n", text.c_str());
        return STRING;
    case RULE_CHAR:
        yylval = lt_int_new(static_cast<signed char>(text[1]));
        compile_trace(lexer_debug, "char >%s<\n", text.c_str());
        return INTEGER;
    case RULE_WHITESPACE:
        lexer_whitespace_seen = 1;
        compile_trace(lexer_debug, "whitespace >%s<\n", text.c_str());
        return 0;
    case RULE_CONTINUATION:
        lexer_whitespace_seen = 1;
        lexer_line++;
        compile_trace(lexer_debug, "whitespace/newline");
        return 0;
    case RULE_NEWLINE:
        lexer_line++;
        compile_trace(lexer_debug, "newline\n");
        return NEWLINE;
    case RULE_WORD:
        return word_token(text);
    case RULE_OPERATOR:
        compile_trace(lexer_debug, "symbol >%s<\n", text.c_str());
        return found.code;
    default: // DOT, ARROW, ILLEGAL_CHAR: no trace, no value
        return found.code;
    }
}

const char *const numbered_names[] = {
    "execute_on_startup", "persistent", "start_process", "kill_process", "defer",
    "_init_interrupts", "peek", "_array_size", "peekword", "poke", "_benchmark", "bit_set",
    "bit_clear", "pokeword", "printf", "mseconds", "exclusive", "whenever", "done_whenever",
    "behavior", "connect", "sin", "cos", "tan", "sqrt", "atan", "log10", "log", "exp10", "exp",
};

// Display texts of the tokens that have a constant one: every token the scanner
// makes shows as it is written, so that a syntax error names what was typed.
const char *fixed_name(token_code code)
{
    for (const spelled &op : operators)
        if (op.code == code)
            return op.text;
    for (const keyword &word : keywords)
        if (word.code == code)
            return word.text;
    for (const spelled &directive : directives)
        if (directive.code == code)
            return directive.text;
    if (code >= EXECUTE_ON_STARTUP && code <= EXPE)
        return numbered_names[code - EXECUTE_ON_STARTUP];
    switch (code) {
    case DOT:
        return ".";
    case ARROW:
        return "->";
    case ELIF:
        return "#elif";
    case NEWLINE:
        return "newline";
    case FILE_SEPARATOR:
    case END_OF_INPUT:
        return "end of input";
    case EXTENSION_PRINT:
        return "_print";
    case ILLEGAL_CHAR:
        return "illegal character";
    case TYPE:
        return "<type>";
    case WHITESPACE:
        return " ";
    case -1:
        return "EOF";
    default:
        return nullptr;
    }
}

} // namespace

void lexer_reset()
{
    compile_trace(lexer_debug, "lexer reset\n");
    while (lexer_depth > 1)
        clear_level(levels[lexer_depth--]);
    lexer_depth = 1;
    clear_level(levels[1]);
    // What the line before left unread is not part of the next line: its line
    // ends do not count, so that each typed line is line 1.
    int32_t line = lexer_line;
    draining = true;
    while (yylex() != 0) {
    }
    draining = false;
    lexer_line = line;
    lexer_restart();
    // The drain ends by popping the base level; the typed line goes above it.
    lexer_depth = 1;
    clear_level(levels[1]);
}

int lexer_push_string(const char *text)
{
    compile_trace(lexer_debug, "lexer push string\n");
    if (lexer_depth + 1 >= LEXER_LEVELS)
        return -1;
    lexer_source &level = levels[++lexer_depth];
    clear_level(level);
    level.text = text;
    level.has_text = true;
    level.saved_path = lexer_path;
    level.saved_line = lexer_line;
    return 0;
}

int lexer_push_file(const char *path, FILE *file)
{
    compile_trace(lexer_debug, "lexer push stream\n");
    if (lexer_depth + 1 >= LEXER_LEVELS)
        return -1;
    lexer_source &level = levels[++lexer_depth];
    clear_level(level);
    level.file = file;
    level.saved_path = lexer_path;
    level.saved_line = lexer_line;
    lexer_path = path;
    lexer_line = 0;
    return 0;
}

token_code yylex()
{
    for (;;) {
        if (peek(0) < 0) {
            if (lexer_pop_stream())
                return 0;
            continue;
        }
        match found = longest_match();
        std::string text = buffer.substr(pos, found.length);
        pos += found.length;
        if (token_code code = act(found, text))
            return code;
    }
}

std::string token_name(token_code code, lt_value value)
{
    if (const char *name = fixed_name(code))
        return name;
    switch (code) {
    case STRING:
        return value ? lt_string_of(value) : "NULL string";
    case SYMBOL:
        return value ? symbol_name(lt_symbol_of(value)) : "NULL symbol";
    case FLOATING_POINT:
        return string_printf("%f", lt_double_of(value));
    case INTEGER: // an unsigned or a wider constant as C has it
        return lt_int_type_of(value) == LT_INT_INT ? string_printf("%d", lt_int_of(value))
                                                   : lt_to_string(value);
    case LONG_INT:
        return string_printf("%ldL", static_cast<long>(lt_long_of(value)));
    case SYNCH:
        return string_printf("<line %d> ", lt_int_of(value));
    default:
        return string_printf("Unspecified token number %d\n", code);
    }
}
