// Typed lines run as the prompt runs them, on values that never leave the host:
// what each prints, the exact compile errors, what an abandoned line takes back,
// and the board writes a line leaves queued.
#include <string>
#include <vector>

#include "line_fixture.h"
#include "symtab.h"

namespace {

struct TypedLines : TypedLine {};

TEST_F(TypedLines, ValuesPrintWithTheirTypeNames)
{
    expect({
        {"5", "<int> 5\n"},
        {"1+2*3", "<int> 7\n"},
        {"-7/2", "<int> -3\n"},
        {"(unsigned char)300", "<unsigned char> 44\n"},
        {"(char)300", "<char> 44\n"},
        {"(unsigned int)-1", "<unsigned int> 4294967295\n"},
        {"(int *)4096", "<pointer to <int> > 0x1000\n"},
        {"(int *)4096 + 1", "<pointer to <int> > 0x1004\n"},
        {"1 + (int *)4096", "<pointer to <int> > 0x1004\n"},
        {"(int *)4096 - 1", "<pointer to <int> > 0xffc\n"},
        {"(void *)4096 + 1", "<pointer to <void> > 0x1000\n"},
        {";", "<void>\n"},
        {"sizeof(int)", "<unsigned int> 4\n"},
        {"sizeof(struct cs {char c; int i;})", "<unsigned int> 6\n"},
    });
}

TEST_F(TypedLines, OperatorsTakeTheirSignedAndUnsignedForms)
{
    expect({
        {"7 >> 1", "<int> 3\n"},
        {"-8 >> 1", "<int> -4\n"},
        {"(unsigned int)0x80000000 >> 31", "<unsigned int> 1\n"},
        {"(unsigned int)-1 < 1", "<int> 0\n"},
        {"-1 < 1", "<int> 1\n"},
        {"(unsigned int)-1 % 10", "<unsigned int> 5\n"},
        {"-7 % 3", "<int> -1\n"},
        {"1 ? 2 : 3", "<int> 2\n"},
        {"0 ? 2 : 3", "<int> 3\n"},
        {"0 && 1", "<int> 0\n"},
        {"5 || 0", "<int> 1\n"},
        {"2 && 3", "<int> 1\n"},
        {"6 <= 6", "<int> 1\n"},
        {"6 > 6", "<int> 0\n"},
    });
}

// A value never prints outside its type: a signed source widened to a short
// unsigned type is masked, and unary minus works on int as "~" and "!" do.
// The rest of the typing stays as it is.
TEST_F(TypedLines, ValuesStayInsideTheirTypes)
{
    expect({
        {"(unsigned short)(signed char)-1", "<short unsigned int> 65535\n"},
        {"(unsigned short)(char)-1", "<short unsigned int> 65535\n"},
        {"(unsigned short)(char)-1 == 65535", "<int> 1\n"},
        {"(unsigned short)(short)-1", "<short unsigned int> 65535\n"},
        {"(unsigned short)(unsigned char)200", "<short unsigned int> 200\n"},
        {"(unsigned int)(char)-1", "<unsigned int> 4294967295\n"},
        {"(short)(unsigned char)200", "<short int> 200\n"},
        {"(short)(char)-1", "<short int> -1\n"},
        {"-(unsigned char)200", "<int> -200\n"},
        {"(unsigned char)-(unsigned char)1", "<unsigned char> 255\n"},
        {"(char)-(char)-128", "<char> -128\n"},
        {"-(unsigned short)1", "<int> -1\n"},
        {"-(short)-32768", "<int> 32768\n"},
        {"-(char)5", "<int> -5\n"},
        {"-(unsigned int)1", "<unsigned int> 4294967295\n"},
        {"-5", "<int> -5\n"},
        {"~(unsigned char)0", "<int> -1\n"},
        {"!(unsigned char)0", "<int> 1\n"},
        {"!(unsigned int)0", "<int> 1\n"},
        {"4294967295", "error: the constant 4294967295 is a long long, which is not supported\n"},
        {"(unsigned char)200 + (unsigned char)100", "<int> 300\n"},
        {"(unsigned char)255 * (unsigned char)255", "<int> 65025\n"},
        {"(short)-1 + (short)0", "<int> -1\n"},
        {"(unsigned int)0 + -1", "<unsigned int> 4294967295\n"},
    });
}

TEST_F(TypedLines, BlockLocalsNeverReachTheBoard)
{
    expect({
        {"{int i; int s; s=0; for(i=0;i<10;i++) s+=i; s;}", "<int> 45\n"},
        {"{int x; x = 5; x++;}", "<int> 5\n"},
        {"{int x; x = 5; x++; x;}", "<int> 6\n"},
        {"{int x; x = 5; ++x;}", "<int> 6\n"},
        {"{int x; x = 5; x += 2;}", "<int> 7\n"},
        {"{int x; x = 5; x <<= 2; x -= 1;}", "<int> 19\n"},
        // The target is compiled once, before the temporary that holds its
        // address: its side effects happen once, and a name like the
        // temporaries' own is the line's.
        {"{int a[2]; int i; i = 0; a[0] = 1; a[i++] += 10; i * 100 + a[0];}", "<int> 111\n"},
        {"{int a[2]; a[0] = 0; a[a[0]++]++; a[0];}", "<int> 2\n"},
        {"{int _l0; _l0 = 5; _l0 += 1;}", "<int> 6\n"},
        {"{int _l0; _l0 = 5; _l0++; _l0;}", "<int> 6\n"},
        {"{char c; c = -1; c;}", "<char> -1\n"},
        {"{unsigned char c; c = 255; c;}", "<unsigned char> 255\n"},
        {"{short h; h = -2; h;}", "<short int> -2\n"},
        {"{int a[3]; a[0]=1; a[1]=2; a[2]=a[0]+a[1]; a[2];}", "<int> 3\n"},
        {"{int a[3]; int *p; p = a; p++; *p = 9; a[1];}", "<int> 9\n"},
        {"{char s[] = \"hi\"; s[1];}", "<char> 105\n"},
        {"{char s[2] = \"hi\"; sizeof(s);}", "<unsigned int> 2\n"},
        {"{int i; int n; i = 0; n = 0; while (1) { i++; if (i > 5) break; if (i % 2) continue; "
         "n += i; } n;}",
         "<int> 6\n"},
        {"{int x; int y; x = 0; y = 1; if (x) y = 2; else y = 3; y;}", "<int> 3\n"},
    });
}

TEST_F(TypedLines, StructsPrintMemberByMember)
{
    expect({
        {"{struct s {int a; int b;} v; v.a = 1; v.b = 2; v;}", "{ a=1, b=2} \n"},
        {"{struct in {int x;}; struct out {struct in i; char c;} v; v.i.x = 4; v.c = 'z'; v;}",
         "{ i={ x=4} , c=122} \n"},
        // A signed 3-bit field of all ones reads -1; writing a field keeps the bits
        // around it and leaves the masked value.
        {"{struct f {int a:3; unsigned int b:5; int c;} v; v.c = 7; v.a = -1; v.b = 9; v;}",
         "{ a=-1, b=9, c=7} \n"},
        {"{struct f2 {int a:3; unsigned int b:5;} v; v.a = 0; v.b = 41;}", "<unsigned int> 9\n"},
        // An assignment's value is the field after the store, as a read gives it.
        {"{struct q1 {int b:5;} v; v.b = -3;}", "<int> -3\n"},
        {"{struct q2 {int b:5;} v; v.b = 29;}", "<int> -3\n"},
        {"{struct q3 {int b:5;} v; v.b = 29; v.b;}", "<int> -3\n"},
        {"{struct q4 {int b:5; short d:4;} v; v.d = -1;}", "<short int> -1\n"},
        {"{struct q5 {char c:3;} v; v.c = 7;}", "<char> -1\n"},
        {"{struct q6 {int b:5; unsigned int e:3;} v; v.e = 9;}", "<unsigned int> 1\n"},
        {"{struct q7 {unsigned int e:3;} v; v.e = -1;}", "<unsigned int> 7\n"},
        {"{struct f3 {char c; int d:4;} v; v.c = 3; v.d = 5; v;}", "{ c=3, d=5} \n"},
        {"{struct p {int a; int b;} v; struct p *q; q = &v; q->b = 8; v.b;}", "<int> 8\n"},
        {"{int a[2]; a;}", "<pointer to <int> > 0xffff0ff4\n"},
        {"enum color {red, green, blue}; green", "<int> 1\n"},
        {"blue + 1", "<int> 3\n"},
    });
}

// A bit-field whose values all fit in an int promotes to int, an unsigned one
// narrower than 32 bits too; ++, -- and op= read, compute and store it as an
// assignment does, with C's values.
TEST_F(TypedLines, BitFieldsPromoteAndStepAsCHasIt)
{
    const std::string ub = "{struct UB {unsigned int w:32; unsigned int u:5; unsigned short s:3; "
                           "int i:4;} ub; ub.u = 3; ub.s = 2; ub.i = 7; ub.w = 3; ";
    const Case cases[] = {
        {"ub.u;", "<unsigned int> 3\n"},
        {"ub.u - 10;", "<int> -7\n"},
        {"ub.u - 10 < 0;", "<int> 1\n"},
        {"ub.u > -1;", "<int> 1\n"},
        {"-ub.u;", "<int> -3\n"},
        {"~ub.u;", "<int> -4\n"},
        {"ub.u * -1 / 3;", "<int> -1\n"},
        {"(ub.u = 4) - 10;", "<int> -6\n"},
        {"ub.u - (unsigned int)10;", "<unsigned int> 4294967289\n"},
        {"(unsigned int)ub.u - 10;", "<unsigned int> 4294967289\n"},
        {"ub.w - 10;", "<unsigned int> 4294967289\n"},
        {"ub.w > -1;", "<int> 0\n"},
        {"ub.u += 1;", "<unsigned int> 4\n"},
        {"ub.u += 30; ub;", "{ w=3, u=1, s=2, i=7} \n"},
        {"ub.u++;", "<unsigned int> 3\n"},
        {"ub.u++; ub.u;", "<unsigned int> 4\n"},
        {"ub.u++ - 10;", "<int> -7\n"},
        {"++ub.u;", "<unsigned int> 4\n"},
        {"ub.i++;", "<int> 7\n"},
        {"ub.i++; ub.i;", "<int> -8\n"},
        {"--ub.s;", "<short unsigned int> 1\n"},
        {"ub.s--; ub.s--; ub.s--; ub;", "{ w=3, u=3, s=7, i=7} \n"},
        {"ub.i -= 9;", "<int> -2\n"},
        {"ub.u <<= 3; ub;", "{ w=3, u=24, s=2, i=7} \n"},
        {"struct UB *p; p = &ub; p->u *= 5; p->i--; ub;", "{ w=3, u=15, s=2, i=6} \n"},
        {"struct UB a[2]; a[1].u = 3; a->u = 1; a[1].u++; a->u += a[1].u; a[0].u;",
         "<unsigned int> 5\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(ub + c.line + "}"), c.shown) << c.line;
        EXPECT_EQ(queued(), std::vector<std::string>{}) << c.line;
    }
}

TEST_F(TypedLines, ALoneTypeIsPrinted)
{
    expect({
        {"int", "<int>\n"},
        {"struct t {int a; char b:2;}",
         "<struct t (size 6): \n    <int> a (bits 0-31)\n    <char> b (bits 32-33)\n>\n"},
        {"typeof(1 + (char *)0)", "<pointer to <char> >\n"},
    });
}

TEST_F(TypedLines, BoardFunctionsPrintWhereTheyAre)
{
    symbol_define_global(sym("add"), value_make(type_make_function(type_int(), nullptr),
                                                LOC_ADDRESS, 0x1000));
    expect({
        {"add", "<func returning <int>> at 0x1000\n"},
        {"&add", "<pointer to <func returning <int>> > 0x1000\n"},
    });
}

// gcc leaves the bits of %d0 above a narrower result as they happen to be: the
// call's value is the result converted to the function's return type.
TEST_F(TypedLines, ACallsValueIsItsResultConvertedToTheReturnType)
{
    const Case returning[] = {
        {"signed char", "<signed char> -1\n"},
        {"char", "<char> -1\n"},
        {"unsigned char", "<unsigned char> 255\n"},
        {"short", "<short int> -1\n"},
        {"unsigned short", "<short unsigned int> 65535\n"},
        {"int", "<int> -65537\n"},
        {"enum e8 {E0}", "<enum e8> 4294901759\n"},
        {"enum e9 {E9 = -1}", "<enum e9> -65537\n"},
    };
    int i = 0;
    for (const Case &c : returning) {
        std::string name = "r" + std::to_string(i++);
        EXPECT_EQ(run("typedef " + c.line + " " + name + "(); ((" + name + " *)0x1000)()"), "");
        EXPECT_EQ(answer({"FFFEFFFF"}), std::vector<std::string>{"j1000,0:"}) << c.line;
        EXPECT_EQ(out.take(), c.shown) << c.line;
    }
    EXPECT_EQ(run("typedef unsigned char u8(); ((u8 *)0x1000)() == 255"), "");
    answer({"000001FF"});
    EXPECT_EQ(out.take(), "<int> 1\n");
}

// A call typed as the program of its number ends: the program's report left the
// board before the call reached it, and comes before the call's first answer. It
// is shown, and the call's own answer or end still ends the line: each line's
// value or fault stays with that line, and the prompt comes once for each.
TEST_F(TypedLines, AReportOfAnEarlierProcessLeavesTheCallToItsOwnEnd)
{
    symbol_define_global(sym("average"), value_make(type_make_function(type_int(), nullptr),
                                                    LOC_ADDRESS, 0x120240));
    auto typed = [this](const char *line) {
        EXPECT_EQ(run(line), "");
        busy = true; // the terminal is busy until the line's prompt
        prompts = 0;
        console_text();
    };
    typed("average(0)");
    EXPECT_EQ(queued(), std::vector<std::string>{"j120240,4:00000000"});
    feed(frame(3, "0;K", 2));
    EXPECT_EQ(console_text(), "Process 2 finished\n");
    EXPECT_EQ(prompts, 0);
    feed(frame(rpc_queue_first()->seq, "W", 2));
    feed(frame(5, "120254;Xzero divide at 00120254", 2));
    EXPECT_EQ(console_text(), "\nProcess 2 halted due to zero divide at 00120254\n");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(out.take(), "");

    typed("average(2)");
    feed(frame(7, "0;K", 2)); // a program that ended as this call went out
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(answer({"00000001"}), std::vector<std::string>{"j120240,4:00000002"});
    EXPECT_EQ(out.take(), "<int> 1\n");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(console_text(), "Process 2 finished\n");
}

TEST_F(TypedLines, CompileErrorsNameTheFault)
{
    expect({
        {"y", "error: y undefined\n"},
        {"{int x; int x;}", "error: x is already defined\n"},
        {"{int x;} {int x;}", "<void>\n"},
        {"int a[2] = {1, 2, 3}", "error: array too small for initializers given\n"},
        {"char s[3] = \"abcd\"", "error: string initializer too large for array\n"},
        {"int a[]", "error: array declaration is missing dimension specification\n"},
        {"int a[] = 5", "error: illegal initializer for array\n"},
        {"int z = {1}", "error: a brace initializer needs an array or a struct, not <int>\n"},
        {"break", "error: break not within while or for body\n"},
        {"continue", "error: continue not within while or for body\n"},
        {"5 = 3", "error: left side of = can't be assigned to\n"},
        {"&5", "error: argument to & cannot be referenced\n"},
        {"*5", "error: can't dereference Type <int>\n"},
        {"5[1]", "error: can't array index Type <int>\n"},
        {"5(1)", "error: Type <int> cannot be used as a function\n"},
        {"(5).a", "error: illegal argument to structure reference\n"},
        {"{union u {int a;} w; w.a;}", "error: can't use -> or . on Type <union u>\n\n"},
        {"{struct s2 {int a;} v; v.b;}", "error: field b isn't part of <struct s2>\n"},
        {"(int *)4096 - (int *)4096",
         "error: can't compile additive binop <pointer to <int> > - <pointer to <int> >\n"},
        {"1 - (int *)4096", "error: can't compile additive binop <int> - <pointer to <int> >\n"},
        {"(int *)4096 == 0", "error: can't compile relop <pointer to <int> > == <int>\n"},
        {"(int *)4096 * 2",
         "error: can't compile multiplicitive binop <pointer to <int> > * <int>\n"},
        {"(int *)4096 % 2", "error: can't compile int binop <pointer to <int> > % <int>\n"},
        {"1 ? 2 : (int *)4096", "error: different types in ? :\n"},
        {"(struct s3 {int a;})5", "error: can't coerce <int> to <struct s3>\n"},
        {"{int a[2]; a = 0;}", "error: can't coerce <int> to <array[2] of <int> >\n"},
        {"{void *v; *v + 1;}", "error: can't use Type <void> in expression\n"},
        {"{struct b2 {int f:3;} v; &v.f;}", "error: can't take the address of a bit-field\n"},
        {"--1", "error: -- needs something that can be assigned\n"},
        {"1++", "error: ++ needs something that can be assigned\n"},
        {"{int x; (x + 1)--;}", "error: -- needs something that can be assigned\n"},
        {"5 += 1", "error: left side of += can't be assigned to\n"},
    });
}

TEST_F(TypedLines, UnsupportedCIsACompileErrorNamingIt)
{
    expect({
        {"5L", "error: a long constant is not supported\n"},
        {"1.5", "error: a floating-point constant is not supported\n"},
        {"for (;;) 1", "error: an empty for clause is not supported\n"},
        {"{int i; for (i = 0; ; i++) 1;}", "error: an empty for clause is not supported\n"},
        {"return 1", "error: return is not supported\n"},
        {"do 1; while (0)", "error: do-while is not supported\n"},
        {"switch (1) 2", "error: switch is not supported\n"},
        {"int f() { return 1; }", "error: function definitions are not supported\n"},
    });
}

TEST_F(TypedLines, ASizeThatIsNotKnownIsReportedAndTheLineDoesNotRun)
{
    const std::string unknown = "Error in User Interaction around line 1:\n\t<struct nowhere> has not "
                                "been declared, so its storage size is unknown\n";
    expect({
        // Met while compiling: the rest of the line is checked, and nothing runs.
        {"sizeof(struct nowhere)", unknown},
        {"sizeof(struct nowhere) * 2 + sizeof(struct nowhere)", unknown + unknown},
        {"struct nowhere nw", unknown},
        {"nw", "error: nw undefined\n"},
        // Met while parsing (laying out a member): the line is not compiled.
        {"sizeof(struct holder { struct nowhere n; })", unknown},
        // A value of such a type has no printed form: nothing is read.
        {"*(struct nowhere *)4096",
         unknown + unknown + "error: cant print type <struct nowhere (undefined)> yet\n"},
    });
}

// A float value prints as its number, in the fewest digits that give back the
// same float; a union holding one stays a scalar of its size.
TEST_F(TypedLines, AFloatPrintsAsItsNumber)
{
    auto stored = [](const char *bits) {
        return std::string("{float f; *(int *)&f = ") + bits + "; f;}";
    };
    expect({
        {stored("0x3fa00000"), "<float> 1.25\n"},
        {stored("0xbf000000"), "<float> -0.5\n"},
        {stored("0x3dcccccd"), "<float> 0.1\n"},
        {stored("0x4b800000"), "<float> 16777216\n"},
        {stored("0x501502f9"), "<float> 1e+10\n"},
        {stored("0x40490fdb"), "<float> 3.1415927\n"},
        {stored("0x00000001"), "<float> 1e-45\n"},
        {stored("0x80000000"), "<float> -0\n"},
        {stored("0x7f800000"), "<float> inf\n"},
        {stored("0x7fc00000"), "<float> nan\n"},
        {"{struct r {float v; int n;} x; *(int *)&x.v = 0x40600000; x.n = 2; x;}",
         "{ v=3.5, n=2} \n"},
        {"{float f; *(int *)&f = 0x3fa00000; *(int *)&f;}", "<int> 1067450368\n"},
    });
}

TEST_F(TypedLines, SyntaxErrorsAndDisasmRunNothing)
{
    std::string shown = run("1 +");
    EXPECT_EQ(shown.substr(0, 40), "Error in User Interaction around line 1:");
    EXPECT_EQ(queued(), std::vector<std::string>{});
    EXPECT_EQ(compact(run("disasm 1+2")),
              "link4 0; push4 1; push4 2; add4; push4 fmt; printf; popn4 8; push4 1; unlink4");
    EXPECT_EQ(run(" disasm"), "error: disasm undefined\n");
}

TEST_F(TypedLines, GlobalsAreKnownOnTheNextLine)
{
    uint32_t address = (scratch_mark() + 1) & ~1u;
    EXPECT_EQ(run("int gx"), "<void>\n");
    EXPECT_EQ(symbol_current_value(sym("gx"))->address, (int32_t)address);
    EXPECT_EQ(run("int gx"), "error: gx is already defined\n");
    EXPECT_EQ(scratch_mark(), address + 4);
    rpc_flush();
    // The line's machine asks the board for the global.
    EXPECT_EQ(run("gx"), "");
    char read[32];
    snprintf(read, sizeof read, "m%X,4", (unsigned)address);
    EXPECT_EQ(queued(), std::vector<std::string>{read});
}

TEST_F(TypedLines, AnAbandonedLineTakesBackWhatItDeclared)
{
    uint32_t start = scratch_mark();
    EXPECT_EQ(run("int ga; char *gs = \"text\"; nosuch"), "error: nosuch undefined\n");
    EXPECT_EQ(scratch_mark(), start);
    EXPECT_EQ(queued(), std::vector<std::string>{});
    EXPECT_EQ(run("ga"), "error: ga undefined\n");
    EXPECT_EQ(run("int ga; ga = ga"), "");
    EXPECT_NE(symbol_current_value(sym("ga")), nullptr);
}

TEST_F(TypedLines, StringsAndCharArraysAreWrittenOnceTheLineCompiles)
{
    uint32_t text = (scratch_mark() + 1) & ~1u;
    char write[64];
    snprintf(write, sizeof write, "M%X,4:61626300", (unsigned)text);
    EXPECT_EQ(run("char ca[4] = \"abc\""), "");
    EXPECT_EQ(queued(), (std::vector<std::string>{write, "step -1"}));
    EXPECT_EQ(answer({"OK"}), std::vector<std::string>{write});
    EXPECT_EQ(out.take(), "<void>\n") << "the line runs once its bytes are on the board";
    EXPECT_EQ(queued(), std::vector<std::string>{});
    // Exactly as long as the text: no terminating zero.
    uint32_t exact = scratch_mark();
    snprintf(write, sizeof write, "M%X,3:78797A", (unsigned)exact);
    EXPECT_EQ(run("char cb[3] = \"xyz\""), "");
    EXPECT_EQ(answer({"OK"}), std::vector<std::string>{write});
    EXPECT_EQ(out.take(), "<void>\n");
    uint32_t constant = (scratch_mark() + 1) & ~1u;
    snprintf(write, sizeof write, "M%X,3:686900", (unsigned)constant);
    EXPECT_EQ(compact(run("disasm \"hi\"")).rfind("link4 0; push4 " + std::to_string(constant) + ";", 0),
              0u);
    EXPECT_EQ(queued(), (std::vector<std::string>{write, "step -1"}));
    rpc_flush();
}

TEST_F(TypedLines, PiecesOfTheLinesBytesFollowEachOtherAndARefusalStopsTheLine)
{
    download_chunk_size = 4;
    uint32_t first = (scratch_mark() + 1) & ~1u;
    EXPECT_EQ(run("\"abcdef\"; \"gh\"; 7"), "");
    char pieces[3][32];
    snprintf(pieces[0], sizeof pieces[0], "M%X,4:61626364", (unsigned)first);
    snprintf(pieces[1], sizeof pieces[1], "M%X,3:656600", (unsigned)first + 4);
    snprintf(pieces[2], sizeof pieces[2], "M%X,3:676800", (unsigned)first + 8);
    EXPECT_EQ(answer({"OK", "OK"}), (std::vector<std::string>{pieces[0], pieces[1]}));
    EXPECT_EQ(sent.size(), 3u) << "each piece goes out as soon as the one before is answered";
    EXPECT_EQ(answer({"OK"}), std::vector<std::string>{pieces[2]});
    EXPECT_EQ(out.take(), "<int> 7\n");

    // A refused piece: the memory writer says so, and the line never runs.
    EXPECT_EQ(run("\"ijklmn\"; 8"), "");
    prompts = 0;
    answer({"E03"});
    EXPECT_NE(console_text().find("Board memory write of 4 bytes"), std::string::npos);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(queued(), std::vector<std::string>{});
    EXPECT_EQ(out.take(), "");
    download_chunk_size = download_default_chunk_size;
}

} // namespace
