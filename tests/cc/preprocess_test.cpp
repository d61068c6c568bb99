// The preprocessor: macros with their messages, conditionals and includes read
// from a temporary tree, and the end of the input inside every directive.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../libs/file_test_support.h"
#include "cc_fixture.h"
#include "preprocess.h"
#include "type.h"

namespace {

struct PreprocessTest : CcTest {
    void SetUp() override
    {
        CcTest::SetUp();
        preprocess_init();
    }

    // Runs one typed line as the interpreter feeds it: the tokens the parser
    // would get (END_OF_INPUT included), then the messages printed, after "|".
    std::string line(const std::string &text)
    {
        preprocess_reset();
        lexer_line = 1;
        lexer_reset();
        std::string typed = text + "\n";
        lexer_push_string(typed.c_str());
        testing::internal::CaptureStdout();
        std::string tokens;
        for (token_code code = preprocess_get_token(); code != 0; code = preprocess_get_token())
            tokens += (tokens.empty() ? "" : " ") + describe_token(code, yylval);
        std::string messages = testing::internal::GetCapturedStdout();
        return messages.empty() ? tokens : tokens + " | " + messages;
    }
};

TEST_F(PreprocessTest, MacrosAndTheirMessages)
{
    struct Case {
        std::vector<std::string> definitions;
        std::string typed, result;
    } cases[] = {
        {{"#define N 10"}, "N*2", "INTEGER:10 TIMES INTEGER:2 END_OF_INPUT"},
        {{"#define SQ(x) x*x"}, "SQ(a+1)",
         "SYMBOL:a PLUS INTEGER:1 TIMES SYMBOL:a PLUS INTEGER:1 END_OF_INPUT"},
        {{"#define F (x) x"}, "F", "LEFTPAREN SYMBOL:x RIGHTPAREN SYMBOL:x END_OF_INPUT"},
        {{"#define X X"}, "X", "SYMBOL:X END_OF_INPUT"},
        {{"#define A B", "#define B A"}, "A B", "SYMBOL:A SYMBOL:B END_OF_INPUT"},
        {{"#define G(x) G(x+1)"}, "G(2)",
         "SYMBOL:G LEFTPAREN INTEGER:2 PLUS INTEGER:1 RIGHTPAREN END_OF_INPUT"},
        {{"#define ONE 1", "#define ID(x) x"}, "ID(ONE)", "INTEGER:1 END_OF_INPUT"},
        {{"#define EMPTY"}, "a EMPTY b", "SYMBOL:a SYMBOL:b END_OF_INPUT"},
        {{"#define F(a,b) a-b"}, "F(1)", "END_OF_INPUT | Too few arguments to macro F in line 1\n"},
        {{"#define F(a,b) a-b"}, "F(,2)",
         "INTEGER:2 RIGHTPAREN END_OF_INPUT | Bad format for macro F in line 1\n"},
        {{"#define F(a,b) a-b"}, "F((1,2),3)",
         "LEFTPAREN INTEGER:1 COMMA INTEGER:2 RIGHTPAREN MINUS INTEGER:3 END_OF_INPUT"},
        {{"#define F(a,b) a-b"}, "F(1,2,3)",
         "INTEGER:1 MINUS INTEGER:2 COMMA INTEGER:3 RIGHTPAREN END_OF_INPUT"},
        {{"#define F(a,b) a-b"}, "F + 1", "INTEGER:1 END_OF_INPUT | Bad format for macro F in line 1\n"},
        {{"#define F(a,b) a-b"}, "F(1, 2", "END_OF_INPUT | Bad format for macro F in line 1\n"},
        {{"#define E() 42"}, "E() E", "INTEGER:42 END_OF_INPUT | Bad format for macro E in line 2\n"},
        {{"#define NOBODY(a)"}, "NOBODY(7) x", "SYMBOL:x END_OF_INPUT"},
        {{}, "#define X(", "END_OF_INPUT | Error: malformed #define on line 1\n"},
        {{}, "#define 5", "END_OF_INPUT | Error: malformed #define on line 1\n"},
        {{}, "#define F(a b) a", "END_OF_INPUT | Error: malformed #define on line 1\n"},
        {{}, "#define F(a,", "END_OF_INPUT | Error: malformed #define on line 1\n"},
        {{"#define N 10", "#undef N"}, "N", "SYMBOL:N END_OF_INPUT"},
        {{}, "#undef", "END_OF_INPUT | Preprocess: bad syntax in #undef, file User Interaction line 2"},
        {{}, "#undef 3 4", "END_OF_INPUT | Preprocess: bad syntax in #undef, file User Interaction line 1"},
        {{}, "#include \"/nonexistent/none.h\"",
         "END_OF_INPUT | Preprocess: Include file /nonexistent/none.h not found\n"},
        {{}, "#include <stdio.h>", "END_OF_INPUT | Preprocess: #include missing string in line 1\n"},
        {{}, "#ifdef N", "END_OF_INPUT | Preprocess: EOF found in #ifdef\n"},
        {{}, "#ifndef N x #endif", "END_OF_INPUT | Preprocess: EOF found in #ifndef\n"},
        {{}, "#ifdef 5", "END_OF_INPUT | Preprocess: bad syntax in #ifdef, file User Interaction line 1"},
        {{}, "#endif #if #else", "ENDIF POUND_IF POUND_ELSE END_OF_INPUT"},
        {{"#define Q 1"}, "Q Q", "INTEGER:1 INTEGER:1 END_OF_INPUT"},
        // An argument's macros are expanded before it is substituted, a call of
        // the macro itself included.
        {{"#define F(x) ((x))"}, "F(F(F(2)))",
         "LEFTPAREN LEFTPAREN LEFTPAREN LEFTPAREN LEFTPAREN LEFTPAREN INTEGER:2 RIGHTPAREN RIGHTPAREN "
         "RIGHTPAREN RIGHTPAREN RIGHTPAREN RIGHTPAREN END_OF_INPUT"},
        {{"#define ID(x) x", "#define TWICE(x) x+x"}, "TWICE(ID(3))",
         "INTEGER:3 PLUS INTEGER:3 END_OF_INPUT"},
        {{"#define ID(x) x", "#define A B", "#define B A"}, "ID(A) ID(ID(B))",
         "SYMBOL:A SYMBOL:B END_OF_INPUT"},
        // A function-like name that ends an argument gets its own arguments after
        // it, unless it is the macro whose expansion is read.
        {{"#define ID(x) x", "#define G(x) -x"}, "ID(G)(4) ID(ID)(5)",
         "MINUS INTEGER:4 SYMBOL:ID LEFTPAREN INTEGER:5 RIGHTPAREN END_OF_INPUT"},
        {{"#define ID(x) x", "#define F(a,b) a-b"}, "ID(F(1)) 5",
         "INTEGER:5 END_OF_INPUT | Too few arguments to macro F in line 1\n"},
        // A call whose arguments run past the expansion it began in: the two
        // macros would call each other for ever.
        {{"#define G(x) F(a,f", "#define F(a,b) G(A"}, "F(1,2,F",
         "END_OF_INPUT | Macro G expands without end in line 1\n"},
    };
    for (const Case &c : cases) {
        symtab_init();
        for (const std::string &definition : c.definitions)
            EXPECT_EQ(line(definition), "END_OF_INPUT") << definition;
        EXPECT_EQ(line(c.typed), c.result) << c.typed;
    }
}

TEST_F(PreprocessTest, TypedefNamesBecomeTypeTokens)
{
    sym("t")->typedef_type = type_int();
    EXPECT_EQ(line("t x"), "TYPE:t SYMBOL:x END_OF_INPUT");
    EXPECT_EQ(line("#define T t"), "END_OF_INPUT");
    EXPECT_EQ(line("T"), "TYPE:t END_OF_INPUT");
}

TEST_F(PreprocessTest, TheEndIsReportedOnce)
{
    preprocess_reset();
    lexer_reset();
    lexer_push_string("x\n");
    EXPECT_EQ(preprocess_get_token(), SYMBOL);
    EXPECT_EQ(preprocess_get_token(), END_OF_INPUT);
    EXPECT_EQ(preprocess_get_token(), 0);
    EXPECT_EQ(preprocess_get_token(), 0);
}

struct IncludeTest : PreprocessTest {
    TempTree tree;
    std::string include(const std::string &name) { return "#include \"" + tree.path(name) + "\""; }
};

TEST_F(IncludeTest, ConditionalsInIncludedFiles)
{
    std::string choice = tree.file("choice.h", "#ifdef N\na;\n#else\nb;\n#endif\n");
    EXPECT_EQ(line(include("choice.h")), "SYMBOL:b SEMICOLON END_OF_INPUT");
    line("#define N");
    EXPECT_EQ(line(include("choice.h")), "SYMBOL:a SEMICOLON END_OF_INPUT");

    tree.file("nested.h", "#ifdef A\n#ifdef B\nab;\n#else\nanb;\n#endif\n#else\nna;\n#endif\nafter;\n");
    EXPECT_EQ(line(include("nested.h")), "SYMBOL:na SEMICOLON SYMBOL:after SEMICOLON END_OF_INPUT");
    line("#define A 1");
    EXPECT_EQ(line(include("nested.h")), "SYMBOL:anb SEMICOLON SYMBOL:after SEMICOLON END_OF_INPUT");
    line("#define B 1");
    EXPECT_EQ(line(include("nested.h")), "SYMBOL:ab SEMICOLON SYMBOL:after SEMICOLON END_OF_INPUT");

    // A replayed "#define" keeps the blank that makes it object-like.
    tree.file("define.h", "#ifndef UNSET\n#define F (x) x\n#define G(y) y\n#endif\nF G(2)\n");
    EXPECT_EQ(line(include("define.h")),
              "LEFTPAREN SYMBOL:x RIGHTPAREN SYMBOL:x INTEGER:2 END_OF_INPUT");

    std::string twice = tree.file("twice.h", "#ifdef N\na;\n#else\nb;\n#else\nc;\n#endif\nd;\n");
    EXPECT_EQ(line(include("twice.h")), "SYMBOL:a SEMICOLON SYMBOL:d SEMICOLON END_OF_INPUT | "
                                        "Preprocess: Multiple #else error file " + twice + ", line 5\n");

    tree.file("open.h", "#ifdef N\na;\n");
    EXPECT_EQ(line(include("open.h")), "END_OF_INPUT | Preprocess: EOF found in #ifdef\n");
}

TEST_F(IncludeTest, MessagesNameTheFileAndItsLine)
{
    std::string bad = tree.file("bad.h", "x;\n\n#define 5\ny;\n");
    EXPECT_EQ(line(include("bad.h") + " ; z"),
              "SEMICOLON SYMBOL:z SYMBOL:x SEMICOLON SYMBOL:y SEMICOLON END_OF_INPUT | "
              "Error: malformed #define on line 3\n");
    tree.file("undef.h", "\n#undef \"s\"\n");
    EXPECT_EQ(line(include("undef.h")),
              "END_OF_INPUT | Preprocess: bad syntax in #undef, file " + tree.path("undef.h") + " line 2");
    EXPECT_STREQ(lexer_path, "User Interaction");
}

TEST_F(IncludeTest, IncludesNestAndACycleIsRefusedAtTheLimit)
{
    tree.file("outer.h", include("inner.h") + "\nouter;\n");
    tree.file("inner.h", "inner;\n");
    EXPECT_EQ(line(include("outer.h")), "SYMBOL:inner SEMICOLON SYMBOL:outer SEMICOLON END_OF_INPUT");

    std::string self = tree.file("self.h", include("self.h") + "\nx;\n");
    std::string expected;
    for (int file = 0; file < 9; file++)
        expected += "SYMBOL:x SEMICOLON ";
    EXPECT_EQ(line(include("self.h")), expected + "END_OF_INPUT | Preprocess: #include nested too deeply, " +
                                           self + " not included\n");
}

// Only a regular file is included: a FIFO nobody writes to is refused at once,
// as are a directory and a device.
TEST_F(IncludeTest, WhatIsNoRegularFileIsNotIncluded)
{
    std::string fifo = tree.path("pipe.h");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {fifo, tree.root, std::string("/dev/zero")})
        EXPECT_EQ(line("#include \"" + path + "\"\nafter;"),
                  "SYMBOL:after SEMICOLON END_OF_INPUT | Preprocess: Include file " + path +
                      " is not a regular file, not included\n");
}

