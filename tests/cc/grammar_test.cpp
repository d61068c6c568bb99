// The parser: the tree of each construct, precedence, declarators, compound
// declarations, typedef timing and shadowing, and the exact error messages.
#include <cstdlib>
#include <string>
#include <vector>

#include "../libs/file_test_support.h"
#include "cc_fixture.h"
#include "grammar.h"
#include "grammar.tab.h"
#include "preprocess.h"
#include "type.h"

namespace {

struct GrammarTest : CcTest {
    void SetUp() override
    {
        CcTest::SetUp();
        preprocess_init();
    }

    // Parses a line as typed at the prompt (";" appended unless it is a
    // preprocessor line): the printed tree, else what was printed instead.
    std::string parse(const std::string &text)
    {
        compile_state_reset();
        preprocess_reset();
        lexer_reset();
        size_t first = text.find_first_not_of(" \t");
        std::string typed = text + (first != std::string::npos && text[first] == '#' ? "" : ";") + "\n";
        lexer_push_string(typed.c_str());
        testing::internal::CaptureStdout();
        std::string abandoned;
        int result = -1;
        try {
            result = yyparse();
        } catch (const compile_abandon &) {
            abandoned = out.take();
        }
        std::string printed = testing::internal::GetCapturedStdout();
        if (!abandoned.empty())
            return printed + abandoned;
        if (result != 0) {
            EXPECT_EQ(parse_result, nullptr);
            return printed;
        }
        return printed + lt_to_string(parse_result);
    }

