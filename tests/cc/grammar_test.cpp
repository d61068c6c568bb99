// The parser: the tree of each construct, precedence, declarators, compound
// declarations, typedef timing and shadowing, and the exact error messages.
#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../libs/file_test_support.h"
#include "cc_fixture.h"
#include "grammar.h"
#include "grammar.tab.h"
#include "preprocess.h"
#include "run_control.h"
#include "type.h"

namespace {

// Parser tests run the base fixture's setup first and then preprocess_init, which the #define and
// #include lines parsed below go through.
struct GrammarTest : CcTest {
    void SetUp() override
    {
        CcTest::SetUp();
        preprocess_init();
    }

    // Parses a line as typed at the prompt: the printed tree, else what was
    // printed instead.
    std::string parse(const std::string &text)
    {
        // c_line_prepare hands yyparse the line as the prompt would: a ';' is appended unless it
        // is a preprocessor line, and a leading disasm is taken off. That appended ';' is why many
        // trees below end with an extra [void] item.
        c_line_prepare(text.c_str());
        // Capture starts before parsing, so yydebug traces and printed syntax errors land in the
        // result ahead of the tree.
        testing::internal::CaptureStdout();
        std::string abandoned;
        int result = -1;
        // Type errors and the nesting limit throw compile_abandon instead of returning. Their
        // message is not on stdout but is read from out with take().
        try {
            result = yyparse();
        } catch (const compile_abandon &) {
            abandoned = out.take();
        }
        // Capture ends here, before any return, so every path releases it and the next parse can
        // begin a new one.
        std::string printed = testing::internal::GetCapturedStdout();
        if (!abandoned.empty())
            return printed + abandoned;
        // A nonzero result is a syntax error: its message is already printed, and no tree may be
        // left behind in parse_result.
        if (result != 0) {
            EXPECT_EQ(parse_result, nullptr);
            return printed;
        }
        // On success the tree follows any trace lines. lt_to_string prints a list in parentheses
        // and a node in brackets, with _ for an empty part.
        return printed + lt_to_string(parse_result);
    }

