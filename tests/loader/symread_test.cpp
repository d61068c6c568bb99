/*
 * Drives the symbol reader on small a.out images that symbol_image builds from lists of entries
 * and stabs. read writes each image to a file, runs the reader and returns its report; printed and
 * value_of then inspect what was bound. Table-driven cases reset the symbol table themselves,
 * since SetUp runs only once per test. Later tests take reads back through the undo records of
 * symread_file_undoable and symread_keep, and they look functions up by pc. Others feed damaged
 * entries, stabs and headers, checking that each is reported and skipped while the rest of the
 * file is still read.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "symread_fixture.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Defines type number 1 as the signed 32-bit range; most cases put it first so that their other
// stabs can refer to type 1.
const Entry int_stab{STAB_LSYM, "int:t1=r1;-2147483648;2147483647;"};

// The source line an assertion message names becomes N.
std::string with_lines_hidden(std::string text)
{
    const std::string mark = "assertion failed, line ";
    // Each search resumes one past the mark just handled, so text already replaced is not matched
    // again.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        // When the digits run to the end of the text, end is npos and replace stops at the
        // string's end, so a line number at the very end still becomes N.
        size_t digits = at + mark.size(), end = text.find_first_not_of("0123456789", digits);
        text.replace(digits, end - digits, "N");
    }
    return text;
}

std::string clean_report(size_t entries)
{
    std::string n = std::to_string(entries);
    // The report of a read with no messages, where every entry counts as read: 4 entries give
    // "Read 4 symbols (of 4 symbols total)".
    return "Reading symbol data from prog ... Read " + n + " symbols (of " + n + " symbols total)\n";
}

} // namespace

TEST_F(SymreadTest, StabsAndEntriesMeetOnOneSymbol)
{
    // Each case is a list of entries read on its own, the Types some names must print afterwards,
    // and the whole report expected.
    struct Case {
        const char *label;
        std::vector<Entry> entries;
        std::map<std::string, std::string> types; // name -> printed Type
        std::string output; // empty: only the count of every entry read
    } cases[] = {
        {"a function and a bss variable, the stab before or after the entry",
         {int_stab, {STAB_FUN, "main:F1"}, {TEXT_EXTERNAL, "_main", 0x400}, {BSS_EXTERNAL, "_buf", 0x500}},
         {{"main", "<function returning <int>, args:>"}, {"buf", "<int>"}},
         ""},
        {"the entry first",
         {{TEXT_EXTERNAL, "_main", 0x400}, int_stab, {STAB_FUN, "main:F1"}, {BSS_EXTERNAL, "_buf", 0x500}},
         {{"main", "<function returning <int>, args:>"}},
         ""},
        {"unclassified entries are counted, local text is skipped",
         {{BSS_LOCAL, "_hidden", 0x10}, {1, "_undefined"}, {TEXT_LOCAL, "_local", 0x20}, {0x3c, "opt"}},
         {{"hidden", "unbound"}, {"local", "unbound"}},
         "Reading symbol data from prog ... "
         "   (3 symbols not classified)\nRead 4 symbols (of 4 symbols total)\n"},
        {"pointers, arrays, void and type names",
         {int_stab, {STAB_LSYM, "p:t7=*1"}, {STAB_GSYM, "q:G7"}, {STAB_GSYM, "arr:G8=ar1;0;9;1"},
          {STAB_LSYM, "void:t12=12"}, {STAB_GSYM, "vp:G13=*12"}},
         {{"q", "<pointer to <int> >"}, {"arr", "<array[10] of <int> >"},
          {"vp", "<pointer to <void> >"}, {"p", "<pointer to <int> >"}, {"void", "<void>"}},
         "Reading symbol data from prog ... Read 6 symbols (of 6 symbols total)\n"},
        {"an enum binds its constants and its tag",
         {{STAB_LSYM, "color:T9=eRED:0,GREEN:1,BLUE:-1,;"}, {STAB_GSYM, "shade:G9"}},
         {{"shade", "<enum color (size 4): \n    RED=0\n    GREEN=1\n    BLUE=-1\n>"},
          {"enum color", "<enum color (size 4): \n    RED=0\n    GREEN=1\n    BLUE=-1\n>"},
          {"BLUE", "<enum color (size 4): \n    RED=0\n    GREEN=1\n    BLUE=-1\n>"}},
         ""},
        {"a struct whose member points at the struct itself",
         {int_stab, {STAB_LSYM, "node:T10=s8next:11=*10,0,32;val:1,32,32;;"}, {STAB_GSYM, "head:G11"}},
         {{"head", "<pointer to <struct node> >"},
          {"struct node",
           "<struct node (size 8): \n    <pointer to <struct node> > next (bits 0-31)\n"
           "    <int> val (bits 32-63)\n>"}},
         ""},
        {"a nested union takes the stab's name; bit-fields keep their bits",
         {int_stab, {STAB_LSYM, "unsigned int:t2=r2;0;4294967295;"},
          {STAB_GSYM, "pk:G3=s8body:4=u4i:1,0,32;;,0,32;a:2,32,3;b:2,35,5;;"}},
         {{"pk",
           "<struct pk (size 8): \n    <union pk> body (bits 0-31)\n"
           "    <unsigned int> a (bits 32-34)\n    <unsigned int> b (bits 35-39)\n>"},
          {"union pk", "<union pk (size 4): \n    <int> i\n>"}},
         ""},
        {"function types and cross-references to tags defined later",
         {int_stab, {STAB_GSYM, "fp:G5=*6=f1"}, {STAB_GSYM, "later:G7=*8=xslate:"},
          {STAB_LSYM, "late:T8=s2c:1,0,16;;"}, {STAB_GSYM, "u:G9=*10=xuopaque:"}},
         {{"fp", "<pointer to <func returning <int>> >"}, {"later", "<pointer to <struct late> >"},
          {"u", "<pointer to <union opaque (undefined)> >"}},
         ""},
        {"static variables inside and outside functions",
         {int_stab, {STAB_STSYM, "calls:V1", 0x800}, {DATA_LOCAL, "_calls", 0x800},
          {STAB_STSYM, "count:S1"}, {DATA_LOCAL, "_count", 0x804}},
         {{"calls", "<int>"}, {"count", "<int>"}},
         ""},
        {"texts ending in a backslash are joined",
         {int_stab, {STAB_GSYM, "foo:G3=s4a:\\"}, {STAB_GSYM, "1,0,32;;"}},
         {{"foo", "<struct foo (size 4): \n    <int> a (bits 0-31)\n>"}},
         ""},
        {"locals, parameters, registers and file-static functions are not entered",
         {int_stab, {STAB_LSYM, "i:1"}, {0xa0, "argc:p1"}, {0x40, "n:r1"}, {STAB_FUN, "helper:f1"},
          {STAB_SLINE, ""}, {STAB_SO, "prog.c"}},
         {{"i", "unbound"}, {"argc", "unbound"}, {"n", "unbound"}, {"helper", "unbound"}},
         ""},
        {"a function's parameters follow it; before its first block a local of a narrow "
         "one's name gives its own type",
         {int_stab, {STAB_LSYM, "char:t2=r2;0;127;"}, {STAB_FUN, "f:F1"}, {0xa0, "a:p1"},
          {0xa0, "c:p1"}, {STAB_LSYM, "a:1"}, {STAB_LSYM, "c:2"}, {0xc0, ""},
          {STAB_LSYM, "a:2"}, {STAB_FUN, "g:F1"}},
         {{"f", "<function returning <int>, args:    <int> a\n    <char> c\n>"},
          {"g", "<function returning <int>, args:>"}, {"a", "unbound"}},
         ""},
        {"a file-static function's parameters are its own",
         {int_stab, {STAB_FUN, "f:F1"}, {0xa0, "a:p1"}, {STAB_FUN, "h:f1"}, {0xa0, "x:p1"},
          {STAB_SO, "next.c"}},
         {{"f", "<function returning <int>, args:    <int> a\n>"}, {"h", "unbound"}},
         ""},
        {"the type named _Bool is typed C's _Bool, under its own number or the atom's",
         {int_stab, {STAB_LSYM, "unsigned char:t3=r3;0;255;"}, {STAB_LSYM, "_Bool:t4=3"},
          {STAB_GSYM, "b:G4"}, {STAB_GSYM, "c:G3"}, {STAB_SO, "other.c"},
          {STAB_LSYM, "unsigned char:t5=r5;0;255;"}, {STAB_LSYM, "_Bool:t5"}, {STAB_GSYM, "d:G5"}},
         {{"b", "<_Bool>"}, {"c", "<unsigned char>"}, {"d", "<_Bool>"}},
         ""},
    };
    // symtab_init runs for each case, because SetUp clears the table only once per test and the
    // bindings of the case before would remain.
    for (const Case &c : cases) {
        symtab_init();
        // The reader's results seen in these tests are 0 and -1, so a result that was never
        // written fails the check.
        int result = -2;
        std::string output = read(symbol_image(c.entries), &result);
        EXPECT_EQ(result, 0) << c.label;
        // An empty expected output stands for the clean report of this case's entry count, 4 for
        // the first case.
        EXPECT_EQ(output, c.output.empty() ? clean_report(c.entries.size()) : c.output) << c.label;
        for (const auto &[name, type] : c.types)
            EXPECT_EQ(printed(name), type) << c.label << ": " << name;
    }
}

TEST_F(SymreadTest, EntriesBindAddressesAndStabsTheirTypes)
{
    // One read covers each kind of external entry, a local data entry, an enum tag and a typedef.
    read(symbol_image({int_stab, {STAB_FUN, "main:F1"}, {TEXT_EXTERNAL, "_main", 0x400},
                       {BSS_EXTERNAL, "_buf", 0x500}, {ABS_EXTERNAL, "_print", 0xfffff000},
                       {DATA_EXTERNAL, "_d", 0x600}, {DATA_LOCAL, "_l", 0x604},
                       {STAB_LSYM, "color:T2=eRED:0,GREEN:1,BLUE:-1,;"},
                       {STAB_LSYM, "byte:t3=1"}}));
    struct Expected {
        const char *name;
        int32_t loctype;
        // Names bound as type names carry the all-ones address and GREEN carries address 0; only
        // the entries are bound as addresses.
        uint32_t address;
    } expected[] = {{"main", LOC_ADDRESS, 0x400}, {"buf", LOC_ADDRESS, 0x500},
                    {"print", LOC_ADDRESS, 0xfffff000}, {"d", LOC_ADDRESS, 0x600},
                    {"l", LOC_ADDRESS, 0x604},         {"byte", LOC_TYPENAME, 0xffffffff},
                    {"GREEN", LOC_CONSTANT, 0},         {"enum color", LOC_TYPENAME, 0xffffffff}};
    for (const Expected &e : expected) {
        symbol_value *value = value_of(e.name);
        ASSERT_NE(value, nullptr) << e.name;
        EXPECT_EQ(value->loctype, e.loctype) << e.name;
        EXPECT_EQ((uint32_t)value->address, e.address) << e.name;
    }
    // GREEN:1 in the enum stab gives the constant 1.
    EXPECT_EQ(lt_int_of(value_of("GREEN")->constant), 1);
    // A board type name is no typedef of typed C.
    EXPECT_EQ(symbol_create("byte")->typedef_type, nullptr);
    // buf has an entry but no stab, so it takes the default int Type, the very object that
    // type_int returns.
    EXPECT_EQ(value_of("buf")->type, type_int());
}

TEST_F(SymreadTest, NamesBoundBeforeKeepTheirTypesAndTakeTheNewAddress)
{
    // Declared before any read, with a char Type that the entry's read must not replace.
    Symbol *declared = symbol_create("counter");
    symbol_set_type(declared, type_char());
    read(symbol_image({{DATA_EXTERNAL, "_counter", 0x700}}));
    EXPECT_EQ(value_of("counter")->type, type_char());
    EXPECT_EQ(value_of("counter")->address, 0x700);
    // A later read of the same name moves its address again.
    read(symbol_image({{DATA_EXTERNAL, "_counter", 0x900}}));
    EXPECT_EQ(value_of("counter")->address, 0x900);
}

// A program built again after an edit: its enum constants, tags and type names
// take their new values, as its globals take their new addresses, whoever bound
// them before (the program's earlier build, the prompt). Within one read the
// first binding of a name holds, as units that share a header define its types
// alike; and a read taken back gives the names their earlier values again.
TEST_F(SymreadTest, AProgramReadAgainGivesItsConstantsTagsAndTypeNamesTheirNewValues)
{
    const Entry unsigned_char{STAB_LSYM, "unsigned char:t2=r2;0;255;"};
    // First build: GREEN is 2, LIMIT is 42, node has an int val in 8 bytes, byte names type 2
    // (unsigned char), and later points at late, which is defined after it with 4 bytes.
    read(symbol_image({int_stab, unsigned_char, {STAB_LSYM, "color:T3=eRED:0,GREEN:2,;"},
                       {STAB_LSYM, "const:T4=eLIMIT:42,;"},
                       {STAB_LSYM, "node:T5=s8next:6=*5,0,32;val:1,32,32;;"},
                       {STAB_LSYM, "byte:t2"}, {STAB_GSYM, "head:G6"},
                       {STAB_GSYM, "later:G7=*8=xslate:"}, {STAB_LSYM, "late:T8=s4a:1,0,32;;"}}));
    ASSERT_EQ(lt_int_of(value_of("GREEN")->constant), 2);
    // SPARE is bound at the prompt as an address; the next read turns it into an enum constant
    // with value 8.
    symbol_define_global(symbol_create("SPARE"), value_make(type_int(), LOC_ADDRESS, 0x2000));
    const std::string node = "<struct node (size 6): \n    <pointer to <struct node> > next (bits 0-31)\n"
                             "    <short int> val (bits 32-47)\n>";
    const std::string late = "<struct late (size 2): \n    <char> c (bits 0-15)\n>";
    // Second build, with new layouts and values. color is defined again under other.c with GREEN
    // 9, and byte again as int. Within one read the first binding holds, so GREEN is 7 and byte
    // stays short int.
    read(symbol_image({int_stab, unsigned_char, {STAB_LSYM, "short int:t9=r9;-32768;32767;"},
                       {STAB_LSYM, "char:t10=r10;0;127;"},
                       {STAB_LSYM, "color:T3=eRED:0,GREEN:7,SPARE:8,;"},
                       {STAB_LSYM, "const:T4=eLIMIT:-5,;"},
                       {STAB_LSYM, "node:T5=s6next:6=*5,0,32;val:9,32,16;;"},
                       {STAB_LSYM, "byte:t9"}, {STAB_GSYM, "head:G6"},
                       {STAB_GSYM, "later:G7=*8=xslate:"}, {STAB_LSYM, "late:T8=s2c:10,0,16;;"},
                       {STAB_SO, "other.c"}, {STAB_LSYM, "color:T11=eRED:0,GREEN:9,;"},
                       {STAB_LSYM, "byte:t1"}}));
    EXPECT_EQ(lt_int_of(value_of("GREEN")->constant), 7);
    EXPECT_EQ(lt_int_of(value_of("SPARE")->constant), 8);
    EXPECT_EQ(lt_int_of(value_of("LIMIT")->constant), -5);
    EXPECT_EQ(printed("GREEN"),
              "<enum color (size 4): \n    RED=0\n    GREEN=7\n    SPARE=8\n>");
    EXPECT_EQ(printed("enum color"), printed("GREEN"));
    EXPECT_EQ(printed("struct node"), node);
    // head's pointer and later's cross-reference both resolve to the second build's layouts, node
    // of 6 bytes and late of 2.
    EXPECT_EQ(printed(type_resolve(type_pointer_target(value_of("head")->type))), node);
    EXPECT_EQ(printed(type_resolve(type_pointer_target(value_of("later")->type))), late);
    EXPECT_EQ(printed("struct late"), late);
    EXPECT_EQ(printed("byte"), "<short int>");

    // Taken back: the earlier build's values again.
    symread_undo undo;
    std::string path = tree.file("next", symbol_image({{STAB_LSYM, "color:T3=eRED:0,GREEN:1,;"},
                                                       {STAB_LSYM, "byte:t1"}}));
    // An undoable read rebinds GREEN to 1 and records in undo what the names held before.
    ASSERT_EQ(symread_file_undoable(&out.stream, path.c_str(), &undo), 0);
    ASSERT_EQ(lt_int_of(value_of("GREEN")->constant), 1);
    // Taking the read back with an empty region list restores GREEN to 7 and color and byte to the
    // second build's values.
    symread_take_back(&undo, {});
    EXPECT_EQ(lt_int_of(value_of("GREEN")->constant), 7);
    EXPECT_EQ(printed("enum color"),
              "<enum color (size 4): \n    RED=0\n    GREEN=7\n    SPARE=8\n>");
    EXPECT_EQ(printed("byte"), "<short int>");
}

// A read taken back (a load that did not finish) leaves nothing bound to the
// program it was for: the names it brought in are undefined, names it rebound get
// their values back, unless those lie in memory that no longer holds them.
TEST_F(SymreadTest, AReadTakenBackLeavesItsNewNamesUndefinedAndTheOthersAsTheyWere)
{
    // counter is only declared: it has a char Type and no address.
    Symbol *declared = symbol_create("counter");
    symbol_set_type(declared, type_char());
    // A first, plain read binds kept to 0x700 and old to 0x800.
    read(symbol_image({{DATA_EXTERNAL, "_kept", 0x700}, {DATA_EXTERNAL, "_old", 0x800}}));
    symread_undo undo;
    // The undoable read rebinds counter, kept and old, and it brings in fresh as a new function at
    // 0xC00.
    std::string path = tree.file("next", symbol_image({int_stab, {STAB_FUN, "fresh:F1"},
                                                       {DATA_EXTERNAL, "_counter", 0x900},
                                                       {DATA_EXTERNAL, "_kept", 0xA00},
                                                       {DATA_EXTERNAL, "_old", 0xB00},
                                                       {TEXT_EXTERNAL, "_fresh", 0xC00}}));
    ASSERT_EQ(symread_file_undoable(&out.stream, path.c_str(), &undo), 0);
    EXPECT_EQ(value_of("fresh")->address, 0xC00);
    // 0xC10 lies in fresh, the only typed function of this read, so it is found until the read is
    // taken back.
    ASSERT_NE(find_function_by_pc(0xC10), nullptr);

    // The one region given starts at 0x800. old's earlier address 0x800 lies in it, so old stays
    // unbound; kept's 0x700 lies outside, so kept is restored.
    symread_take_back(&undo, {{0x800, 0x100, nullptr, 0, {}}});
    EXPECT_EQ(value_of("counter")->type, type_char());
    EXPECT_NE(value_of("counter")->loctype, LOC_ADDRESS) << "declared only, as before";
    EXPECT_EQ(value_of("kept")->loctype, LOC_ADDRESS);
    EXPECT_EQ(value_of("kept")->address, 0x700) << "its memory still holds it";
    EXPECT_EQ(value_of("old")->loctype, LOC_NONE) << "0x800 is gone";
    EXPECT_EQ(value_of("fresh")->loctype, LOC_NONE);
    EXPECT_EQ(find_function_by_pc(0xC10), nullptr);
    // Taking back empties both lists of the undo record.
    EXPECT_TRUE(undo.bound.empty() && undo.before.empty());
}

// The reads kept for programs on the board, each taken back when its program
// goes: a name returns to what it was before the read, but never to a program
// gone before it, and a later read of the same name keeps its own value.
TEST_F(SymreadTest, KeptReadsAreTakenBackInLayersAsTheirProgramsGo)
{
    // Reads a program's image as an undoable read and keeps the record under the program's name
    // and place. The number it returns names that read for symread_forget_read and
    // symread_forget_program.
    auto keep = [this](const char *program, symread_place place, const std::vector<Entry> &e) {
        symread_undo undo;
        std::string path = tree.file(program, symbol_image(e));
        EXPECT_EQ(symread_file_undoable(&out.stream, path.c_str(), &undo), 0);
        return symread_keep(program, place, &undo);
    };
    // Returns -1 for a name that is unbound or bound to anything but an address.
    auto address = [](const char *name) {
        symbol_value *v = value_of(name);
        return v && v->loctype == LOC_ADDRESS ? v->address : -1;
    };
    // A program read before the kernel's carries one of its names; the kernel's
    // read makes that name the kernel's, which it stays when the program goes.
    int first = keep("k0", SYMREAD_RAM, {{ABS_EXTERNAL, "_kadd", 0x1380}});
    std::string kernel = tree.file("kernel", symbol_image({{ABS_EXTERNAL, "_kcall", 0x1340},
                                                           {ABS_EXTERNAL, "_kadd", 0x1380}}));
    // The kernel's read binds kadd at the same address that k0 gave; forgetting k0 afterwards
    // leaves kadd bound as the kernel's.
    ASSERT_EQ(symread_file_kernel(&out.stream, kernel.c_str()), 0);
    symread_forget_read(first, {});
    EXPECT_EQ(address("kadd"), 0x1380);

    // ka rebinds kcall, which the kernel bound, and kb, read later, rebinds main; ke is kept in
    // EEPROM and kf in a place not known.
    keep("ka", SYMREAD_RAM, {{TEXT_EXTERNAL, "_main", 0x120100}, {DATA_EXTERNAL, "_acount", 0x120200},
                            {ABS_EXTERNAL, "_kcall", 0x1340}});
    keep("kb", SYMREAD_RAM, {{TEXT_EXTERNAL, "_main", 0x130100}, {DATA_EXTERNAL, "_bval", 0x130200}});
    keep("ke", SYMREAD_EEPROM, {{DATA_EXTERNAL, "_eval", 0x140000}});
    keep("kf", SYMREAD_PLACE_UNKNOWN, {{DATA_EXTERNAL, "_fval", 0x150000}});
    symbol_set_address(symbol_create("bval"), LOC_ADDRESS, 0x160000); // changed at the prompt

    // Forgetting ka with its memory from 0x120000 gone: main keeps kb's later binding, acount
    // (which only ka bound) becomes unbound, and kcall returns to the kernel's.
    symread_forget_program("ka", {{0x120000, 0x10000, nullptr, 0, {}}});
    EXPECT_EQ(address("main"), 0x130100) << "kb's, read after ka's";
    EXPECT_EQ(address("acount"), -1);
    EXPECT_EQ(address("kcall"), 0x1340) << "the kernel's, from before ka's read";
    // main's value before kb's read was ka's, which is already gone, so main ends unbound; bval
    // keeps the value the prompt gave after kb's read.
    symread_forget_program("kb", {{0x130000, 0x10000, nullptr, 0, {}}});
    EXPECT_EQ(address("main"), -1) << "not ka's, gone before it";
    EXPECT_EQ(address("bval"), 0x160000) << "the prompt's";

    // A new build of a program in place of the old: the old's names go, but for
    // those the new one bound again.
    int old_build = keep("kg", SYMREAD_RAM, {{TEXT_EXTERNAL, "_main", 0x120100},
                                             {DATA_EXTERNAL, "_dropped", 0x120300}});
    int new_build = keep("kg", SYMREAD_RAM, {{TEXT_EXTERNAL, "_main", 0x120400}});
    EXPECT_NE(old_build, new_build);
    // Passing new_build spares that read, so the old build's names go but main keeps the new
    // build's 0x120400.
    symread_forget_program("kg", {{0x120000, 0x10000, nullptr, 0, {}}}, new_build);
    EXPECT_EQ(address("main"), 0x120400);
    EXPECT_EQ(address("dropped"), -1);

    // A board reset: what was in RAM or anywhere not known goes, EEPROM's stays.
    symread_forget_ram_programs();
    EXPECT_EQ(address("main"), -1);
    EXPECT_EQ(address("fval"), -1);
    EXPECT_EQ(address("eval"), 0x140000);
    EXPECT_EQ(address("kcall"), 0x1340);
    // Forgetting what is left, the EEPROM program included, takes eval away too.
    symread_forget_read(new_build, {});
    symread_forget_program("ke", {});
    EXPECT_EQ(address("eval"), -1);
}

TEST_F(SymreadTest, FunctionsNameTheProgramCountersTheyHold)
{
    // There are four FUN stabs, but declared has no text entry, and g and twin share 0x1100. The
    // data entry var and the absolute entry kernel lie inside f's range, and the image gives no
    // text size.
    read(symbol_image({int_stab, {STAB_FUN, "f:F1"}, {STAB_FUN, "g:F1"}, {STAB_FUN, "twin:F1"},
                       {STAB_FUN, "declared:F1"}, {TEXT_EXTERNAL, "_f", 0x1000},
                       {TEXT_EXTERNAL, "_g", 0x1100}, {TEXT_EXTERNAL, "_twin", 0x1100},
                       {DATA_EXTERNAL, "_var", 0x1050}, {ABS_EXTERNAL, "_kernel", 0x1080}}));
    // f holds 0x1000 up to 0x10ff, the byte before g, and 0x0fff comes before every function. g
    // holds up to 0xffffffff, since no other code or text end stops it.
    expect_functions({{0x0fff, nullptr}, {0x1000, "f"}, {0x1050, "f"}, {0x10ff, "f"},
                      {0x1100, "g"}, {0x1234, "g"}, {0xffffffff, "g"}});
}

// A function holds a pc only up to where other code begins: a text symbol
// without a Type (the start-up code, a kernel routine, a static function) or the
// end of the text. Data and absolute symbols inside it do not matter, and the
// kernel's boundaries hold after a program's read; a program read again for the
// same text replaces its own.
TEST_F(SymreadTest, FunctionsHoldNoPcPastOtherCodeOrTheirText)
{
    // A kernel-like read: spawn is typed, while kernel_call and process_start have only text
    // entries, so spawn ends at 0x1340.
    read(symbol_image({int_stab, {STAB_FUN, "spawn:F1"}, {TEXT_EXTERNAL, "_spawn", 0x1300},
                       {TEXT_EXTERNAL, "_kernel_call", 0x1340},
                       {TEXT_EXTERNAL, "_process_start", 0x1380}},
                      0x400, 0x20));
    // The program's text runs from 0x120000 for 0x240 bytes. __start and the local helper are code
    // without a Type, table is data, and limit and kernel_call are absolute entries.
    read(symbol_image({int_stab, {STAB_FUN, "main:F1"}, {STAB_FUN, "step:F1"},
                       {TEXT_EXTERNAL, "__start", 0x120000}, {TEXT_EXTERNAL, "_main", 0x120100},
                       {TEXT_LOCAL, "_helper", 0x120180}, {TEXT_EXTERNAL, "_step", 0x1201c0},
                       {DATA_LOCAL, "_table", 0x1201d0}, {ABS_EXTERNAL, "_kernel_call", 0x1340},
                       {ABS_EXTERNAL, "_limit", 0x1201e0}},
                      0x120000, 0x240));
    // The kernel's pcs must give the same answers before and after the program's read; the
    // program's absolute kernel_call entry changes nothing.
    std::vector<pc_case> kernel = {{0x1300, "spawn"}, {0x133e, "spawn"}, {0x1340, nullptr},
                                   {0x1344, nullptr}, {0x1390, nullptr}, {0x120000, nullptr},
                                   {0x120090, nullptr}};
    expect_functions(kernel, "first read");
    // main ends at the helper's 0x120180, and step runs past table and limit up to the last byte
    // before the text ends at 0x120240.
    expect_functions({{0x120100, "main"}, {0x12017e, "main"}, {0x120180, nullptr},
                      {0x1201be, nullptr}, {0x1201c0, "step"}, {0x1201d4, "step"},
                      {0x1201e4, "step"}, {0x12023e, "step"}, {0x120240, nullptr},
                      {0xffffffff, nullptr}},
                     "first read");
    // Edited and read again: the helper is gone and the text shorter.
    read(symbol_image({int_stab, {STAB_FUN, "main:F1"}, {STAB_FUN, "step:F1"},
                       {TEXT_EXTERNAL, "__start", 0x120000}, {TEXT_EXTERNAL, "_main", 0x120100},
                       {TEXT_EXTERNAL, "_step", 0x120160}},
                      0x120000, 0x200));
    expect_functions(kernel, "read again");
    expect_functions({{0x12015e, "main"}, {0x120160, "step"}, {0x120190, "step"},
                      {0x1201fe, "step"}, {0x120200, nullptr}, {0x120244, nullptr}},
                     "read again");
}

// Every damaged entry or stab is reported and skipped; the entries after it are
// still read.
TEST_F(SymreadTest, DamagedEntriesAndStabsAreReportedAndSkipped)
{
    // 300 pointer definitions, each nested in the one before, to go past the reader's nesting
    // limit.
    std::string deep = "deep:G";
    for (int i = 0; i < 300; i++)
        deep += "5=*";
    deep += "1";
    struct Case {
        const char *label;
        std::vector<Entry> damaged;
        std::string message; // the assertion's line shown as N
        // How many entries the report must not count as read: a damaged entry is skipped
        // uncounted, while a stab that fails to parse is still counted.
        long skipped_entries;
    } cases[] = {
        {"name offset past the string table", {{DATA_EXTERNAL, "", 0, 1 << 20}},
         "   (entry 2 skipped: its name lies outside the string table)\n", 1},
        {"name offset just past the end", {{DATA_EXTERNAL, "", 0, 0x7fffffff}},
         "   (entry 2 skipped: its name lies outside the string table)\n", 1},
        {"name without a terminator", {{DATA_EXTERNAL, "_tail", 0, -1, true}},
         "   (entry 2 skipped: its name has no end)\n", 1},
        {"an entry without a name", {{DATA_EXTERNAL, ""}},
         "   (entry 2 skipped: it has no name)\n", 1},
        {"type number beyond the table", {{STAB_GSYM, "x:G1000"}},
         "type number 1000 is beyond the table (0 to 999)\n   (stab skipped: x:G1000)\n", 0},
        {"type number of many digits", {{STAB_GSYM, "x:G99999999999999999999999=*1"}},
         "type number 99999999999999999999999 is beyond the table (0 to 999)\n", 0},
        {"no colon", {{STAB_GSYM, "nocolon"}},
         "couldn't get token ':' from 'nocolon'\n   (stab skipped: nocolon)\n", 0},
        {"an empty function stab", {{STAB_FUN, ""}}, "couldn't get token ':' from ''\n", 0},
        {"nothing after the colon", {{STAB_GSYM, "x:"}},
         "couldn't get a type number from ''\n", 0},
        {"no type number", {{STAB_GSYM, "x:G*1"}}, "couldn't get a type number from '*1'\n", 0},
        {"unknown descriptor", {{STAB_GSYM, "x:Q1"}},
         "unknown >Q<symread assertion failed, line N\n   (stab skipped: x:Q1)\n", 0},
        {"unknown type letter", {{STAB_GSYM, "x:G2=Z1"}}, "... symread assertion failed, line N\n", 0},
        {"an enum cross-reference", {{STAB_GSYM, "x:G2=xecolor:"}},
         "symread assertion failed, line N\n", 0},
        {"an array without its r", {{STAB_GSYM, "x:G2=aq1;0;3;1"}},
         "couldn't figure out array >aq1;0;3;1<\n", 0},
        {"an array bound that is no number", {{STAB_GSYM, "x:G2=ar1;0;ten;1"}},
         "couldn't read a number from 'ten'\n", 0},
        {"an array bound beyond 32 bits", {{STAB_GSYM, "x:G2=ar1;0;4294967295;1"}},
         "couldn't read a number from '4294967295'\n", 0},
        {"a struct member without its end", {{STAB_LSYM, "s:T2=s4a:1,0,32"}},
         "couldn't get token ';' from '32'\n", 0},
        {"a struct without its size", {{STAB_LSYM, "s:T2=sa:1,0,32;;"}},
         "couldn't read the size of s in 's:T2=sa:1,0,32;;'\n", 0},
        {"a struct member ending at its type", {{STAB_LSYM, "s:T2=s4a:1"}},
         "symread assertion failed, line N\n", 0},
        {"a bit position that is no number", {{STAB_LSYM, "s:T2=s4a:1,x,32;;"}},
         "couldn't read a number from 'x'\n", 0},
        {"bits past 32 bits", {{STAB_LSYM, "s:T2=s4a:1,2147483647,32;;"}},
         "member a of s runs past the end of the bits\n", 0},
        {"an enum value missing", {{STAB_LSYM, "e:T2=eA:,;"}},
         "couldn't read the value of A in 'e:T2=eA:,;'\n", 0},
        {"an enum without its end", {{STAB_LSYM, "e:T2=eA:1,"}},
         "couldn't get token ':' from ''\n", 0},
        {"types nested without end", {{STAB_GSYM, deep}}, "types nested too deeply in 'deep:G5=", 0},
    };
    for (const Case &c : cases) {
        symtab_init();
        // Each damaged entry sits between the pt struct and the ok stab and entry, so the checks
        // that follow show that reading went on past it.
        std::vector<Entry> entries{int_stab, {STAB_LSYM, "pt:T3=s4v:1,0,32;;"}};
        entries.insert(entries.end(), c.damaged.begin(), c.damaged.end());
        entries.insert(entries.end(), {{STAB_GSYM, "ok:G3"}, {DATA_EXTERNAL, "_ok", 0x1234}});
        int result = -2;
        std::string output = read(symbol_image(entries), &result);
        EXPECT_EQ(result, 0) << c.label;
        EXPECT_NE(with_lines_hidden(output).find(c.message), std::string::npos)
            << c.label << ":\n" << output;
        // Worked count: the two leading stabs, one damaged entry and the two trailing ones make 5,
        // so a damaged name gives "Read 4 symbols (of 5 symbols total)" and a damaged stab gives 5
        // of 5.
        long total = (long)entries.size(), read = total - c.skipped_entries;
        EXPECT_NE(output.find("Read " + std::to_string(read) + " symbols (of " +
                              std::to_string(total) + " symbols total)\n"),
                  std::string::npos)
            << c.label << ":\n" << output;
        // ok must still get pt's Type from its stab and 0x1234 from its entry, whatever came
        // before them.
        symbol_value *ok = value_of("ok");
        ASSERT_NE(ok, nullptr) << c.label;
        EXPECT_EQ(printed(ok->type), "<struct pt (size 4): \n    <int> v (bits 0-31)\n>") << c.label;
        EXPECT_EQ(ok->address, 0x1234) << c.label;
    }
}

// A stab whose type cannot be made (never defined, defined only through itself,
// or no type a value can have) is skipped whole: its name keeps the int of its
// table entry, and the type numbers it would have defined stay undefined.
TEST_F(SymreadTest, AStabWhoseTypeCannotBeMadeIsSkippedAndBindsNothing)
{
    struct Case {
        const char *label;
        std::vector<Entry> stabs; // x is the stab's name; type 9 one it would define
        std::string message;
    } cases[] = {
        {"never defined", {{STAB_GSYM, "x:G5"}}, "type 5 is not defined\n   (stab skipped: x:G5)\n"},
        {"pointer to a type never defined", {{STAB_GSYM, "x:G9=*7"}}, "type 7 is not defined\n"},
        {"defined through itself", {{STAB_GSYM, "x:G9=*9"}}, "type 9 is not defined\n"},
        {"a cycle", {{STAB_GSYM, "x:G9=6=9"}}, "type 9 is not defined\n"},
        {"a range of no atom", {{STAB_LSYM, "strange:t9=r1;0;9;"}, {STAB_GSYM, "x:G9"}},
         "   (stab skipped: strange:t9=r1;0;9;)\ntype 9 is not defined\n"},
        {"a struct holding itself", {{STAB_LSYM, "s:T9=s8a:9,0,64;;"}, {STAB_GSYM, "x:G9"}},
         "member a of s holds s itself\n"},
        {"a struct holding itself through an array",
         {{STAB_LSYM, "s:T9=s8a:10=ar1;0;1;9,0,64;;"}, {STAB_GSYM, "x:G9"}},
         "member a of s holds s itself\n"},
        {"structs holding each other",
         {{STAB_LSYM, "a:T8=s4b:10=xsb:,0,32;;"}, {STAB_LSYM, "b:T9=s4a:8,0,32;;"},
          {STAB_GSYM, "x:G9"}},
         "member a of b holds b itself\n"},
        {"a member type never defined, after one that was",
         {{STAB_LSYM, "s:T9=s8a:1,0,32;b:31,32,32;;"}, {STAB_GSYM, "x:G9"}},
         "type 31 is not defined\n   (stab skipped: s:T9=s8a:1,0,32;b:31,32,32;;)\n"
         "type 9 is not defined\n"},
        {"a member that is a function", {{STAB_LSYM, "s:T9=u4a:10=f1,0,32;;"}, {STAB_GSYM, "x:G9"}},
         "member a of s is a function\n"},
        {"an array of functions", {{STAB_GSYM, "x:G9=ar1;0;3;10=f1"}}, "an array of functions\n"},
        {"a function returning a function", {{STAB_FUN, "x:F9=f1"}},
         "a function returning a function\n"},
        {"a function returning an array", {{STAB_FUN, "x:F9=ar1;0;3;1"}},
         "a function returning an array\n"},
    };
    for (const Case &c : cases) {
        symtab_init();
        std::vector<Entry> entries{int_stab};
        entries.insert(entries.end(), c.stabs.begin(), c.stabs.end());
        // _x gives x an entry at 0x100 after its failed stab, and later:G9 shows whether type 9
        // was left undefined.
        entries.insert(entries.end(), {{DATA_EXTERNAL, "_x", 0x100}, {STAB_GSYM, "later:G9"}});
        // Whatever goes to stderr during the read is captured and dropped, so only the report in
        // out is checked.
        CaptureStderr();
        std::string output = read(symbol_image(entries));
        GetCapturedStderr();
        EXPECT_NE(output.find(c.message), std::string::npos) << c.label << ":\n" << output;
        EXPECT_NE(output.find("type 9 is not defined\n   (stab skipped: later:G9)\n"),
                  std::string::npos)
            << c.label << ": type 9 is left undefined\n" << output;
        // x keeps the int and the address of its entry; later's stab fails, so later stays
        // unbound.
        EXPECT_EQ(printed("x"), "<int>") << c.label;
        EXPECT_EQ(value_of("x")->address, 0x100) << c.label;
        EXPECT_EQ(printed("later"), "unbound") << c.label;
    }
}

// Units number their types alike: a number that a unit's stab fails to define
// (complex float, which typed C has no atom for) is undefined there, whether
// the stab defines it at its top or inside, not the type of an earlier unit.
TEST_F(SymreadTest, ANumberAStabFailsToDefineIsNotTheTypeOfAnEarlierUnit)
{
    // before and p use types 9 and 10 before the complex float stab fails to define 9 again, so z
    // then finds 9 undefined and keeps its entry's int. q defines 10 as a pointer to 9 inside a
    // struct whose member b uses the undefined type 31, so q fails and r finds 10 undefined.
    std::string output = read(symbol_image(
        {int_stab, {STAB_LSYM, "lines:T9=s4a:1,0,32;;"}, {STAB_GSYM, "before:G9"},
         {STAB_GSYM, "p:G10=*9"}, {STAB_LSYM, "complex float:t9=r9;8;0;"},
         {STAB_GSYM, "z:G9"}, {DATA_EXTERNAL, "_z", 0x100},
         {STAB_GSYM, "q:G11=s4a:10=*9,0,32;b:31,0,32;;"}, {STAB_GSYM, "r:G10"}}));
    // Bindings made before the failing stab keep struct lines.
    EXPECT_EQ(printed("before"), "<struct lines (size 4): \n    <int> a (bits 0-31)\n>");
    EXPECT_EQ(printed("p"), "<pointer to <struct lines> >");
    EXPECT_NE(output.find("type 9 is not defined\n   (stab skipped: z:G9)\n"), std::string::npos)
        << output;
    EXPECT_EQ(printed("z"), "<int>");
    EXPECT_NE(output.find("type 10 is not defined\n   (stab skipped: r:G10)\n"), std::string::npos)
        << output;
    EXPECT_EQ(printed("r"), "unbound");
}

// A stab is quoted in a message up to 100 characters, the rest cut with a mark.
// The others would be taken for the wrong parameters.
TEST_F(SymreadTest, AParameterThatCannotBeReadLeavesItsFunctionWithoutAPrototype)
{
    // b's type 99 is not defined, so its stab is skipped, and g, with one parameter missing, keeps
    // no parameter list at all.
    std::string output = read(symbol_image({int_stab, {STAB_FUN, "g:F1"}, {0xa0, "a:p1"},
                                            {0xa0, "b:p99"}, {0xa0, "c:p1"}}));
    EXPECT_NE(output.find("   (stab skipped: b:p99)\n"), std::string::npos) << output;
    EXPECT_EQ(printed("g"), "<function returning <int>, args:>");
}

TEST_F(SymreadTest, AQuotedStabIsCutToAReadableLength)
{
    // The 7 characters x:G5=s4 come before 300000 letters, so the parse fails looking for ':' with
    // the whole tail still unread.
    std::string huge = "x:G5=s4" + std::string(300000, 'a');
    std::string output = read(symbol_image({{STAB_GSYM, huge}, {STAB_GSYM, "y:G1000"}}));
    std::string shown = huge.substr(0, 100) + "...";
    // The token message quotes the text after the 7-character prefix, cut at 100 characters and
    // followed by the mark.
    EXPECT_NE(output.find("couldn't get token ':' from '" + huge.substr(7, 100) + "...'\n"),
              std::string::npos)
        << output.substr(0, 400);
    EXPECT_NE(output.find("   (stab skipped: " + shown + ")\n"), std::string::npos);
    // With both quotes cut, the whole report stays under 1000 bytes.
    EXPECT_LT(output.size(), 1000u);
}

// The type table and the joining buffer start empty for every read.
TEST_F(SymreadTest, EachReadStartsWithoutTypesOrTextOfTheOneBefore)
{
    // The read ends inside a joined text: a stab that ends in a backslash with no entry after it.
    std::string first = read(symbol_image({int_stab, {STAB_GSYM, "foo:G2=s4a:\\"}}));
    EXPECT_NE(first.find("   (stab skipped: foo:G2=s4a: continues past the end of the table)\n"),
              std::string::npos)
        << first;
    // The new read knows no type 1 from the earlier int stab and joins no leftover text onto bar.
    std::string second = read(symbol_image({{STAB_GSYM, "bar:G1"}}));
    EXPECT_EQ(second, "Reading symbol data from prog ... type 1 is not defined\n"
                      "   (stab skipped: bar:G1)\nRead 1 symbols (of 1 symbols total)\n");
    EXPECT_EQ(printed("foo"), "unbound");
    EXPECT_EQ(printed("bar"), "unbound");
}

TEST_F(SymreadTest, FilesWhoseTablesDoNotFitAreNotRead)
{
    std::string good = symbol_image({int_stab, {DATA_EXTERNAL, "_x", 4}});
    // Copies the good image and rewrites its header with one field changed, leaving the rest of
    // the file as it was.
    auto with_header = [&](void (*change)(aout_header *)) {
        std::string image = good;
        aout_header header;
        aout_decode_header((const unsigned char *)image.data(), &header);
        change(&header);
        aout_encode_header(header, (unsigned char *)image.data());
        return image;
    };
    struct Case {
        const char *label;
        std::string image;
    } cases[] = {
        {"symbol table past the end", with_header([](aout_header *h) { h->a_syms = 0x1000; })},
        {"symbol table length that wraps",
         with_header([](aout_header *h) { h->a_syms = 0xfffffff4; })},
        {"negative text length", with_header([](aout_header *h) { h->a_text = INT32_MIN; })},
        {"text past the end", with_header([](aout_header *h) { h->a_text = 0x7ffffff0; })},
        {"shorter than a header", good.substr(0, 20)},
    };
    // Each header places the symbol table or the text outside the file, or the file is too short
    // for a header; every case gets the same one-line report, result -1 and no bindings.
    for (const Case &c : cases) {
        symtab_init();
        int result = 0;
        EXPECT_EQ(read(c.image, &result),
                  "Reading symbol data from prog ... "
                  "its symbol table does not lie inside the file, no symbols read\n")
            << c.label;
        EXPECT_EQ(result, -1) << c.label;
        EXPECT_EQ(printed("x"), "unbound") << c.label;
    }
    // A file that does not exist also gives -1, with a message of its own.
    EXPECT_EQ(symread_file(&out.stream, tree.path("missing").c_str()), -1);
    EXPECT_EQ(out.all(), "Couldn't open " + tree.path("missing") + " for input\n");
}
