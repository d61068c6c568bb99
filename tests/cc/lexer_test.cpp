// The lexer: the token rules with their longest matches, string escapes, line
// counting, the input-source stack and the display names of every token.
#include <dirent.h>

#include <string>
#include <vector>

#include "../libs/file_test_support.h"
#include "cc_fixture.h"

using testing::ExitedWithCode;

namespace {

struct LexerTest : CcTest {
    void SetUp() override
    {
        CcTest::SetUp();
        lexer_line = 1;
        lexer_path = "User Interaction";
        lexer_reset();
    }

    // The tokens of a text pushed as a typed line, up to the end of the input.
    std::string scan(const std::string &text)
    {
        lexer_reset();
        lexer_line = 1;
        EXPECT_EQ(lexer_push_string(text.c_str()), 0);
        std::string tokens;
        for (token_code code = yylex(); code != 0; code = yylex())
            tokens += (tokens.empty() ? "" : " ") + describe_token(code, yylval);
        return tokens;
    }
};

TEST_F(LexerTest, LongestMatchFirstRuleWins)
{
    struct Case {
        std::string text, tokens;
    } cases[] = {
        {"a->b", "SYMBOL:a ARROW SYMBOL:b"},
        {"-->", "MINUSMINUS GREATERTHAN"},
        {"a+++b", "SYMBOL:a PLUSPLUS PLUS SYMBOL:b"},
        {"<<= >>= <<>> <=>=", "LSHIFTEQUAL RSHIFTEQUAL LSHIFT RSHIFT LESSTHANEQUAL GREATERTHANEQUAL"},
        {"&&= ||", "LOGAND EQUAL LOGIOR"},
        {"...", "DOT DOT DOT"},
        {"a.b", "SYMBOL:a DOT SYMBOL:b"},
        {"+= -= *= /= %= &= |= ^= == != ! ~ ^ | & %",
         "PLUSEQUAL MINUSEQUAL TIMESEQUAL DIVIDEEQUAL MODULOEQUAL BITANDEQUAL BITIOREQUAL "
         "BITXOREQUAL EQUALEQUAL NOTEQUAL LOGNOT BITNOT BITXOR BITIOR BITAND MODULO"},
        {",;:(){}[]?", "COMMA SEMICOLON COLON LEFTPAREN RIGHTPAREN LEFTBRACE RIGHTBRACE LEFTBRACKET "
                       "RIGHTBRACKET QUESTIONMARK"},
        {"123L 123LL 0123", "LONG_INT:123 INTEGER:123LL INTEGER:83"},
        // C's suffixes: u, l, ll in either order, in either case but for a mixed
        // ll; an l alone makes a long.
        {"5u 0xFFU 0b1u 07U 5ul 5LU 5uLL 5llu 5lL 5uu 5lul",
         "INTEGER:5 INTEGER:255 INTEGER:1 INTEGER:7 LONG_INT:5 LONG_INT:5 INTEGER:5uLL "
         "INTEGER:5llu LONG_INT:5 SYMBOL:L INTEGER:5 SYMBOL:u LONG_INT:5 SYMBOL:l"},
        {"0 00 017L 0777", "INTEGER:0 INTEGER:0 LONG_INT:15 INTEGER:511"},
        {"0b101 0b12 0b", "INTEGER:5 INTEGER:1 INTEGER:2 INTEGER:0 SYMBOL:b"},
        {"0x1fl 0xFF 0X1F 0xg", "LONG_INT:31 INTEGER:255 INTEGER:0 SYMBOL:X1F INTEGER:0 SYMBOL:xg"},
        {"0xFFFFFFFF 4294967297 0b11111111111111111111111111111111",
         "INTEGER:4294967295 INTEGER:4294967297 INTEGER:4294967295"},
        {"1. .5 1e5 5.e-3 1.5E+2", "FLOATING_POINT:1.000000 FLOATING_POINT:0.500000 "
                                   "FLOATING_POINT:100000.000000 FLOATING_POINT:0.005000 "
                                   "FLOATING_POINT:150.000000"},
        {"1e 1..2 1.5f", "INTEGER:1 SYMBOL:e FLOATING_POINT:1.000000 FLOATING_POINT:0.200000 "
                         "FLOATING_POINT:1.500000 SYMBOL:f"},
        {"int5 ifx _print _printx double default", "SYMBOL:int5 SYMBOL:ifx EXTENSION_PRINT "
                                                   "SYMBOL:_printx SYMBOL:double SYMBOL:default"},
        {"#define #definex #include #ifdef #ifndef #undef #endif #else #if",
         "DEFINE DEFINE SYMBOL:x INCLUDE IFDEF IFNDEF UNDEF ENDIF POUND_ELSE POUND_IF"},
        {"# define #elif", "ILLEGAL_CHAR SYMBOL:define ILLEGAL_CHAR SYMBOL:elif"},
        {"'a' ''' '\xff' 'ab'", "INTEGER:97 INTEGER:39 INTEGER:-1 ILLEGAL_CHAR SYMBOL:ab ILLEGAL_CHAR"},
        {"'ab' 'c'", "ILLEGAL_CHAR SYMBOL:ab INTEGER:32 SYMBOL:c ILLEGAL_CHAR"},
        {"'\\n'", "ILLEGAL_CHAR ILLEGAL_CHAR SYMBOL:n ILLEGAL_CHAR"},
        {"a/*x*/b /*/ c */ //", "SYMBOL:a SYMBOL:b DIVIDE DIVIDE"},
        {"/* a /* b */ c */", "SYMBOL:c TIMES DIVIDE"},
        {"a /* open", "SYMBOL:a DIVIDE TIMES SYMBOL:open"},
        {"\r\n\v@$\xe9`", "ILLEGAL_CHAR NEWLINE ILLEGAL_CHAR ILLEGAL_CHAR ILLEGAL_CHAR ILLEGAL_CHAR "
                          "ILLEGAL_CHAR"},
        {" \t\f\\\nx", "SYMBOL:x"},
        {"\n", "NEWLINE"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scan(c.text), c.tokens) << c.text;
}

// An integer constant carries the type C gives it here (int and long of 32 bits):
// a decimal one is an int or a long long, a hexadecimal, octal or binary one an
// int, an unsigned int, a long long or an unsigned long long; one beyond those
// has none. Its value is its low 32 bits; one wider than 32 bits keeps its text.
TEST_F(LexerTest, IntegerConstantsCarryTheTypeCGivesThem)
{
    // The bits column holds the value's low 32 bits, so 0x100000001 keeps 1 and 040000000000 keeps
    // 0. A u suffix gives an unsigned type, which becomes unsigned long long past 32 bits.
    struct Case {
        std::string text;
        lt_int_type type;
        uint32_t bits;
    } cases[] = {
        {"2147483647", LT_INT_INT, 0x7fffffff},
        {"2147483648", LT_INT_LONG_LONG, 0x80000000},
        {"4294967295", LT_INT_LONG_LONG, 0xffffffff},
        {"9223372036854775807", LT_INT_LONG_LONG, 0xffffffff},
        {"9223372036854775808", LT_INT_TOO_LARGE, 0},
        {"0x7fffffff", LT_INT_INT, 0x7fffffff},
        {"0x80000000", LT_INT_UNSIGNED, 0x80000000},
        {"0xFFFFFFFF", LT_INT_UNSIGNED, 0xffffffff},
        {"0x100000001", LT_INT_LONG_LONG, 1},
        {"0x7fffffffffffffff", LT_INT_LONG_LONG, 0xffffffff},
        {"0x8000000000000000", LT_INT_UNSIGNED_LONG_LONG, 0},
        {"0xffffffffffffffff", LT_INT_UNSIGNED_LONG_LONG, 0xffffffff},
        {"0x10000000000000000", LT_INT_TOO_LARGE, 0},
        {"017777777777", LT_INT_INT, 0x7fffffff},
        {"020000000000", LT_INT_UNSIGNED, 0x80000000},
        {"037777777777", LT_INT_UNSIGNED, 0xffffffff},
        {"040000000000", LT_INT_LONG_LONG, 0},
        {"0b1111111111111111111111111111111", LT_INT_INT, 0x7fffffff},
        {"0b10000000000000000000000000000000", LT_INT_UNSIGNED, 0x80000000},
        {"0b100000000000000000000000000000001", LT_INT_LONG_LONG, 1},
        {"0", LT_INT_INT, 0},
        {"0u", LT_INT_UNSIGNED, 0},
        {"5U", LT_INT_UNSIGNED, 5},
        {"2147483648u", LT_INT_UNSIGNED, 0x80000000},
        {"4294967295u", LT_INT_UNSIGNED, 0xffffffff},
        {"4294967296u", LT_INT_UNSIGNED_LONG_LONG, 0},
        {"0xFFu", LT_INT_UNSIGNED, 0xff},
        {"0x100000000U", LT_INT_UNSIGNED_LONG_LONG, 0},
        {"017u", LT_INT_UNSIGNED, 15},
        {"0b101U", LT_INT_UNSIGNED, 5},
        {"18446744073709551615u", LT_INT_UNSIGNED_LONG_LONG, 0xffffffff},
        {"18446744073709551616u", LT_INT_TOO_LARGE, 0},
        {"5ll", LT_INT_LONG_LONG, 5},
        {"5LL", LT_INT_LONG_LONG, 5},
        {"5ULL", LT_INT_UNSIGNED_LONG_LONG, 5},
        {"5llu", LT_INT_UNSIGNED_LONG_LONG, 5},
        {"9223372036854775807ll", LT_INT_LONG_LONG, 0xffffffff},
        {"9223372036854775808ll", LT_INT_TOO_LARGE, 0},
        {"0x8000000000000000ll", LT_INT_UNSIGNED_LONG_LONG, 0},
    };
    for (const Case &c : cases) {
        lexer_reset();
        lexer_push_string(c.text.c_str());
        EXPECT_EQ(yylex(), INTEGER) << c.text;
        EXPECT_EQ(lt_int_type_of(yylval), c.type) << c.text;
        EXPECT_EQ(static_cast<uint32_t>(lt_int_of(yylval)), c.bits) << c.text;
        // Only constants wider than int or unsigned keep their source text, and token_name prints
        // that text instead of the value. For example, 0x100000001 is named by its text rather
        // than 1.
        bool wide = c.type != LT_INT_INT && c.type != LT_INT_UNSIGNED;
        EXPECT_EQ(lt_int_text(yylval), wide ? c.text : "") << c.text;
        EXPECT_EQ(token_name(INTEGER, yylval), wide ? c.text : lt_to_string(yylval)) << c.text;
    }
    // An unsigned constant prints as unsigned, so 0x80000000 is 2147483648 and not negative, while
    // an int -1 stays -1.
    EXPECT_EQ(token_name(INTEGER, lt_constant_new(0x80000000, LT_INT_UNSIGNED, "")), "2147483648");
    EXPECT_EQ(token_name(INTEGER, lt_int_new(-1)), "-1");
}

TEST_F(LexerTest, EveryKeyword)
{
    // case and goto are keywords to the lexer, though the grammar has no rule that takes them.
    EXPECT_EQ(scan("auto extern register static typedef struct union enum const while volatile "
                   "unsigned signed void int long float char short do switch case goto for if "
                   "else return break continue typeof sizeof"),
              "AUTO EXTERN REGISTER STATIC TYPEDEF STRUCT UNION ENUM CONST WHILE VOLATILE UNSIGNED "
              "SIGNED VOID INT LONG FLOAT CHAR SHORT DO SWITCH CASE GOTO FOR IF ELSE RETURN BREAK "
              "CONTINUE TYPEOF SIZEOF");
}

TEST_F(LexerTest, StringLiterals)
{
    // A string shows each escaped byte as its decimal code: \t is \9, octal \033 is \27, and the
    // byte 0xe9 is \233. An unknown escape such as \q gives its letter. Adjacent literals stay
    // separate. A string without its closing quote becomes an illegal character followed by the
    // text after the quote.
    struct Case {
        std::string text, tokens;
    } cases[] = {
        {"\"a\\tb\"", "STRING:\"a\\9b\""},
        {"\"\\033x\"", "STRING:\"\\27x\""},
        {"\"\\1abc\"", "STRING:\"\\1c\""},
        {"\"\\\"\"", "STRING:\"\"\""},
        {"\"a\\\\\"b\"", "STRING:\"a\\92\"b\""}, // one literal: the longest match
        {"\"\\a\\n\\r\\q\\\\\"", "STRING:\"\\7\\10\\13q\\92\""},
        {"\"one\" \"two\"", "STRING:\"one\" STRING:\"two\""},
        {"\"\\01\"", "STRING:\"\""}, // the final removal drops the escaped byte
        {"\"\\0\" x", "STRING:\"\" SYMBOL:x"}, // the escape stops at the literal's end
        {"\"x\\8y\"", "STRING:\"x\""},
        {"\"\"", "STRING:\"\""},
        {"\"ab", "ILLEGAL_CHAR SYMBOL:ab"},
        {"\"\xe9t\xe9\"", "STRING:\"\\233t\\233\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scan(c.text), c.tokens) << c.text;
}

TEST_F(LexerTest, LinesAreCountedByTheirLineFeeds)
{
    struct Case {
        std::string text;
        int32_t lines; // line feeds counted before the last token
    } cases[] = {
        {"/* one\ntwo\nthree */ x", 2},
        {"\"one\ntwo\nthree\" x", 0},
        {"a\r\nb\r\nx", 2},
        {"a\rb\rx", 0},
        {"a \\\n b \\\n x", 2},
        {"\n\n\nx", 3},
    };
    for (const Case &c : cases) {
        lexer_reset();
        lexer_line = 1;
        lexer_push_string(c.text.c_str());
        token_code code;
        // Tokens are read until the symbol x, and reaching the end of input first fails the case.
        // A line feed inside a string literal is not counted, a lone carriage return is no line
        // end, and a backslash-newline is one.
        while ((code = yylex()) != SYMBOL || lt_to_string(yylval) != "x")
            ASSERT_NE(code, 0);
        EXPECT_EQ(lexer_line, 1 + c.lines) << c.text;
    }
}

TEST_F(LexerTest, WhiteSpaceIsNoted)
{
    lexer_reset();
    // Blanks before a token raise the flag, and so does a backslash-newline. The test clears the
    // flag itself before each token it checks, and with nothing before a or ( it stays 0.
    lexer_push_string("a b\\\nc(");
    lexer_whitespace_seen = 0;
    EXPECT_EQ(yylex(), SYMBOL);
    EXPECT_EQ(lexer_whitespace_seen, 0);
    EXPECT_EQ(yylex(), SYMBOL);
    EXPECT_EQ(lexer_whitespace_seen, 1);
    lexer_whitespace_seen = 0;
    EXPECT_EQ(yylex(), SYMBOL);
    EXPECT_EQ(lexer_whitespace_seen, 1);
    lexer_whitespace_seen = 0;
    EXPECT_EQ(yylex(), LEFTPAREN);
    EXPECT_EQ(lexer_whitespace_seen, 0);
}

// A typed line sits above the empty base level; an abandoned one leaves its last
// line end in the scanner, which the next reset drops without counting it.
TEST_F(LexerTest, TypedLinesAndTheReset)
{
    // A reset leaves one level, the empty base, and each pushed line adds one more.
    lexer_reset();
    EXPECT_EQ(lexer_depth, 1);
    lexer_push_string("1\n");
    EXPECT_EQ(lexer_depth, 2);
    EXPECT_EQ(yylex(), INTEGER);
    EXPECT_EQ(yylex(), NEWLINE);
    EXPECT_EQ(lexer_line, 2);
    // The end of the typed line reads as 0. With only the base level left, reading again gives 0
    // again.
    EXPECT_EQ(yylex(), 0);
    EXPECT_EQ(lexer_line, 1); // leaving the typed line's level starts line 1 again
    EXPECT_EQ(yylex(), 0);

    lexer_line = 1;
    lexer_reset();
    lexer_push_string("x y;\n");
    EXPECT_EQ(yylex(), SYMBOL);
    // Reading stops after y, as the parser stops on a syntax error, leaving ';' and the line feed
    // unread.
    EXPECT_EQ(yylex(), SYMBOL); // the parser stops here
    lexer_line = 1;
    lexer_reset();
    EXPECT_EQ(lexer_line, 1);
    EXPECT_EQ(lexer_depth, 1);
    lexer_push_string("z\n");
    EXPECT_EQ(lexer_depth, 2);
    EXPECT_EQ(yylex(), SYMBOL);
    EXPECT_EQ(lt_to_string(yylval), "z");
    EXPECT_EQ(lexer_line, 1);

    lexer_reset();
    // The base level plus the pushes for levels 2 onward fill LEXER_LEVELS - 1 levels. One more
    // push is refused with -1 and leaves the depth unchanged.
    for (int level = 2; level < LEXER_LEVELS; level++)
        EXPECT_EQ(lexer_push_string("q"), 0);
    EXPECT_EQ(lexer_push_string("q"), -1);
    EXPECT_EQ(lexer_depth, LEXER_LEVELS - 1);
    lexer_reset();
    EXPECT_EQ(lexer_depth, 1);
}

// Counts this process's open descriptors by listing /proc/self/fd, skipping . and .. entries. The
// listing's own descriptor is counted too, but equally on every call.
int open_descriptors()
{
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    while (dirent *entry = readdir(fds))
        count += entry->d_name[0] != '.';
    closedir(fds);
    return count;
}

TEST_F(LexerTest, FilesAreReadAfterWhatTheScannerHoldsAndClosedWhenTheyEnd)
{
    TempTree tree;
    std::string inner = tree.file("inner.h", "i1\ni2");
    std::string outer = tree.file("outer.h", "o1\no2\n");
    int before = open_descriptors();
    lexer_reset();
    lexer_push_string("t1 t2\n");
    EXPECT_EQ(yylex(), SYMBOL); // t1: the whole line is in the scanner now
    // The file is handed over already open, and the final descriptor count checks that it is
    // closed once it ends. Its tokens come after t2 and the line feed the scanner already holds.
    // The line count is 0 until the file's first line is read.
    lexer_push_file(outer.c_str(), fopen(outer.c_str(), "rb"));
    EXPECT_EQ(lexer_path, outer);
    EXPECT_EQ(lexer_line, 0);
    std::string seen;
    for (token_code code; (code = yylex()) != 0;) {
        if (code == SYMBOL && lt_to_string(yylval) == "o1") {
            EXPECT_EQ(lexer_line, 1);
            // Pushed while outer is being read, inner's tokens follow the line feed after o1, and
            // o2 resumes once inner ends. inner has no final line feed, yet a NEWLINE still
            // follows i2.
            lexer_push_file(inner.c_str(), fopen(inner.c_str(), "rb"));
        }
        if (code == SYMBOL && lt_to_string(yylval) == "i2") {
            EXPECT_EQ(lexer_path, inner);
        }
        if (code == SYMBOL && lt_to_string(yylval) == "o2") {
            EXPECT_EQ(lexer_path, outer);
        }
        seen += describe_token(code, yylval) + " ";
    }
    EXPECT_EQ(seen, "SYMBOL:t2 NEWLINE SYMBOL:o1 NEWLINE SYMBOL:i1 NEWLINE SYMBOL:i2 NEWLINE "
                    "SYMBOL:o2 NEWLINE ");
    // When both files end, the path returns to the typed line's name.
    EXPECT_STREQ(lexer_path, "User Interaction");
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(LexerTest, TokenNames)
{
    // Indexed by token code minus 257, covering codes 257 through 392. A null entry is a code with
    // no name, reported as "Unspecified token number" with the code and a line feed. Some names
    // occur twice, such as "end of input".
    const char *names[] = {
        "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "?", ":", "||",
        "&&", "|", "^", "&", "==", "!=", "<", ">", "<=", ">=", "<<", ">>", "+", "-", "*", "/", "%",
        nullptr, nullptr, nullptr, "++", "--", "->", ".", nullptr, nullptr, "[", "(", "~", "!",
        "newline", "end of input", "_print", nullptr, nullptr, nullptr, "execute_on_startup",
        "persistent", "start_process", "kill_process", "defer", "_init_interrupts", "peek",
        "_array_size", "peekword", "poke", "_benchmark", "bit_set", "bit_clear", "pokeword",
        "printf", "mseconds", "exclusive", "whenever", "done_whenever", "behavior", "connect",
        "sin", "cos", "tan", "sqrt", "atan", "log10", "log", "exp10", "exp", "const", "void",
        "char", "int", "long", "float", "static", "volatile", "auto", "register", "signed",
        "unsigned", "extern", "short", "NULL string", "while", "for", "if", "else", "return",
        "break", "NULL symbol", nullptr, nullptr, nullptr, ",", ";", ")", "{", "}", "]", nullptr,
        "struct", "union", "enum", "#define", "#include", "#ifdef", "#ifndef", "#undef",
        "#endif", "#if", "#elif", "#else", "typeof", "sizeof", "illegal character", "continue",
        "end of input", "typedef", "<type>", "do", "case", "goto", "switch", " ",
    };
    ASSERT_EQ(std::size(names), 136u);
    for (token_code code = 257; code <= 392; code++) {
        // The tokens that carry a value are named by it; here they have none.
        if (code == FLOATING_POINT || code == INTEGER || code == LONG_INT || code == SYNCH)
            continue;
        const char *name = names[code - 257];
        EXPECT_EQ(token_name(code, nullptr),
                  name ? name : "Unspecified token number " + std::to_string(code) + "\n")
            << code;
    }
    // A line that ends too early shows its end as the token: '{' alone.
    EXPECT_EQ(token_name(END_OF_INPUT, nullptr), "end of input");
    // Code 0 has no name, while -1 is named EOF.
    EXPECT_EQ(token_name(0, nullptr), "Unspecified token number 0\n");
    EXPECT_EQ(token_name(-1, nullptr), "EOF");
    EXPECT_EQ(token_name(INTEGER, lt_int_new(5)), "5");
    EXPECT_EQ(token_name(LONG_INT, lt_long_new(5)), "5L");
    EXPECT_EQ(token_name(FLOATING_POINT, lt_double_new(2.5)), "2.500000");
    // A SYNCH token is named by the line number it carries.
    EXPECT_EQ(token_name(SYNCH, lt_int_new(12)), "<line 12> ");
    EXPECT_EQ(token_name(STRING, lt_string_new("text")), "text");
    EXPECT_EQ(token_name(SYMBOL, sym("name")), "name");
    // A float prints with six decimals. 1e300 has 301 digits before the point, so with the point
    // and 6 decimals it is 308 characters.
    EXPECT_EQ(token_name(FLOATING_POINT, lt_double_new(1e300)).size(), 308u);
}

using LexerDeathTest = LexerTest;

TEST_F(LexerDeathTest, ATokenValueOfTheWrongKindStops)
{
    // A value of the wrong kind for the token ends the process with status 255. Before exiting it
    // prints the kind it expected, the value it got, and an assertion line with a line number.
    EXPECT_EXIT((both_streams_seen(), token_name(STRING, lt_int_new(5))), ExitedWithCode(255),
                "^Error: expected string, got 5\nlt assertion failed, line [0-9]+\n$");
    EXPECT_EXIT((both_streams_seen(), token_name(SYMBOL, lt_string_new("s"))), ExitedWithCode(255),
                "^Error: expected symbol, got s\nlt assertion failed, line [0-9]+\n$");
}

} // namespace
