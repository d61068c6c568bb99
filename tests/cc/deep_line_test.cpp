// Lines as long or as deep as macros and included files make them: long operator
// chains and op-assignments nested in their own targets compile and run, nesting
// past the compiler's limit and types past their depth are compile errors, and
// none of them brings the test down (the sanitizer build runs these too).
#include <string>
#include <vector>

#include "../libs/file_test_support.h"
#include "compile_internal.h"
#include "line_fixture.h"
#include "type.h"

namespace {

struct DeepLines : TypedLine {
    TempTree tree;

    // What "#include" of a file holding the text shows.
    std::string run_file(const std::string &text)
    {
        std::string path = tree.file("deep.h", text + "\n");
        return run("#include \"" + path + "\"");
    }

    // first, then "op term" count times, a hundred terms a line.
    static std::string chain(const std::string &first, const std::string &op, const std::string &term,
                             int count)
    {
        std::string text = first;
        for (int i = 1; i <= count; i++)
            text += op + term + (i % 100 == 0 ? "\n" : "");
        return text;
    }

    // text, wrapped count times in before and after.
    static std::string nested(const std::string &before, const std::string &text, const std::string &after,
                              int count)
    {
        std::string result;
        for (int i = 0; i < count; i++)
            result += before;
        result += text;
        for (int i = 0; i < count; i++)
            result += after;
        return result;
    }
};

TEST_F(DeepLines, MacrosDoublingASumSixteenTimesGiveItsValue)
{
    EXPECT_EQ(run("#define E0 1"), "<void>\n");
    for (int i = 1; i <= 16; i++) {
        std::string previous = "E" + std::to_string(i - 1);
        EXPECT_EQ(run("#define E" + std::to_string(i) + " " + previous + "+" + previous), "<void>\n");
    }
    EXPECT_EQ(run("E16"), "<int> 65536\n");
    EXPECT_EQ(run("(E14) - (E13) * 2"), "<int> 0\n");
}

TEST_F(DeepLines, MacrosThatMakeMillionsOfTokensDropTheLine)
{
    auto define_doubling = [&](const std::string &name, const std::string &first,
                               const std::string &body, int levels) {
        EXPECT_EQ(run("#define " + name + "0 " + first), "<void>\n");
        for (int i = 1; i <= levels; i++) {
            std::string body_text = body;
            for (size_t at; (at = body_text.find('@')) != std::string::npos;)
                body_text.replace(at, 1, name + std::to_string(i - 1));
            EXPECT_EQ(run("#define " + name + std::to_string(i) + " " + body_text), "<void>\n");
        }
    };
    define_doubling("P", "1", "(@+@)", 24);
    define_doubling("Q", "", "@ @", 60); // every expansion empty in the end
    EXPECT_EQ(run("#define T(x) x x x x"), "<void>\n");
    const Case cases[] = {
        {"P24", "Macro P24 makes more than 1000000 tokens in line 1: line dropped\n"},
        {"1 + P24 * 2", "Macro P24 makes more than 1000000 tokens in line 1: line dropped\n"},
        {"Q60; 5", "Macro Q60 makes more than 1000000 tokens in line 1: line dropped\n"},
        {"T(P16)", "Macro T makes more than 1000000 tokens in line 1: line dropped\n"},
        {"P16 - P16", "<int> 0\n"},
    };
    for (const Case &c : cases) {
        lexer_reset(); // what a dropped line left unread
        EXPECT_EQ(run(c.line), c.shown) << c.line;
    }
    // Calls nested in their own arguments: each level's argument is expanded
    // on its own, and its tokens count again.
    EXPECT_EQ(run("#define G(x) x"), "<void>\n");
    EXPECT_EQ(run_file(nested("G(", "2", ")", 5000) + ";"),
              "Macro G makes more than 1000000 tokens in line 1: line dropped\n");
    lexer_reset();
    EXPECT_EQ(run_file(nested("G(", "2", ")", 200) + ";"), "<int> 2\n");

    // What the parser built of a dropped line is given back, unless a typeof of
    // the line may keep some of it.
    auto made = [] { return lt_mark_made().vectors + lt_mark_made().cells; };
    lexer_reset();
    size_t before = made();
    for (const char *line : {"P24", "int i; typedef int t; enum { K = 3 }; struct r { int a; }; P24"}) {
        EXPECT_NE(run(line), "");
        EXPECT_EQ(made(), before) << line;
    }
    EXPECT_EQ(run("K + sizeof(struct r) + (t)1"), "<unsigned int> 8\n") << "the types it made stay";
    before = made();
    EXPECT_NE(run("sizeof(1) + P24"), "");
    EXPECT_GT(made(), before);
}

TEST_F(DeepLines, LongOperatorChainsAndListsFromAFileRun)
{
    std::string statements;
    for (int i = 0; i < 200000; i++)
        statements += "1;\n";
    const Case cases[] = {
        {chain("1", "+", "1", 199999) + ";", "<int> 200000\n"},
        {statements + "7;", "<int> 7\n"},
        {chain("0", "-", "1", 100000) + ";", "<int> -100000\n"},
        {chain("1", "*", "1", 50000) + "+" + chain("2", "<<", "0", 50000) + ";", "<int> 3\n"},
        {chain("1", "&&", "2", 20000) + " || " + chain("0", "|", "0", 200) + ";", "<int> 1\n"},
        {chain("0", "|", "1", 50000) + ";", "<int> 1\n"},
        {chain("1", " == ", "1", 50000) + ";", "<int> 1\n"},
        {chain("2", " > ", "1", 200) + ";", "<int> 0\n"},
        // Code that puts every right operand on the stack before the first
        // comparison: the byte machine's own limit.
        {chain("2", " > ", "1", 5000) + ";",
         "Runtime error: byte machine stack overflow (48 bytes of space left)\n"
         "Runtime error: byte machine stack overflow (48 bytes of space left)\n"},
        // What 16-bit labels and branches cannot hold.
        {chain("1", "&&", "1", 40000) + ";", "error: the line needs more than 32767 labels\n"},
        {"if (1) {" + chain("1", "+", "1", 10000) + ";}",
         "error: the line's code is too long for a branch across 80012 bytes\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run_file(c.line), c.shown) << c.line.substr(0, 80);
}

// Each form nests as deep as the limit, and one level more is refused: what
// the parser's stack holds, what the compiler's walks take.
TEST_F(DeepLines, EachFormNestsToTheLimitAndNoFurther)
{
    const std::string refused =
        "error: the line nests more than " + std::to_string(COMPILE_NESTING_LIMIT) + " levels deep\n";
    struct Form {
        std::string before, leaf, after, shown;
        int levels; // of one before and after
    };
    const Form forms[] = {
        {"(", "7", ")", "<int> 7\n", 1},
        {"~", "7", "", "<int> 7\n", 1},
        {"- ", "7", "", "<int> 7\n", 1},
        {"!!", "7", "", "<int> 1\n", 2},
        {"(int)", "7", "", "<int> 7\n", 1},
        {"(char)(int)", "7", "", "<char> 7\n", 2},
        {"1 ? ", "7", " : 0", "<int> 7\n", 1},
        {"(1 ? ", "7", " : 0)", "<int> 7\n", 1},
        {"~(", "7", ")", "<int> 7\n", 1},
        {"sizeof(", "v", ")", "<unsigned int> 4\n", 1},
        {"{", "7;", "}", "<int> 7\n", 1},
    };
    EXPECT_EQ(run("int v"), "<void>\n");
    for (const Form &f : forms) {
        int count = COMPILE_NESTING_LIMIT / f.levels;
        EXPECT_EQ(run_file(nested(f.before, f.leaf, f.after, count) + ";"), f.shown) << f.before;
        EXPECT_EQ(run_file(nested(f.before, f.leaf, f.after, count + 1) + ";"), refused) << f.before;
    }
}

// Op-assignments and increments nested in their own targets, each level's
// target indexed by the level within it: every target is compiled once, so two
// hundred levels compile at once (doubling per level, they would take for
// ever). Deeper, the byte machine's stack, which holds each level's addresses
// while the levels within it run, gives out: its runtime error.
TEST_F(DeepLines, RewritesNestedInTheirOwnTargetsCompileEachTargetOnce)
{
    const std::string array = "int a[2]; a[0] = 0; ";
    const std::string fields = "struct F {int x; unsigned int u:5; int i:4;} s[2]; s[0].u = 0; ";
    struct Form {
        std::string declared, before, leaf, after, value, shown;
    };
    const Form forms[] = {
        {array, "a[0 * (", "a[0] += 1", ")] += 1", "", "<int> 200\n"},
        {array, "a[0 * (", "a[0]++", ")]++", "a[0];", "<int> 200\n"},
        {array, "--a[0 * (", "--a[0]", ")]", "", "<int> -200\n"},
        {array, "a[0 * (", "a[0] <<= 0", ")] *= 1", "", "<int> 0\n"},
        {fields, "s[0 * (", "s[0].u += 1", ")].u += 1", "", "<unsigned int> 8\n"},
        {fields, "s[0 * (", "s[0].i--", ")].i--", "s[0].i;", "<int> -8\n"},
    };
    for (const Form &f : forms) {
        std::string line = "{" + f.declared + nested(f.before, f.leaf, f.after, 199) + "; " + f.value + "}";
        EXPECT_EQ(run_file(line), f.shown) << f.leaf;
    }
    const std::string overflow = "Runtime error: byte machine stack overflow (48 bytes of space left)\n";
    EXPECT_EQ(run_file("{" + array + nested("a[0 * (", "a[0] += 1", ")] += 1", 299) + ";}"),
              overflow + overflow);
}

TEST_F(DeepLines, NestingPastTheLimitIsACompileError)
{
    const std::string refused =
        "error: the line nests more than " + std::to_string(COMPILE_NESTING_LIMIT) + " levels deep\n";
    const int deep = COMPILE_NESTING_LIMIT * 5;
    for (const char *link : {"[0]", "()", ".m", "->m", "++", "--"}) {
        std::string text = chain("x", "", link, deep);
        EXPECT_EQ(run_file(text + ";"), refused) << text.substr(0, 40);
    }
    EXPECT_EQ(run("1 + 2"), "<int> 3\n") << "the next line compiles as ever";
}

TEST_F(DeepLines, TypesNestedPastTheirLimitAreACompileError)
{
    const std::string refused =
        "error: a type can nest at most " + std::to_string(TYPE_DEPTH_LIMIT) + " levels deep\n";
    const int deep = TYPE_DEPTH_LIMIT + 200;
    std::string typedefs = "typedef int p0;\n";
    for (int i = 1; i <= deep; i++)
        typedefs += "typedef p" + std::to_string(i - 1) + " *p" + std::to_string(i) + ";\n";
    for (const std::string &text :
         {"int x" + chain("", "", "[1]", deep) + ";", "(int " + chain("", "", "*", deep) + ")0;", typedefs})
        EXPECT_EQ(run_file(text), refused) << text.substr(0, 40);
    EXPECT_EQ(run_file("int y" + chain("", "", "[1]", TYPE_DEPTH_LIMIT - 1) + "; sizeof(y);"), "<unsigned int> 4\n");
}

} // namespace