    struct TreeCase {
        std::string line, tree;
    };
    // Every case runs even after one fails, and each mismatch is reported with the line that
    // produced it.
    void expect_trees(const std::vector<TreeCase> &cases)
    {
        for (const TreeCase &c : cases)
            EXPECT_EQ(parse(c.line), c.tree) << c.line;
    }
};

// The generated header defines each token name as the grammar numbers it.
#define DEFINED_AS(name) #name
// The two levels make the argument expand before # turns it into text. DEFINITION_TEXT(INT) gives
// "340", the number the grammar header defines INT as, while DEFINED_AS(INT) alone would give
// "INT".
#define DEFINITION_TEXT(name) DEFINED_AS(name)
TEST_F(GrammarTest, TokenCodesAreTheLexers)
{
// LEXER_TOKENS calls SAME_CODE with each token name and the code the lexer uses for it. Any token
// that the grammar numbers differently fails here under its own name.
#define SAME_CODE(name, code) EXPECT_EQ(DEFINITION_TEXT(name), std::to_string(code)) << #name;
    LEXER_TOKENS(SAME_CODE)
#undef SAME_CODE
}

TEST_F(GrammarTest, ExpressionsBindAsC)
{
    // Nesting shows precedence and associativity: 1+2*3 groups the product first, a-b-c leans
    // left, and a=b=c and the ?: chain lean right. A cast prints as [coerce operand <type>],
    // operand first. A character constant prints as its code, so 'c' becomes 99.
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
        {"+x * ~y", "([* [plus x] [~ y]])"},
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
    // Brace blocks, do-while and a for with an empty body leave the prompt's appended ';'
    // unconsumed, so those trees end with an extra [void]. A statement ending in an expression,
    // like while (a) b, takes that ';' itself. The dangling else binds to the inner if, and return
    // () is the same as return.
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
    // A declaration prints as [symdef <type> name initializer], with _ when there is no
    // initializer. Declarators read inside out: *y[3] is an array of three pointers and (*f)(int)
    // is a pointer to a function. Qualifiers and storage classes are parsed and dropped, so the
    // long list before short yields plain <short int>. An empty {} initializer is _, and a
    // parameter with no type, like q, is accepted.
    expect_trees({
        {"int x, *y[3]", "(([symdef <int> x _] [symdef <array[3] of <pointer to <int> > > y _]))"},
        // The first declaration's list stands as one item; later ones are spliced.
        {"int a; int b", "(([symdef <int> a _]) [symdef <int> b _])"},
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

    // lt_nth(h, 1) is the type slot of the symdef node. Parameter b keeps its array type rather
    // than becoming a pointer. k, given no type, is a member whose type is null but whose name is
    // kept.
    parse("int (*h)(int a, char *b[2], k)");
    lt_value h = lt_car(lt_car(parse_result));
    Type *pointer = lt_type_of(lt_nth(h, 1));
    EXPECT_EQ(type_name(type_member_type(type_pointer_target(pointer), 1)), "<array[2] of <pointer to <char> > >");
    EXPECT_EQ(type_member_type(type_pointer_target(pointer), 2), nullptr);
    EXPECT_EQ(type_member_name(type_pointer_target(pointer), 2), sym("k"));
    // A (void) parameter list is a single member at index 0, named _nil and of type void.
    parse("int (p)(void)");
    Type *p = lt_type_of(lt_nth(lt_car(lt_car(parse_result)), 1));
    EXPECT_EQ(type_member_name(p, 0), sym("_nil"));
    EXPECT_EQ(type_member_type(p, 0), type_void());
}

TEST_F(GrammarTest, CompoundDeclarationsMakeTheirTypes)
{
    // The layout works out as follows: a takes bits 0 to 31, b:3 takes bits 32 to 34, and c starts
    // at the next byte, bit 40. That makes the struct 6 bytes in all.
    EXPECT_EQ(parse("struct s { int a; char b:3, c; }"), "(<struct s>)");
    Type *s = type_tag_lookup(TYPE_STRUCT, sym("s"));
    EXPECT_EQ(type_id_of(s), TYPE_STRUCT);
    EXPECT_EQ(type_sizeof(s), 6);
    EXPECT_EQ(type_member_last_bit(s, 1), 34); // b: 3 bits from 32
    EXPECT_EQ(type_member_first_bit(s, 2), 40);

    // pair is the 6 bytes of struct s plus 4 for the pointer, 10 in all, so the pointer is not
    // moved to an aligned offset. The union is as large as its largest member, the 6-byte array.
    EXPECT_EQ(parse("struct pair { struct s first; struct s *next; } p"),
              "(([symdef <struct pair> p _]))");
    EXPECT_EQ(type_sizeof(type_tag_lookup(TYPE_STRUCT, sym("pair"))), 10);
    EXPECT_EQ(parse("union u { int a; char c[6]; }"), "(<union u>)");
    EXPECT_EQ(type_sizeof(type_tag_lookup(TYPE_UNION, sym("u"))), 6);

    // An enum constant without a value is one more than the one before it, starting at 0: B is 0,
    // C is set to 5, and D follows as 6. A trailing comma is accepted.
    EXPECT_EQ(parse("enum e { A }"), "(<enum e>)");
    EXPECT_EQ(lt_int_of(symbol_current_value(sym("A"))->constant), 0);
    // An enum without a tag is given a generated tag name that begins with _unnamed_.
    std::string tree = parse("enum { B, C = 5, D, } x");
    EXPECT_EQ(tree.rfind("(([symdef <enum _unnamed_", 0), 0u) << tree;
    EXPECT_EQ(lt_int_of(symbol_current_value(sym("B"))->constant), 0);
    EXPECT_EQ(lt_int_of(symbol_current_value(sym("C"))->constant), 5);
    EXPECT_EQ(lt_int_of(symbol_current_value(sym("D"))->constant), 6);
    // Adding 9 skips the nine characters of "_unnamed_", so stoi reads the number after them. Each
    // call takes the next number.
    Symbol *first = make_unnamed_tag();
    Symbol *second = make_unnamed_tag();
    EXPECT_EQ(std::stoi(symbol_name(second) + 9), std::stoi(symbol_name(first) + 9) + 1);

    // The tree is printed only after the whole line is parsed. So p's type, named before the
    // struct is defined, already shows the definition given later on the line instead of
    // (undefined).
    EXPECT_EQ(parse("struct later *p; struct later { int v; }"),
              "(([symdef <pointer to <struct later> > p _]) <struct later>)");
}

TEST_F(GrammarTest, TypedefsTakeEffectAtTheirSemicolon)
{
    // The typedef is in force right after its ';', so t declares x on the same line. It stays in
    // force on the next line.
    EXPECT_EQ(parse("typedef int t; t x"), "(([typedef <int> t _]) [symdef <int> x _])");
    EXPECT_EQ(parse("t y"), "(([symdef <int> y _]))");
    EXPECT_EQ(parse("typedef char *str, chars[4]; str s; chars c"),
              "(([typedef <pointer to <char> > str _] [typedef <array[4] of <char> > chars _]) "
              "[symdef <pointer to <char> > s _] [symdef <array[4] of <char> > c _])");
    // Inside sizeof and in a cast, t is read as the type it names.
    EXPECT_EQ(parse("sizeof(t) + (t)1"), "([+ [sizeof <int>] [coerce 1 <int>]])");

    // Shadowed by a variable in a block, the name is a variable there.
    EXPECT_EQ(parse("{ int t; t = 1; { t = 2; } } t z"),
              "([retblock (([symdef <int> t _]) [= t 1] [retblock ([= t 2])])] "
              "[symdef <int> z _])");
    // After the block, sizeof(t) measures the typedef's int, not the block's char variable, so the
    // shadow ends with the block.
    EXPECT_EQ(parse("{ char t; t = 3; } sizeof(t)"),
              "([retblock (([symdef <char> t _]) [= t 3])] [sizeof <int>])");
    // An abandoned line does not leave it hidden.
    EXPECT_NE(parse("{ int t; t = ;"), "");
    // Here t declares w as int. So the shadow opened inside the previous line's block was undone,
    // even though that block's closing brace was never read.
    EXPECT_EQ(parse("t w"), "(([symdef <int> w _]))");
}

TEST_F(GrammarTest, SyntaxErrorsAreReportedAsThePartSays)
{
    // Every syntax error has this prefix, naming the source and its line, followed by the
    // offending token quoted as it was written.
    const std::string at = "Error in User Interaction around line 1:\n\tError: syntax error before token ";
    // Several errors land on the token after the real problem. unsigned and long take no name
    // directly after them, sizeof needs parentheses, and there is no comma operator. double is not
    // a keyword, so int double declares double and x is unexpected. 1 + fails at the appended ';'.
    // { fails at the end of input, after that ';' became an empty statement.
    struct Case {
        std::string line, message;
    } cases[] = {
        {"unsigned x", at + "\"x\"\n"},
        {"long int x", at + "\"int\"\n"},
        {"sizeof x", at + "\"x\"\n"},
        {"x, y", at + "\",\"\n"},
        // Every token is named as it is written, the end of the line too.
        {"case 1:", at + "\"case\"\n"},
        {"goto x", at + "\"goto\"\n"},
        {"#if 1", at + "\"#if\"\n"},
        {"?", at + "\"?\"\n"},
        {"1 +", at + "\";\"\n"},
        {"{", at + "\"end of input\"\n"},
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
        // Each erroneous line must leave the count at exactly one, not growing from case to case,
        // and the int line at zero. c.message[0] tells which, since only trees begin with '('.
        EXPECT_EQ(compile_error_count, c.message[0] == '(' ? 0 : 1) << c.line;
    }
    // Each line is line 1, also after lines abandoned before their end (their
    // line ends are left unread), an error at the end of the line among them.
    lexer_reset();
    // The reset comes once, before the loop, so nothing but c_line_prepare runs between these
    // lines. "abc is a string with no closing quote.
    for (const char *line : {"x y", "1 +", "z w", "?", "#if 0", "\"abc"})
        EXPECT_EQ(parse(line).rfind(at, 0), 0u) << line;
    // A well-formed line after them still parses, so nothing left unread spills into it.
    EXPECT_EQ(parse("ok"), "(ok)");
}

// The parser gets each line as the prompt hands it on: ";" after all but a
// preprocessor line (blanks before its "#" included), "disasm" taken off.
TEST_F(GrammarTest, LinesAreSetUpAsThePromptSetsThemUp)
{
    // A preprocessor line gets no ';', even with blanks before its #, so the definition alone
    // gives [void]. N then expands to 3.
    EXPECT_EQ(parse(" \t#define N 3"), "([void])");
    EXPECT_EQ(parse("N"), "(3)");
    // A leading disasm is dropped and the rest is parsed. A lone disasm, here after a blank, is
    // parsed as a symbol.
    EXPECT_EQ(parse("disasm N"), "(3)");
    EXPECT_EQ(parse(" disasm"), "(disasm)");
}

TEST_F(GrammarTest, ErrorsInAnIncludedFileNameIt)
{
    TempTree tree;
    // The error is on the file's third line, after an empty one, and the message names the file's
    // path instead of User Interaction.
    std::string file = tree.file("broken.h", "int a;\n\nx y;\n");
    EXPECT_EQ(parse("#include \"" + file + "\""),
              "Error in " + file + " around line 3:\n\tError: syntax error before token \"y\"\n");
}

TEST_F(GrammarTest, TypeErrorsAbandonTheLine)
{
    // These errors come through compile_abandon, so the result is the abandoned message alone,
    // with no syntax-error prefix.
    EXPECT_EQ(parse("unsigned float x"), "error: unsigned specifier used for non-integer type\n");
    EXPECT_EQ(parse("signed unsigned int x"), "error: signed specifier used for non-integer type\n");
    EXPECT_EQ(parse("struct t { int a[]; } v"),
              "error: Array declaration is missing required dimension specification\n");
    // The refused struct leaves its tag incomplete, so the next line can still define t.
    EXPECT_EQ(type_id_of(type_tag_lookup(TYPE_STRUCT, sym("t"))), TYPE_INCOMPLETE);
    EXPECT_EQ(parse("struct t { int a[2]; } v"), "(([symdef <struct t> v _]))");
}

TEST_F(GrammarTest, NestingPastTheLimitIsRefusedAndTheNextLineParses)
{
    const std::string refused =
        "error: the line nests more than " + std::to_string(COMPILE_NESTING_LIMIT) + " levels deep\n";
    const int limit = COMPILE_NESTING_LIMIT;
    // Brackets open at once, past the limit: refused as the next one is read.
    for (const char *open : {"(", "a[", "{"}) {
        std::string text;
        // i runs from 0 to limit, which gives limit + 1 openers, one more than allowed. a[ nests
        // through subscripts and { through blocks.
        for (int i = 0; i <= limit; i++)
            text += open;
        EXPECT_EQ(parse(text), refused) << open;
    }
    // Three refused lines leave the count at one, so it reflects only the last line parsed.
    EXPECT_EQ(compile_error_count, 1);
    // Exactly limit balanced levels are accepted.
    EXPECT_EQ(parse(std::string(limit, '(') + "1" + std::string(limit, ')')), "(1)");
    // The automaton's stack holds what the compiler takes; past that, a full
    // stack is the same refusal.
    EXPECT_EQ(parse(std::string(20 * limit, '~') + "1"), refused);
    // A line right after the full-stack refusal still parses, so the parser stays usable.
    EXPECT_EQ(parse("1 + 2").substr(0, 4), "([+ ");
    // A left-leaning chain keeps the stack short however long it is.
    std::string sum = "1";
    // Each +1 is reduced into the sum before the next one is read, so 5000 of them never deepen
    // the stack, and the tree leans left.
    for (int i = 0; i < 5000; i++)
        sum += "+1";
    EXPECT_EQ(parse(sum).substr(0, 6), "([+ [+");
}

// The productions as the parser's traces number and word them, from 1 (0 is the
// accepting rule, which the trace never reduces by).
std::vector<std::string> numbered_productions()
{
    // Index n holds rule n's text exactly as the trace prints it, so the order here and in the
    // loops below must follow the grammar's numbering. Index 8 is "optional_arglist :" and 79 is
    // "constant : INTEGER", the two rules the trace test names.
    std::vector<std::string> rules = {
        "$accept : interaction",
        "interaction : END_OF_INPUT",
        "interaction : interaction_list END_OF_INPUT",
        "interaction_list : interaction_item",
        "interaction_list : interaction_list interaction_item",
        "interaction_item : declaration_or_statement",
        "interaction_item : procedure_definition",
        "procedure_definition : typedec abstract_declarator block",
        "optional_arglist :",
        "optional_arglist : definition_arglist",
        "definition_arglist : definition_arg",
        "definition_arglist : definition_arglist COMMA definition_arg",
        "definition_arg : typedec abstract_declarator_optional_sym",
        "definition_arg : SYMBOL",
        "abstract_declarator : SYMBOL",
        "abstract_declarator : TYPE",
        "abstract_declarator : abstract_declarator LEFTBRACKET RIGHTBRACKET",
        "abstract_declarator : abstract_declarator LEFTBRACKET integer_constant RIGHTBRACKET",
        "abstract_declarator : LEFTPAREN abstract_declarator RIGHTPAREN",
        "abstract_declarator : TIMES abstract_declarator",
        "abstract_declarator : abstract_declarator LEFTPAREN optional_arglist RIGHTPAREN",
        "integer_constant : INTEGER",
        "abstract_declarator_optional_sym :",
        "abstract_declarator_optional_sym : SYMBOL",
        "abstract_declarator_optional_sym : abstract_declarator_optional_sym LEFTBRACKET RIGHTBRACKET",
        "abstract_declarator_optional_sym : abstract_declarator_optional_sym LEFTBRACKET INTEGER "
        "RIGHTBRACKET",
        "abstract_declarator_optional_sym : TIMES abstract_declarator_optional_sym",
        "abstract_declarator_optional_sym : LEFTPAREN abstract_declarator_optional_sym RIGHTPAREN "
        "LEFTPAREN optional_arglist RIGHTPAREN",
        "block : LEFTBRACE optional_declaration_or_statement_list RIGHTBRACE",
        "optional_declaration_or_statement_list :",
        "optional_declaration_or_statement_list : declaration_or_statement_list",
        "declaration_or_statement_list : declaration_or_statement",
        "declaration_or_statement_list : declaration_or_statement_list declaration_or_statement",
        "declaration_or_statement : typedef",
        "declaration_or_statement : declaration",
        "declaration_or_statement : statement_or_block",
        "typedef : TYPEDEF typedec decl_list SEMICOLON",
        "statement_or_block : statement",
        "statement_or_block : block",
        "statement : expression SEMICOLON",
        "statement : statement_not_expression",
        "declaration : typedec optional_decl_list SEMICOLON",
        "optional_decl_list : decl_list",
        "optional_decl_list :",
        "decl_list : decl",
        "decl_list : decl_list COMMA decl",
        "decl : abstract_declarator EQUAL init_expression",
        "decl : abstract_declarator",
        "statement_not_expression : control_flow_statement",
        "statement_not_expression : loop_statement",
        "statement_not_expression : conditional_statement",
        "statement_not_expression : SEMICOLON",
        "control_flow_statement : RETURN expression SEMICOLON",
        "control_flow_statement : RETURN SEMICOLON",
        "control_flow_statement : RETURN LEFTPAREN RIGHTPAREN SEMICOLON",
        "control_flow_statement : BREAK SEMICOLON",
        "control_flow_statement : CONTINUE SEMICOLON",
        "loop_statement : WHILE LEFTPAREN expression RIGHTPAREN statement_or_block",
        "loop_statement : FOR LEFTPAREN optional_expression SEMICOLON optional_expression SEMICOLON "
        "optional_expression RIGHTPAREN statement_or_block",
        "loop_statement : DO statement_or_block WHILE LEFTPAREN expression RIGHTPAREN",
        "conditional_statement : IF LEFTPAREN expression RIGHTPAREN statement_or_block "
        "optional_else_clause",
        "conditional_statement : SWITCH LEFTPAREN expression RIGHTPAREN statement_or_block",
        "optional_else_clause :",
        "optional_else_clause : ELSE statement_or_block",
        "optional_expression :",
        "optional_expression : expression",
        "init_expression : expression",
        "init_expression : complex_init_expression",
        "expression_list : expression",
        "expression_list : expression_list COMMA expression",
        "optional_expression_list :",
        "optional_expression_list : expression_list",
        "complex_init_expression : LEFTBRACE optional_complex_init_list RIGHTBRACE",
        "optional_complex_init_list :",
        "optional_complex_init_list : complex_init_list",
        "complex_init_list : complex_init_item",
        "complex_init_list : complex_init_list COMMA complex_init_item",
        "complex_init_item : complex_init_expression",
        "complex_init_item : expression",
        "constant : INTEGER",
        "constant : LONG_INT",
        "constant : FLOATING_POINT",
        "constant : STRING",
        "expression : SYMBOL",
        "expression : LEFTPAREN expression RIGHTPAREN",
        "expression : constant",
        "expression : expression LEFTBRACKET expression RIGHTBRACKET",
        "expression : expression LEFTPAREN optional_expression_list RIGHTPAREN",
        "expression : expression DOT SYMBOL",
        "expression : expression ARROW SYMBOL",
        "expression : expression PLUSPLUS",
        "expression : expression MINUSMINUS",
        "expression : PLUSPLUS expression",
        "expression : MINUSMINUS expression",
        "expression : SIZEOF LEFTPAREN expression RIGHTPAREN",
        "expression : SIZEOF LEFTPAREN type RIGHTPAREN",
    };
    // The loops below append runs of rules that differ only in one token, in the grammar's order.
    // Moving a token within one of these lists shifts every later number.
    for (const char *prefix : {"BITNOT", "LOGNOT", "MINUS", "PLUS", "BITAND", "TIMES"})
        rules.push_back(std::string("expression : ") + prefix + " expression");
    rules.push_back("expression : LEFTPAREN coercion_type RIGHTPAREN expression");
    for (const char *op : {"TIMES", "DIVIDE", "MODULO", "PLUS", "MINUS", "LSHIFT", "RSHIFT", "LESSTHAN",
                           "GREATERTHAN", "LESSTHANEQUAL", "GREATERTHANEQUAL", "EQUALEQUAL",
                           "NOTEQUAL", "BITAND", "BITXOR", "BITIOR", "LOGAND", "LOGIOR"})
        rules.push_back(std::string("expression : expression ") + op + " expression");
    rules.push_back("expression : expression QUESTIONMARK expression COLON expression");
    for (const char *op : {"EQUAL", "PLUSEQUAL", "MINUSEQUAL", "TIMESEQUAL", "DIVIDEEQUAL",
                           "MODULOEQUAL", "LSHIFTEQUAL", "RSHIFTEQUAL", "BITANDEQUAL", "BITXOREQUAL",
                           "BITIOREQUAL"})
        rules.push_back(std::string("expression : expression ") + op + " expression");
    for (const char *rule : {
             "expression : expression_extensions",
             "expression_extensions : EXTENSION_PRINT LEFTPAREN expression RIGHTPAREN",
             "compound_declaration : STRUCT optional_symbol LEFTBRACE compound_declaration_list RIGHTBRACE",
             "compound_declaration : UNION optional_symbol LEFTBRACE compound_declaration_list RIGHTBRACE",
             "compound_declaration : ENUM optional_symbol LEFTBRACE enum_declaration_list optional_comma "
             "RIGHTBRACE",
             "optional_symbol : SYMBOL",
             "optional_symbol :",
             "optional_comma : COMMA",
             "optional_comma :",
             "enum_declaration_list : enum_declaration_line",
             "enum_declaration_list : enum_declaration_list COMMA enum_declaration_line",
             "enum_declaration_line : SYMBOL",
             "enum_declaration_line : SYMBOL EQUAL expression",
             "compound_declaration_list : compound_element_declaration_line",
             "compound_declaration_list : compound_declaration_list compound_element_declaration_line",
             "compound_element_declaration_line : typedec compound_element_declarations SEMICOLON",
             "compound_element_declarations : compound_element_declaration",
             "compound_element_declarations : compound_element_declarations COMMA "
             "compound_element_declaration",
             "compound_element_declaration : abstract_declarator",
             "compound_element_declaration : abstract_declarator COLON INTEGER",
             "typedec : type",
             "type : simple_type",
         })
        rules.push_back(rule);
    for (const char *qualifier : {"CONST", "VOLATILE", "AUTO", "EXTERN", "STATIC", "REGISTER",
                                  "UNSIGNED", "SIGNED"})
        rules.push_back(std::string("type : ") + qualifier + " type");
    for (const char *rule : {"type : compound_declaration", "type : TYPE", "coercion_type : type",
                             "coercion_type : coercion_type TIMES"})
        rules.push_back(rule);
    for (const char *keyword : {"INT", "LONG", "FLOAT", "VOID", "CHAR", "SHORT"})
        rules.push_back(std::string("simple_type : ") + keyword);
    for (const char *keyword : {"STRUCT", "UNION", "ENUM"})
        rules.push_back(std::string("simple_type : ") + keyword + " SYMBOL");
    rules.push_back("simple_type : TYPEOF LEFTPAREN expression RIGHTPAREN");
    rules.push_back("simple_type : TYPEOF LEFTPAREN type RIGHTPAREN");
    return rules;
}

// The lines a trace may hold, and nothing else.
bool is_trace_line(const std::string &line)
{
    // regex_match must cover the whole line, so any other wording, or extra text after a format,
    // is rejected. A read token must carry a name in its parentheses. The regex is static so it is
    // compiled once.
    static const std::regex formats(
        "yydebug: state [0-9]+, reading [0-9]+ \\([^)]+\\)|"
        "yydebug: state [0-9]+, shifting to state [0-9]+|"
        "yydebug: state [0-9]+, reducing by rule [0-9]+ \\([^)]*\\)|"
        "yydebug: after reduction, shifting from state [0-9]+ to state [0-9]+|"
        "yydebug: error recovery discarding state [0-9]+");
    return std::regex_match(line, formats);
}

// One traced parse split in two: the yydebug lines, and every other line rejoined.
struct traced_parse {
    std::vector<std::string> lines; // of the trace
    std::string rest;               // the other lines: the tree or the message
};

TEST_F(GrammarTest, TheTraceFollowsYYDEBUG)
{
    // YYDEBUG is set only around the parse and then set to 0, so later parses in the test run
    // untraced unless they set it again.
    auto traced = [&](const std::string &line) {
        setenv("YYDEBUG", "1", 1);
        std::string printed = parse(line);
        setenv("YYDEBUG", "0", 1);
        traced_parse result;
        std::istringstream lines(printed);
        // getline sets eof only when the last line had no line feed. So the rest gets a line feed
        // back exactly where the printed text had one: the error message keeps its final one, and
        // a tree gets none.
        for (std::string text; std::getline(lines, text);) {
            if (text.compare(0, 8, "yydebug:") == 0)
                result.lines.push_back(text);
            else
                result.rest += text + (lines.eof() ? "" : "\n");
        }
        return result;
    };

    // "int (*f)(); 1": every line in its format, a token read by its grammar name,
    // a production by its text, the end of the input as end-of-file.
    traced_parse short_line = traced("int (*f)(); 1");
    EXPECT_EQ(short_line.rest, "(([symdef <pointer to <func returning <int>> > f _]) 1)");
    for (const std::string &line : short_line.lines)
        EXPECT_TRUE(is_trace_line(line)) << line;
    ASSERT_GE(short_line.lines.size(), 4u);
    // The first token read is int, under the code the grammar gives INT. The last line reads code
    // 0, the end of file that comes after END_OF_INPUT.
    EXPECT_EQ(short_line.lines[0], "yydebug: state 0, reading 340 (INT)");
    EXPECT_EQ(short_line.lines.back().substr(short_line.lines.back().find(", reading")),
              ", reading 0 (end-of-file)");
    auto has = [](const traced_parse &t, const std::string &text) {
        return std::any_of(t.lines.begin(), t.lines.end(),
                           [&](const std::string &line) { return line.find(text) != std::string::npos; });
    };
    // The empty () reduces by the empty argument list, rule 8, and the 1 reduces by rule 79.
    EXPECT_TRUE(has(short_line, ", reducing by rule 8 (optional_arglist :)"));
    EXPECT_TRUE(has(short_line, ", reducing by rule 79 (constant : INTEGER)"));
    EXPECT_TRUE(has(short_line, ", reading 385 (END_OF_INPUT)"));

    // A syntax error gives up every state on the stack, down to the first.
    traced_parse error = traced("x y");
    EXPECT_EQ(error.rest, "Error in User Interaction around line 1:\n\tError: syntax error before token \"y\"\n");
    ASSERT_FALSE(error.lines.empty());
    // The last trace line pops state 0, the bottom of the stack, so after the error the parser
    // gives up instead of resuming.
    EXPECT_EQ(error.lines.back(), "yydebug: error recovery discarding state 0");
    for (const std::string &line : error.lines)
        EXPECT_TRUE(is_trace_line(line)) << line;

    // Without YYDEBUG set the level stays as it was; 0 traces nothing.
    EXPECT_EQ(parse("x"), "(x)");
    unsetenv("YYDEBUG");
    EXPECT_EQ(parse("x"), "(x)");
}

TEST_F(GrammarTest, ProductionsAreNumberedAndWordedAsTheGrammarLists)
{
    // Lines that reduce by every production at least once.
    const char *lines[] = {
        "#undef nothing",
        "int f(int a, char *b, c) { return a; }",
        "int g(int, int x[], int y[2], int (*)(char), int (*)()) {}",
        "int *p, a[], b[2], (c), d(int), e()",
        "typedef int t; t x = 1; { int t; }",
        "while (a) b; for (;;) ; for (i = 0; i < 3; i++) x; do x; while (y); ;",
        "if (a) b; else c; if (a) b; switch (x) y; return; return (); break; continue; ;",
        "{ } { typedef int u; int a; a; } int",
        "int m[] = {1, {2, 3}, {}}",
        "f(); g(1, 2)",
        "1; 1L; 1.5; \"s\"",
        "a[1]; s.x; p->x; a++; a--; ++a; --a; sizeof(a); sizeof(int); ~a; !a; -a; +a; &a; *a; "
        "(int)a; (char **)p; (a)",
        "a*b; a/b; a%b; a+b; a-b; a<<b; a>>b; a<b; a>b; a<=b; a>=b; a==b; a!=b; a&b; a^b; a|b; "
        "a&&b; a||b; a?b:c",
        "a=b; a+=b; a-=b; a*=b; a/=b; a%=b; a<<=b; a>>=b; a&=b; a^=b; a|=b; _print(x)",
        "struct s1 { int a; char b:3, c; }; union { int a; } u; enum e1 { A, B = 2, }; enum { C } e",
        "struct s1 v; union u1 w; enum e1 z",
        "const int a1; volatile int a2; auto int a3; extern int a4; static int a5; register int a6",
        "unsigned int a7; signed char a8; long a9; float a10; void *a11; short a12; "
        "typeof(x) a13; typeof(int) a14",
    };
    // The list must hold 178 entries, rule 0 included. seen[n] marks rule n as reduced by some
    // line.
    std::vector<std::string> rules = numbered_productions();
    ASSERT_EQ(rules.size(), 178u);
    std::vector<bool> seen(rules.size(), false);
    static const std::regex reduction("yydebug: state [0-9]+, reducing by rule ([0-9]+) \\((.*)\\)");
    setenv("YYDEBUG", "1", 1);
    for (const char *line : lines) {
        std::string printed = parse(line);
        // Every line must parse without error, or the rules after an error would go unreduced and
        // be reported as never reached.
        EXPECT_EQ(printed.find("Error"), std::string::npos) << line << "\n" << printed;
        std::istringstream trace(printed);
        for (std::string text; std::getline(trace, text);) {
            std::smatch match;
            // Lines other than reductions, including the printed tree, are skipped.
            if (!std::regex_match(text, match, reduction))
                continue;
            size_t number = std::stoul(match[1]);
            // The number is checked before indexing, so a rule the list lacks fails here instead
            // of indexing seen out of range.
            ASSERT_LT(number, rules.size()) << text;
            EXPECT_EQ(match[2].str(), rules[number]) << "rule " << number;
            seen[number] = true;
        }
    }
    unsetenv("YYDEBUG");
    // Any production that no line reduces by is named with its number and text.
    for (size_t number = 1; number < rules.size(); number++)
        EXPECT_TRUE(seen[number]) << "never reduced: " << number << " " << rules[number];
}

} // namespace
