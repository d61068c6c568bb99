/*
 * Tests stabs_rewrite by writing stab tables in gcc's form as short lines, rewriting them, and
 * comparing the whole result with the expected plain form, together with the number of warnings
 * given. The line type lets each case be written as a brace list; entries turns the lines into
 * stab_entry values for stabs_rewrite, and rewritten turns the result back into lines. Line's
 * equality ignores desc, so an N_SO's language only has to be given on the input side. The second
 * test fills one unit with more types than the table holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stabs.h"

namespace {

const uint16_t N_SO_C = 2; // the language gcc gives a C unit's N_SO

// One stab as a case writes it: its type and text, plus the desc and value that only some cases
// need.
struct line {
    int type;
    std::string text;
    uint16_t desc = 0; // an N_SO's language
    // Only parameters and locals set it. Their frame offsets are moved to the declared type's
    // bytes within the int: 8 becomes 11 for a _Bool or unsigned char, and 10 for a short.
    uint32_t value = 0;
};

// Builds the stab_entry for each line in order. The type is narrowed to a byte, and the field
// between the type and the desc is always 0.
std::vector<stab_entry> entries(const std::vector<line> &lines)
{
    std::vector<stab_entry> result;
    for (const line &l : lines)
        result.push_back({(uint8_t)l.type, 0, l.desc, l.value, l.text});
    return result;
}

// Rewrites the lines with stabs_rewrite and maps each result entry back to a line. Desc is set to
// 0 because operator== never compares it.
std::vector<line> rewritten(const std::vector<line> &input, std::vector<std::string> *warnings)
{
    std::vector<line> result;
    for (const stab_entry &e : stabs_rewrite(entries(input), warnings))
        result.push_back({e.type, e.text, 0, e.value});
    return result;
}

// Desc is left out of the comparison, so an expected line need not repeat the N_SO_C its input
// carried.
bool operator==(const line &a, const line &b)
{
    return a.type == b.type && a.text == b.text && a.value == b.value;
}

// Lets gtest print a mismatched line. The type is shown in hex and the value in decimal, and the
// stream is switched back to decimal before the value.
std::ostream &operator<<(std::ostream &out, const line &l)
{
    return out << std::hex << l.type << " " << l.text << " at " << std::dec << l.value;
}

} // namespace

TEST(Stabs, GccFormBecomesThePlainForm)
{
    // One input table, the full table expected back, and how many warnings the rewrite must give.
    struct Case {
        const char *label;
        // The output holds each type defined once, ahead of the unit's other stabs, with
        // (file,number) pairs flattened to plain numbers. For example, main's "F(0,1)=r(0,1);…"
        // becomes "int:t1=r1;…" near the unit's top, followed later by "main:F1".
        std::vector<line> input, output;
        // Counted only, not matched. The last case's unreadable stabs give 7.
        size_t warnings;
    } cases[] = {
        {"the types a program uses, defined before their use and named as the reader names",
         {{N_SO, "prog.c"},
          {N_OPT, "gcc2_compiled."},
          {N_FUN, "main:F(0,1)=r(0,1);-2147483648;2147483647;"},
          {N_LSYM, "int:t(0,1)"},
          {N_PSYM, "argv:p(0,2)=*(0,3)=*(0,4)=r(0,4);0;127;"},
          {N_LSYM, "char:t(0,4)"},
          {N_LSYM, "i:(0,1)"},
          {N_RSYM, "n:P(0,1)"},
          {N_LCSYM, "calls:V(0,1)"},
          {N_FUN, ""},
          {N_GSYM, "flag:G(0,5)=eFalse:0,True:1,;"},
          {N_LSYM, "_Bool:t(0,5)"},
          {N_GSYM, "col:G(0,6)=xecolor:"},
          {N_LSYM, "color:T(0,6)=eRED:0,GREEN:1,BLUE:-1,;"},
          {N_GSYM, "pt:G(0,7)=(0,8)=s8x:(0,1),0,32;y:(0,1),32,32;;"},
          {N_LSYM, "point_t:t(0,7)"},
          {N_GSYM, "head:G(0,9)=*(0,10)=xsnode:"},
          {N_LSYM, "node:T(0,10)=s10next:(0,9),0,32;val:(0,1),32,32;"
                   "a:(0,11)=r(0,11);0;4294967295;,64,3;b:(0,11),67,5;;"},
          {N_LSYM, "unsigned int:t(0,11)"},
          {N_GSYM, "fp:G(0,12)=*(0,13)=f(0,1)"},
          {N_GSYM, "buf:G(0,14)=ar(0,15)=r(0,15);0;4294967295;;0;4;(0,16)=ar(0,15);0;6;(0,4)"},
          {N_GSYM, "big:G(0,17)=@s64;r(0,17);01000000000000000000000;0777777777777777777777;"},
          {N_LSYM, "long long int:t(0,17)"},
          {N_GSYM, "k:G(0,18)=k(0,1)"},
          {N_SO, ""}},
         {{N_SO, "prog.c"},
          {N_LSYM, "int:t1=r1;-2147483648;2147483647;"},
          {N_LSYM, "char:t4=r4;0;127;"},
          {N_LSYM, "unsigned char:t5=r5;0;255;"},
          {N_LSYM, "unsigned int:t11=r11;0;4294967295;"},
          {N_LSYM, "long long int:t17=r17;01000000000000000000000;0777777777777777777777;"},
          {N_LSYM, "_Bool:t5"},
          {N_LSYM, "color:T6=eRED:0,GREEN:1,BLUE:-1,;"},
          {N_LSYM, "point_t:t7=8=s8x:1,0,32;y:1,32,32;;"},
          {N_LSYM, "node:T10=s10next:9=*10,0,32;val:1,32,32;a:11,64,3;b:11,67,5;;"},
          {N_FUN, "main:F1"},
          {N_PSYM, "argv:p2=*3=*4"},
          {N_LSYM, "i:1"},
          {N_RSYM, "n:p1"},
          {N_STSYM, "calls:V1"},
          {N_GSYM, "flag:G5"},
          {N_GSYM, "col:G6"},
          {N_GSYM, "pt:G7"},
          {N_GSYM, "head:G9"},
          {N_GSYM, "fp:G12=*13=f1"},
          {N_GSYM, "buf:G14=ar11;0;4;16=ar11;0;6;4"},
          {N_GSYM, "big:G17"},
          {N_GSYM, "k:G18=1"},
          {N_SO, ""}},
         0},
        {"a cycle of named structs meets the one not yet defined through its tag",
         {{N_SO, "c.c"},
          {N_LSYM, "a:T(0,1)=s4b:(0,2)=*(0,3),0,32;;"},
          {N_LSYM, "b:T(0,3)=s4a:(0,4)=*(0,1),0,32;;"},
          {N_LSYM, "bp:t(0,5)=(0,2)"},
          {N_SO, ""}},
         {{N_SO, "c.c"},
          {N_LSYM, "b:T3=s4a:4=*1=xsa:,0,32;;"},
          {N_LSYM, "a:T1=s4b:2=*3,0,32;;"},
          {N_LSYM, "bp:t5=2"},
          {N_SO, ""}},
         0},
        {"a typedef of a pointer to the struct that uses it",
         {{N_SO, "t.c"},
          {N_LSYM, "list:T(0,1)=s4next:(0,2),0,32;;"},
          {N_LSYM, "link_t:t(0,2)=(0,3)=*(0,1)"},
          {N_SO, ""}},
         {{N_SO, "t.c"},
          {N_LSYM, "link_t:t2=3=*1=xslist:"},
          {N_LSYM, "list:T1=s4next:2,0,32;;"},
          {N_SO, ""}},
         0},
        {"units keep numbers of their own; an unnamed range becomes its atom",
         {{N_SO, "a.c"},
          {N_GSYM, "x:G(0,1)=r(0,1);0;65535;"},
          {N_SO, ""},
          {N_SO, "/src/"},
          {N_SO, "b.c"},
          {N_GSYM, "y:G(1,7)=*(1,8)=xsopaque:"},
          {N_SO, ""}},
         {{N_SO, "a.c"},
          {N_LSYM, "short unsigned int:t1=r1;0;65535;"},
          {N_GSYM, "x:G1"},
          {N_SO, ""},
          {N_SO, "/src/"},
          {N_SO, "b.c"},
          {N_GSYM, "y:G1=*2=xsopaque:"},
          {N_SO, ""}},
         0},
        {"the N_SO naming a unit again where its code ends is for binutils; a unit of "
         "the same name behind it is not",
         {{N_SO, "e.c", N_SO_C},
          {N_FUN, "f:F(0,1)=r(0,1);0;127;"},
          {N_SO, ""},
          {N_SO, "e.c"},
          {N_SO, "e.c", N_SO_C},
          {N_FUN, "g:F(0,1)=r(0,1);0;127;"},
          {N_SO, ""},
          {N_SO, "e.c"}},
         {{N_SO, "e.c"},
          {N_LSYM, "char:t1=r1;0;127;"},
          {N_FUN, "f:F1"},
          {N_SO, ""},
          {N_SO, "e.c"},
          {N_LSYM, "char:t1=r1;0;127;"},
          {N_FUN, "g:F1"},
          {N_SO, ""}},
         0},
        {"a struct defined inside another's members is named after its place",
         {{N_SO, "n.c"},
          {N_LSYM, "list:T(0,1)=s10hdr:(0,2)=s6a:(0,3),0,32;u:(0,4)=u2c:(0,5),0,8;;,32,16;;"
                   ",0,48;next:(0,6)=*(0,1),48,32;;"},
          {N_LSYM, "int:t(0,3)=r(0,3);-2147483648;2147483647;"},
          {N_LSYM, "char:t(0,5)=r(0,5);0;127;"},
          {N_GSYM, "v:G(0,7)=s4in:(0,8)=s4a:(0,3),0,32;;,0,32;;"},
          {N_SO, ""}},
         {{N_SO, "n.c"},
          {N_LSYM, "int:t3=r3;-2147483648;2147483647;"},
          {N_LSYM, "char:t5=r5;0;127;"},
          {N_LSYM, "list.hdr.u:T4=u2c:5,0,8;;"},
          {N_LSYM, "list.hdr:T2=s6a:3,0,32;u:4,32,16;;"},
          {N_LSYM, "list:T1=s10hdr:2,0,48;next:6=*1,48,32;;"},
          {N_GSYM, "v:G7=s4in:8=s4a:3,0,32;;,0,32;;"},
          {N_SO, ""}},
         0},
        {"constants that fit an int become the unit's enum of constants, the others "
         "are left out without a word",
         {{N_SO, "k.c"},
          {N_LSYM, "neg:c=i-3"},
          {N_LSYM, "short int:t(0,1)=r(0,1);-32768;32767;"},
          {N_LSYM, "k_pos:c=i7"},
          {N_LSYM, "big:c=i3000000000"},
          {N_LSYM, "huge:c=i1099511627776"},
          {N_LSYM, "pi:c=r3.14"},
          {N_LSYM, "col:c=e(0,2)=eRED:0,GREEN:5,;,5"},
          {N_LSYM, "int:t(0,3)=r(0,3);-2147483648;2147483647;"},
          {N_GSYM, "x:G(0,3)"},
          {N_GSYM, "s:G(0,1)"},
          {N_SO, ""}},
         {{N_SO, "k.c"},
          {N_LSYM, "short int:t1=r1;-32768;32767;"},
          {N_LSYM, "int:t3=r3;-2147483648;2147483647;"},
          {N_LSYM, "const:T4=eneg:-3,k_pos:7,col:5,;"},
          {N_GSYM, "x:G3"},
          {N_GSYM, "s:G1"},
          {N_SO, ""}},
         0},
        {"a parameter declared narrower than the int it is passed as takes its declared "
         "type, which the unit's types define where gcc did not, at its bytes in the int",
         {{N_SO, "o2.c"},
          {N_FUN, "ab:F(0,1)=r(0,1);-2147483648;2147483647;"},
          {N_LSYM, "int:t(0,1)"},
          {N_PSYM, "b:p(0,1)", 0, 8},
          {N_PARAMETER_TYPE, "ab:b:_Bool"},
          {N_FUN, "uc_arg:F(0,1)"},
          {N_PSYM, "c:p(0,1)", 0, 8},
          {N_PSYM, "n:p(0,1)", 0, 12},
          {N_PARAMETER_TYPE, "uc_arg:c:unsigned char"},
          {N_FUN, "st:f(0,1)"},
          {N_PSYM, "c:p(0,1)", 0, 8},
          {N_PARAMETER_TYPE, "st:c:short int"},
          {N_PARAMETER_TYPE, "st:gone:char"},
          {N_SO, ""}},
         {{N_SO, "o2.c"},
          {N_LSYM, "int:t1=r1;-2147483648;2147483647;"},
          {N_LSYM, "unsigned char:t3=r3;0;255;"},
          {N_LSYM, "short int:t4=r4;-32768;32767;"},
          {N_LSYM, "_Bool:t2=3"},
          {N_FUN, "ab:F1"},
          {N_PSYM, "b:p2", 0, 11},
          {N_FUN, "uc_arg:F1"},
          {N_PSYM, "c:p3", 0, 11},
          {N_PSYM, "n:p1", 0, 12},
          {N_FUN, "st:f1"},
          {N_PSYM, "c:p4", 0, 10},
          {N_SO, ""}},
         0},
        {"where gcc defines the declared types (at -O0, in the locals that copy the "
         "parameters), the parameters take those",
         {{N_SO, "o0.c"},
          {N_FUN, "idb:F(0,1)=eFalse:0,True:1,;"},
          {N_LSYM, "_Bool:t(0,1)"},
          {N_PSYM, "b:p(0,2)=r(0,2);-2147483648;2147483647;", 0, 8},
          {N_LSYM, "int:t(0,2)"},
          {N_LSYM, "b:(0,1)", 0, (uint32_t)-2},
          {N_PARAMETER_TYPE, "idb:b:_Bool"},
          {N_FUN, "sc:F(0,2)"},
          {N_PSYM, "c:p(0,2)", 0, 8},
          {N_PSYM, "u:p(0,2)", 0, 12},
          {N_LSYM, "c:(0,3)=r(0,3);-128;127;", 0, (uint32_t)-2},
          {N_LSYM, "u:(0,4)=r(0,4);0;65535;", 0, (uint32_t)-4},
          {N_LSYM, "signed char:t(0,3)"},
          {N_LSYM, "short unsigned int:t(0,4)"},
          {N_PARAMETER_TYPE, "sc:c:signed char"},
          {N_PARAMETER_TYPE, "sc:u:short unsigned int"},
          {N_SO, ""}},
         {{N_SO, "o0.c"},
          {N_LSYM, "unsigned char:t1=r1;0;255;"},
          {N_LSYM, "int:t2=r2;-2147483648;2147483647;"},
          {N_LSYM, "signed char:t3=r3;-128;127;"},
          {N_LSYM, "short unsigned int:t4=r4;0;65535;"},
          {N_LSYM, "_Bool:t1"},
          {N_FUN, "idb:F1"},
          {N_PSYM, "b:p1", 0, 11},
          {N_LSYM, "b:1", 0, (uint32_t)-2},
          {N_FUN, "sc:F2"},
          {N_PSYM, "c:p3", 0, 11},
          {N_PSYM, "u:p4", 0, 14},
          {N_LSYM, "c:3", 0, (uint32_t)-2},
          {N_LSYM, "u:4", 0, (uint32_t)-4},
          {N_SO, ""}},
         0},
        {"what cannot be read is left out with a warning",
         {{N_SO, "w.c"},
          {N_GSYM, "e:G(0,1)=*(0,2)=xemissing:"},
          {N_GSYM, "q:G(0,3)=Q(0,4)"},
          {N_GSYM, "nocolon"},
          {N_GSYM, "z:X(0,3)"},
          {N_LSYM, "k:c"},
          {N_BINCL, "w.h"},
          {N_EINCL, ""},
          {N_PARAMETER_TYPE, "f:x"},
          {N_PARAMETER_TYPE, "f:x:long int"},
          {N_SO, ""}},
         {{N_SO, "w.c"}, {N_SO, ""}},
         7},
    };
    // Each case gets a fresh warnings vector, so its count is not mixed with another case's
    // warnings.
    for (const Case &c : cases) {
        std::vector<std::string> warnings;
        EXPECT_EQ(rewritten(c.input, &warnings), c.output) << c.label;
        EXPECT_EQ(warnings.size(), c.warnings) << c.label;
    }
}

// Numbers types 1 through 1000 in one unit, one past the 999 the warning names, and expects every
// stab that carries a type to be dropped.
TEST(Stabs, AUnitBeyondTheTypeTableLosesItsTypes)
{
    std::vector<line> input{{N_SO, "big.c"}};
    // Each global defines its own pointer type (0,i) to (0,1). The last one, numbered 1000, is
    // beyond the table.
    for (int i = 1; i <= 1000; i++)
        input.push_back({N_GSYM, "v" + std::to_string(i) + ":G(0," + std::to_string(i) + ")=*(0,1)"});
    // A stab with no type text. It must come through unchanged, so only the stabs with types are
    // lost.
    input.push_back({0x44, ""});
    input.push_back({N_SO, ""});
    std::vector<std::string> warnings;
    std::vector<line> output = rewritten(input, &warnings);
    // Only the N_SO pair and the 0x44 stab remain; none of the 1000 globals does.
    EXPECT_EQ(output, (std::vector<line>{{N_SO, "big.c"}, {0x44, ""}, {N_SO, ""}}));
    // One warning for the whole unit, not one for each global it dropped.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("more than 999 types"), std::string::npos);
}