    struct TreeCase {
        std::string line, tree;
    };
    void expect_trees(const std::vector<TreeCase> &cases)
    {
        for (const TreeCase &c : cases)
            EXPECT_EQ(parse(c.line), c.tree) << c.line;
    }
};

TEST_F(GrammarTest, TokenCodesAreTheLexers)
{
#define SAME_CODE(name, code)      \
    EXPECT_EQ(TOK_##name, name);   \
    EXPECT_EQ(TOK_##name, code);
    LEXER_TOKENS(SAME_CODE)
#undef SAME_CODE
}

TEST_F(GrammarTest, ExpressionsBindAsC)
{
    expect_trees({
        {"1+2*3", "([+ 1 [* 2 3]])"},
        {"a=b=c", "([= a [= b c]])"},
        {"a-b-c", "([- [- a b] c])"},
        {"*p++", "([deref [postinc p]])"},
        {"(int)a[1]", "([coerce [aref a 1] <int>])"},
        {"(int)a+b", "([+ [coerce a <int>] b])"},
        {"(char *)p", "([coerce p <pointer to <char> >])"},
        {"!a[1]", "([! [aref a 1]])"},
        {"-x++", "([neg [postinc x]])"},
        {"++x--", "([preinc [postdec x]])"},
        {"--x", "([predec x])"},
        {"+x * ~y", "([* x [~ y]])"},
        {"&a.b", "([addr_of [sdot a b]])"},
        {"s.a->b", "([sarrow [sdot s a] b])"},
        {"f(1, 2)(3)", "([call [call f (1 2)] (3)])"},
        {"f()", "([call f _])"},
        {"a ? b : c ? d : e", "([?: a b [?: c d e]])"},
        {"a = b ? c : d", "([= a [?: b c d]])"},
        {"a += b -= c <<= d", "([+= a [-= b [<<= c d]]])"},
        {"a %= b |= c ^= d &= e >>= f *= g /= h",
         "([%= a [|= b [^= c [&= d [>>= e [*= f [/= g h]]]]]]])"},
        {"a || b && c | d ^ e & f == g < h << i + j * k",
         "([|| a [&& b [| c [^ d [& e [== f [< g [<< h [+ i [* j k]]]]]]]]]])"},
        {"a != b > c <= d >= e >> f - g / h % i",
         "([!= a [>= [<= [> b c] d] [>> e [- f [% [/ g h] i]]]]])"},
        {"x || y || z", "([|| [|| x y] z])"},
        {"(a + b) * c", "([* [+ a b] c])"},
        {"sizeof(x) + sizeof(int)", "([+ [sizeof <typeof x>] [sizeof <int>]])"},
        {"_print(x)", "([print x])"},
        {"1L + 1.5 + 'c' + \"s\"", "([+ [+ [+ 1 1.500000] 99] s])"},
    });
}

TEST_F(GrammarTest, Statements)
{
    expect_trees({
        {"", "([void])"},
        {"if (a) if (b) x; else y", "([if a [if b x y] _])"},
        {"if (x) y", "([if x y _])"},
        {"if (x) {} else {y;}", "([if x [retblock _] [retblock (y)]] [void])"},
        {"while (a) b", "([while a b])"},
        {"for (i = 0; i < 3; i++) x", "([for [= i 0] [< i 3] [postinc i] x])"},
        {"for (;;) ;", "([for _ _ _ [void]] [void])"},
        {"do x; while (y)", "([dowhile x y] [void])"},
        {"switch (x) y", "([switch x y])"},
        {"return 1", "([return 1])"},
        {"return", "([return _])"},
        {"return ()", "([return _])"},
        {"break", "([break])"},
        {"continue", "([continue])"},
        {"{ int a; a; }", "([retblock (([symdef <int> a _]) a)] [void])"},
        {"a; b", "(a b)"},
    });
}

TEST_F(GrammarTest, DeclarationsAndDeclarators)
{
    expect_trees({
        {"int x, *y[3]", "(([symdef <int> x _] [symdef <array[3] of <pointer to <int> > > y _]))"},
        {"int (*f)(int)", "(([symdef <pointer to <func returning <int>> > f _]))"},
        {"int *f(int a, char *b)", "(([symdef <func returning <pointer to <int> >> f _]))"},
        {"char (*table[4])[8]", "(([symdef <array[4] of <pointer to <array[8] of <char> > > > table _]))"},
        {"int a[]", "(([symdef <array[] of <int> > a _]))"},
        {"int a = 1, b", "(([symdef <int> a 1] [symdef <int> b _]))"},
        {"int a; int b", "(([symdef <int> a _]) [symdef <int> b _])"},
        {"int a[] = {1, {2, 3}, 4}", "(([symdef <array[] of <int> > a (1 (2 3) 4)]))"},
        {"int a[2] = {}", "(([symdef <array[2] of <int> > a _]))"},
        {"int m[2][2] = {{1, 2}, {3}}", "(([symdef <array[2] of <array[2] of <int> > > m ((1 2) (3))]))"},
        {"unsigned int u; signed char c", "(([symdef <unsigned int> u _]) [symdef <signed char> c _])"},
        {"const volatile static extern auto register short s", "(([symdef <short int> s _]))"},
        {"unsigned long l; unsigned short h; unsigned char k",
         "(([symdef <long unsigned int> l _]) [symdef <short unsigned int> h _] "
         "[symdef <unsigned char> k _])"},
        {"struct later *p", "(([symdef <pointer to <struct later (undefined)> > p _]))"},
        {"typeof(x) y; typeof(int) z", "(([symdef <typeof x> y _]) [symdef <typeof <int>> z _])"},
        {"int", "(<int>)"},
        {"void g(int, char *p, q)", "(([symdef <func returning <void>> g _]))"},
        {"int f(int a, char *b) { return a; }",
         "([defun <func returning <int>> _ f [retblock ([return a])]] [void])"},
    });

    parse("int (*h)(int a, char *b[2], k)");
    lt_value h = lt_car(lt_car(parse_result));
    Type *pointer = lt_type_of(lt_nth(h, 1));
    EXPECT_EQ(type_name(type_member_type(type_pointer_target(pointer), 1)), "<array[2] of <pointer to <char> > >");
    EXPECT_EQ(type_member_type(type_pointer_target(pointer), 2), nullptr);
    EXPECT_EQ(type_member_name(type_pointer_target(pointer), 2), sym("k"));
    parse("int (p)(void)");
    Type *p = lt_type_of(lt_nth(lt_car(lt_car(parse_result)), 1));
    EXPECT_EQ(type_member_name(p, 0), sym("_nil"));
    EXPECT_EQ(type_member_type(p, 0), type_void());
}

TEST_F(GrammarTest, CompoundDeclarationsMakeTheirTypes)
{
    EXPECT_EQ(parse("struct s { int a; char b:3, c; }"), "(<struct s>)");
    Type *s = type_tag_lookup(TYPE_STRUCT, sym("s"));
    EXPECT_EQ(type_id_of(s), TYPE_STRUCT);
    EXPECT_EQ(type_sizeof(s), 6);
    EXPECT_EQ(type_member_last_bit(s, 1), 34); // b: 3 bits from 32
    EXPECT_EQ(type_member_first_bit(s, 2), 40);

    EXPECT_EQ(parse("struct pair { struct s first; struct s *next; } p"),
              "(([symdef <struct pair> p _]))");
    EXPECT_EQ(type_sizeof(type_tag_lookup(TYPE_STRUCT, sym("pair"))), 10);
    EXPECT_EQ(parse("union u { int a; char c[6]; }"), "(<union u>)");
    EXPECT_EQ(type_sizeof(type_tag_lookup(TYPE_UNION, sym("u"))), 6);

    EXPECT_EQ(parse("enum e { A }"), "(<enum e>)");
    EXPECT_EQ(lt_int_of(symbol_current_value(sym("A"))->constant), 0);
    std::string tree = parse("enum { B, C = 5, D, } x");
    EXPECT_EQ(tree.rfind("(([symdef <enum _unnamed_", 0), 0u) << tree;
    EXPECT_EQ(lt_int_of(symbol_current_value(sym("B"))->constant), 0);
    EXPECT_EQ(lt_int_of(symbol_current_value(sym("C"))->constant), 5);
    EXPECT_EQ(lt_int_of(symbol_current_value(sym("D"))->constant), 6);
    Symbol *first = make_unnamed_tag();
    Symbol *second = make_unnamed_tag();
    EXPECT_EQ(std::stoi(symbol_name(second) + 9), std::stoi(symbol_name(first) + 9) + 1);

    EXPECT_EQ(parse("struct later *p; struct later { int v; }"),
              "(([symdef <pointer to <struct later> > p _]) <struct later>)");
}

TEST_F(GrammarTest, TypedefsTakeEffectAtTheirSemicolon)
{
    EXPECT_EQ(parse("typedef int t; t x"), "(([typedef <int> t _]) [symdef <int> x _])");
    EXPECT_EQ(parse("t y"), "(([symdef <int> y _]))");
    EXPECT_EQ(parse("typedef char *str, chars[4]; str s; chars c"),
              "(([typedef <pointer to <char> > str _] [typedef <array[4] of <char> > chars _]) "
              "[symdef <pointer to <char> > s _] [symdef <array[4] of <char> > c _])");
    EXPECT_EQ(parse("sizeof(t) + (t)1"), "([+ [sizeof <int>] [coerce 1 <int>]])");

    // Shadowed by a variable in a block, the name is a variable there.
    EXPECT_EQ(parse("{ int t; t = 1; { t = 2; } } t z"),
              "([retblock (([symdef <int> t _]) [= t 1] [retblock ([= t 2])])] "
              "[symdef <int> z _])");
    EXPECT_EQ(parse("{ char t; t = 3; } sizeof(t)"),
              "([retblock (([symdef <char> t _]) [= t 3])] [sizeof <int>])");
    // An abandoned line does not leave it hidden.
    EXPECT_NE(parse("{ int t; t = ;"), "");
    EXPECT_EQ(parse("t w"), "(([symdef <int> w _]))");
}

TEST_F(GrammarTest, SyntaxErrorsAreReportedAsThePartSays)
{
    const std::string at = "Error in User Interaction around line 1:\n\tError: syntax error before token ";
    struct Case {
        std::string line, message;
    } cases[] = {
        {"unsigned x", at + "\"x\"\n"},
        {"long int x", at + "\"int\"\n"},
        {"sizeof x", at + "\"x\"\n"},
        {"x, y", at + "\",\"\n"},
        {"case 1:", at + "\"Unspecified token number 389\n\"\n"},
        {"1 +", at + "\";\"\n"},
        {"{", at + "\"Unspecified token number 385\n\"\n"},
        {"a @ b", at + "\"illegal character\"\n"},
        {"#endif", at + "\"#endif\"\n"},
        {"x = 07 9", at + "\"9\"\n"},
        {"f(1.5 2)", at + "\"2\"\n"},
        {"int x = 5L 1", at + "\"1\"\n"},
        {"int double x", at + "\"x\"\n"},
        {"int", "(<int>)"},
    };
    for (const Case &c : cases) {
        lexer_reset(); // drops what the line before left unread
        EXPECT_EQ(parse(c.line), c.message) << c.line;
        EXPECT_EQ(compile_error_count, c.message[0] == '(' ? 0 : 1) << c.line;
    }
    // The line after an abandoned one starts with the line end left unread.
    lexer_reset();
    EXPECT_EQ(parse("x y"), at + "\"y\"\n");
    EXPECT_EQ(parse("z w"), "Error in User Interaction around line 2:\n\tError: syntax error before token \"w\"\n");
    EXPECT_EQ(parse("ok"), "(ok)");
}

TEST_F(GrammarTest, ErrorsInAnIncludedFileNameIt)
{
    TempTree tree;
    std::string file = tree.file("broken.h", "int a;\n\nx y;\n");
    EXPECT_EQ(parse("#include \"" + file + "\""),
              "Error in " + file + " around line 3:\n\tError: syntax error before token \"y\"\n");
}

TEST_F(GrammarTest, TypeErrorsAbandonTheLine)
{
    EXPECT_EQ(parse("unsigned float x"), "error: unsigned specifier used for non-integer type\n");
    EXPECT_EQ(parse("signed unsigned int x"), "error: signed specifier used for non-integer type\n");
    EXPECT_EQ(parse("struct t { int a[]; } v"),
              "error: Array declaration is missing required dimension specification\n");
    EXPECT_EQ(type_id_of(type_tag_lookup(TYPE_STRUCT, sym("t"))), TYPE_INCOMPLETE);
    EXPECT_EQ(parse("struct t { int a[2]; } v"), "(([symdef <struct t> v _]))");
}

TEST_F(GrammarTest, AFullStackIsReportedAndTheNextLineParses)
{
    EXPECT_EQ(parse(std::string(600, '(')),
              "Error in User Interaction around line 1:\n\tError: yacc stack overflow before token \"EOF\"\n");
    EXPECT_EQ(compile_error_count, 1);
    EXPECT_EQ(parse(std::string(200, '(') + "1" + std::string(200, ')')), "(1)");
}

TEST_F(GrammarTest, TheTraceFollowsYYDEBUG)
{
    setenv("YYDEBUG", "1", 1);
    std::string traced = parse("x");
    setenv("YYDEBUG", "0", 1);
    EXPECT_NE(traced.find("Reducing stack"), std::string::npos) << traced;
    EXPECT_EQ(traced.substr(traced.size() - 3), "(x)");
    EXPECT_EQ(parse("x"), "(x)");
    unsetenv("YYDEBUG");
}

} // namespace