// A file's last line needs no line end: every directive ends at the end of its
// file and nothing waits for ever. A directive that is done by then leaves the
// includer's next line alone; a conditional body or a macro call still open reads
// on into it, up to the end of the input.
TEST_F(IncludeTest, TheEndOfAFileEndsEveryDirective)
{
    struct Case {
        const char *ending;
        bool includer_goes_on;
    } cases[] = {
        {"#define", true},   {"#define F(", true},  {"#define F(a", true},
        {"#define F(a,", true}, {"#define X 1", true}, {"#undef", true},
        {"#undef X", true},  {"#include", true},    {"#include \"", true},
        {"#ifdef", true},    {"#define Y(a) a\nY", true}, {"#ifdef X", false},
        {"#ifndef X\n#else", false}, {"#define Y(a) a\nY(", false},
    };
    alarm(60); // a hang fails the test program instead of stopping it
    for (const Case &c : cases) {
        tree.file("end.h", c.ending);
        line(include("end.h"));
        tree.file("outer.h", include("end.h") + "\nlast;\n");
        std::string result = line(include("outer.h"));
        EXPECT_EQ(result.find("SYMBOL:last SEMICOLON END_OF_INPUT") != std::string::npos,
                  c.includer_goes_on)
            << c.ending << ": " << result;
    }
    alarm(0);
    tree.file("define.h", "#define X 1");
    line(include("define.h"));
    EXPECT_EQ(line("X"), "INTEGER:1 END_OF_INPUT");
}

} // namespace
