// The symbol reader on a program built by the board's toolchain (332gcc and its
// stabs converter): every type family a board program uses, from two units.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../toolchain/toolchain_fixture.h"
#include "symread_fixture.h"

namespace {

// Both units include this header, so the stabs of each unit describe these types afresh. It
// gathers a struct that points at itself and holds bit-fields, a union of arrays, and an enum with
// a gap and a negative value. It also has typedefs of an untagged struct, of a function pointer
// and of another typedef, two structs that point at each other, and untagged aggregates nested in
// tagged ones.
const char *const shapes_h = R"(
struct node { struct node *next; int value; unsigned flags:3, kind:5; signed char mark; };
union word { long l; short s[2]; unsigned char b[4]; };
enum color { RED, GREEN = 5, BLUE = -1 };
typedef struct { int x, y; } point_t;
typedef int (*handler)(int, int);
typedef unsigned char byte;
typedef byte octet;
struct ring_b;
struct ring_a { struct ring_b *peer; int n; };
struct ring_b { struct ring_a *peer; };
struct packet { octet kind; union { int i; char c[4]; } body; point_t where[2]; };
struct list { struct { int a; short b; } hdr; struct list *next; };
)";

// The first unit has one global of each type family, statics in data (counter, hidden) and in bss
// (zeroed), and a static local inside step. It also has twice, a static function kept out of line
// so that it keeps a local text entry of its own; print and add are used here but not defined in
// these sources.
const char *const main_c = R"(#include "kernel.h"
#include "shapes.h"

struct node first = { 0, 1, 2, 3, 4 };
struct node *head = &first;
union word w;
enum color shade = GREEN;
point_t origin;
handler op;
octet bytes[8];
int grid[3][4];
char *names[2];
char **argv_like;
char message[] = "hello";
static int counter = 7;
static short hidden[5] = {1};
static int zeroed;
struct ring_a ring;
struct packet pk;
struct list chain;
double ratio = 0.5;
long long big;
unsigned long ticks;
unsigned short half;
float level;

static __attribute__((noinline)) int twice(int v) { return v + v + zeroed; }
handler pick(int which) { return which ? add : 0; }
struct node *find(int v) { struct node *n; for (n = head; n; n = n->next) if (n->value == v) return n; return 0; }
int step(int by) { static int calls = 1; calls++; counter += by; hidden[1] = by; zeroed = by; return twice(calls); }
int main(void) { print(message); return step(grid[1][2]) + shade + hidden[2]; }
)";

// The second unit declares tail and tint from the same header, so their types must come out as the
// first unit's do; reset adds a void function that takes a pointer.
const char *const other_c = R"(#include "shapes.h"
struct node *tail;
enum color tint;
void reset(struct node *n) { n->next = 0; tail = n; }
)";

// Worked layout: next and value take 32 bits each, so flags starts at bit 64 and its 3 bits end at
// 66. Kind's 5 bits follow at 67-71 and mark's 8 bits at 72-79, and those 80 bits make size 10.
const char *const node_listing =
    "<struct node (size 10): \n"
    "    <pointer to <struct node> > next (bits 0-31)\n"
    "    <int> value (bits 32-63)\n"
    "    <unsigned int> flags (bits 64-66)\n"
    "    <unsigned int> kind (bits 67-71)\n"
    "    <signed char> mark (bits 72-79)\n>";
// Shared by shade, tint, the tag and the constant RED, since a constant prints the Type of its
// enum.
const char *const color_listing = "<enum color (size 4): \n    RED=0\n    GREEN=5\n    BLUE=-1\n>";

// One program for the whole suite: building it is the slow part.
struct Program : SymreadTest {
    // Holds the sources for the whole suite; SetUpTestSuite creates it and TearDownTestSuite
    // deletes it.
    static TempTree *sources;
    // path is the linked program; errors holds what the build wrote, and SetUp shows it when the
    // build failed.
    static std::string path, errors;
    // The build's exit status; SetUp asserts that it is zero, so no test reads a program that was
    // not built.
    static int status;
    static std::map<std::string, aout_symbol> entries; // name without "_" -> entry

    static void SetUpTestSuite()
    {
        sources = new TempTree;
        sources->file("shapes.h", shapes_h);
        std::string main_path = sources->file("main.c", main_c);
        std::string other_path = sources->file("other.c", other_c);
        path = sources->path("prog");
        // Compiles and links both units into path in one run of the toolchain, capturing its error
        // output.
        status = runner_run_capture_errors(compiler_words({main_path, other_path}, path), &errors);
        // Entries are read only from a program that was built; otherwise the map stays empty and
        // SetUp stops each test first.
        if (status == 0)
            entries = entries_of(path);
    }
    // The file's symbol-table entries that are no stabs, by name without the "_".
    static std::map<std::string, aout_symbol> entries_of(const std::string &file)
    {
        std::map<std::string, aout_symbol> found;
        std::vector<aout_symbol> symbols;
        std::string error;
        // Stab types start at 0x20, so a type below that is a plain a.out entry. The size check
        // drops names with nothing after their first character, and substr(1) strips that
        // character, so _main becomes main. A later entry of the same name overwrites an earlier
        // one, and a file that cannot be read gives an empty map.
        if (aout_read_symbols(file.c_str(), &symbols, &error))
            for (const aout_symbol &s : symbols)
                if (s.type < 0x20 && s.name.size() > 1)
                    found[s.name.substr(1)] = s;
        return found;
    }
    static void TearDownTestSuite()
    {
        delete sources;
        sources = nullptr;
    }
    // The base SetUp runs first: it gives each test a fresh symbol table and clears
    // internal_error_ask before the build is checked.
    void SetUp() override
    {
        SymreadTest::SetUp();
        ASSERT_EQ(status, 0) << errors;
    }
    // Unlike the fixture's read, this keeps the program's full path in the report and checks that
    // the reader returns 0.
    std::string read_program()
    {
        int result = symread_file(&out.stream, path.c_str());
        EXPECT_EQ(result, 0);
        return out.all();
    }
};

TempTree *Program::sources;
std::string Program::path, Program::errors;
int Program::status;
std::map<std::string, aout_symbol> Program::entries;

} // namespace

TEST_F(Program, ReadsWithoutComplaint)
{
    std::string output = read_program();
    // The report begins with the full path, since read_program does not shorten it.
    std::string head = "Reading symbol data from " + path + " ... ";
    ASSERT_EQ(output.compare(0, head.size(), head), 0) << output;
    std::string rest = output.substr(head.size());
    // The one unclassified entry is the program's zeroed static, a local bss symbol.
    EXPECT_EQ(rest.find("   (1 symbols not classified)\nRead "), 0u) << output;
    // No entry or stab was skipped and no type number was left undefined, so the stabs of both
    // units parse whole.
    EXPECT_EQ(rest.find("skipped"), std::string::npos) << output;
    EXPECT_EQ(rest.find("not defined"), std::string::npos) << output;
}

TEST_F(Program, GlobalsAndFunctionsHaveTheirRealTypes)
{
    read_program();
    struct Case {
        const char *name, *printed;
    } cases[] = {
        {"first", node_listing},
        {"head", "<pointer to <struct node> >"},
        {"tail", "<pointer to <struct node> >"},
        {"w", "<union word (size 4): \n    <long int> l\n    <array[2] of <short int> > s\n"
              "    <array[4] of <unsigned char> > b\n>"},
        {"shade", color_listing},
        {"tint", color_listing},
        {"origin", "<struct point_t (size 8): \n    <int> x (bits 0-31)\n    <int> y (bits 32-63)\n>"},
        {"op", "<pointer to <func returning <int>> >"},
        {"bytes", "<array[8] of <unsigned char> >"},
        {"grid", "<array[3] of <array[4] of <int> > >"},
        {"names", "<array[2] of <pointer to <char> > >"},
        {"argv_like", "<pointer to <pointer to <char> > >"},
        {"message", "<array[6] of <char> >"},
        {"counter", "<int>"},
        {"hidden", "<array[5] of <short int> >"},
        {"calls", "<int>"},
        {"ring", "<struct ring_a (size 8): \n    <pointer to <struct ring_b> > peer (bits 0-31)\n"
                 "    <int> n (bits 32-63)\n>"},
        {"pk", "<struct packet (size 22): \n    <unsigned char> kind (bits 0-7)\n"
               "    <union packet.body> body (bits 16-47)\n"
               "    <array[2] of <struct point_t> > where (bits 48-175)\n>"},
        {"ratio", "<double>"},
        {"big", "<long long int>"},
        {"ticks", "<long unsigned int>"},
        {"half", "<short unsigned int>"},
        {"level", "<float>"},
        {"main", "<function returning <int>, args:>"},
        // A function's parameters follow its FUN stab.
        {"step", "<function returning <int>, args:    <int> by\n>"},
        {"pick", "<function returning <pointer to <func returning <int>> >, args:    <int> which\n>"},
        {"find", "<function returning <pointer to <struct node> >, args:    <int> v\n>"},
        {"reset", "<function returning <void>, args:    <pointer to <struct node> > n\n>"},
        // Tags, named after the stab that defines them, and board type names.
        {"struct node", node_listing},
        {"struct ring_b", "<struct ring_b (size 4): \n    <pointer to <struct ring_a> > peer (bits 0-31)\n>"},
        {"union packet.body", "<union packet.body (size 4): \n    <int> i\n    <array[4] of <char> > c\n>"},
        {"chain", "<struct list (size 10): \n    <struct list.hdr> hdr (bits 0-47)\n"
                  "    <pointer to <struct list> > next (bits 48-79)\n>"},
        {"struct list.hdr", "<struct list.hdr (size 6): \n    <int> a (bits 0-31)\n"
                            "    <short int> b (bits 32-47)\n>"},
        {"enum color", color_listing},
        {"RED", color_listing},
        {"handler", "<pointer to <func returning <int>> >"},
        {"octet", "<unsigned char>"},
        {"point_t", "<struct point_t (size 8): \n    <int> x (bits 0-31)\n    <int> y (bits 32-63)\n>"},
    };
    // printed looks the string up as a symbol name, so tags are found under names such as "struct
    // node", and a name never bound prints as unbound.
    for (const Case &c : cases)
        EXPECT_EQ(printed(std::string(c.name)), c.printed) << c.name;
    // Enum constants are bound as constants: GREEN to its value and BLUE to the -1 the header
    // gives it. A typedef name is bound as a type name.
    EXPECT_EQ(value_of("GREEN")->loctype, LOC_CONSTANT);
    EXPECT_EQ(lt_int_of(value_of("BLUE")->constant), -1);
    EXPECT_EQ(value_of("handler")->loctype, LOC_TYPENAME);
}

TEST_F(Program, NamesAreBoundToTheirBoardAddresses)
{
    read_program();
    for (const char *name : {"first", "head", "w", "shade", "grid", "message", "counter", "hidden",
                             "calls", "tail", "main", "step", "pick", "find", "reset", "print"}) {
        // Each name must have an a.out entry, and its bound address, taken as 32 bits, must equal
        // that entry's value; print is expected among the program's entries too.
        ASSERT_TRUE(entries.count(name)) << name;
        symbol_value *value = value_of(name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_EQ(value->loctype, LOC_ADDRESS) << name;
        EXPECT_EQ((uint32_t)value->address, entries[name].value) << name;
    }
    // A static in bss (a.out local bss) and a static function (local text) have
    // no address: the first keeps only the type its stab gives, the second is
    // not entered at all.
    EXPECT_EQ(value_of("zeroed")->loctype, LOC_NONE);
    EXPECT_EQ(printed("twice"), "unbound");
}

// Read after the kernel's, as a load reads them: the kernel's functions and the
// program's own name their pcs; the kernel's routines without a Type, the
// start-up code and a static function name none.
TEST_F(Program, ProgramCountersNameTheirFunctions)
{
    // The kernel is read first into the same table, as a load does, so the program's read must
    // keep the kernel's function boundaries.
    std::string kernel_path = root_path("332lib/simkernel");
    ASSERT_EQ(symread_file(&out.stream, kernel_path.c_str()), 0);
    read_program();
    // The same filter applied to the kernel gives its routine addresses; an empty map means the
    // kernel file could not be read.
    std::map<std::string, aout_symbol> kernel = entries_of(kernel_path);
    ASSERT_FALSE(kernel.empty());
    // Two bytes past a start lies inside that routine. kernel_call and process_start have entries
    // but no Type, _start plus 0x90 is start-up code, and twice is static, so none of these names
    // a function; nor does the byte just before pick.
    expect_functions({
        {kernel["delay"].value + 2, "delay"},
        {kernel["spawn"].value + 2, "spawn"},
        {kernel["kernel_call"].value + 2, nullptr},
        {kernel["process_start"].value + 2, nullptr},
        {entries["_start"].value + 0x90, nullptr},
        {entries["__crt0_exit"].value, nullptr},
        {entries["twice"].value + 2, nullptr},
        {entries["pick"].value - 1, nullptr},
    });
    // Each function of the program holds both its first byte and the byte two on.
    for (const char *name : {"pick", "find", "step", "main", "reset"}) {
        uint32_t start = entries[name].value;
        expect_functions({{start, name}, {start + 2, name}});
    }
}

TEST_F(Program, ASecondReadChangesNothing)
{
    // The second read goes into the table the first one filled, as when a program is read again
    // unchanged.
    read_program();
    std::string again = read_program();
    EXPECT_EQ(again.find("skipped"), std::string::npos) << again;
    // The tag means this read's struct, laid out as before, which the globals have.
    EXPECT_EQ(printed("struct node"), node_listing);
    // Compared as pointers: the global's Type is the very Type the tag now names.
    EXPECT_EQ(value_of("first")->type, value_of("struct node")->type);
    EXPECT_EQ(printed("first"), node_listing);
    EXPECT_EQ(printed("head"), "<pointer to <struct node> >");
}

// _Bool, narrow parameters and enums as the converted stabs give them, at every
// level: a narrow parameter as declared (gcc's own stabs give it as the int it
// is passed as, with a local of its own type at -O0 only).
struct ProgramTypes : SymreadTest {};

// The source is built once per optimisation level, and each build is read into a fresh table.
TEST_F(ProgramTypes, BoolNarrowParametersAndEnumsAtEveryLevel)
{
    const char *const source = R"(
_Bool flag;
unsigned char small;
struct bits { _Bool on; unsigned char n; } bits;
enum level { LOW, HIGH = 9 } level;
enum sign { MINUS = -1, PLUS = 1 } sign;
int ab(_Bool b, unsigned char c, short s, float f) { return b + c + s + (int)f; }
int main(void) { return ab(1, 2, 3, 4.0f) + flag + small + level + sign; }
)";
    std::string c = tree.file("narrow.c", source);
    for (const char *level : {"-O0", "-O", "-O2"}) {
        SCOPED_TRACE(level);
        std::string program = tree.path(std::string("narrow") + level);
        std::string errors;
        ASSERT_EQ(runner_run_capture_errors(compiler_words({c, level}, program), &errors), 0) << errors;
        // SetUp runs once per test, so the table is reset here for each level; otherwise the
        // bindings of the level before would remain.
        symtab_init();
        ASSERT_EQ(symread_file(&out.stream, program.c_str()), 0);
        EXPECT_EQ(type_name(value_type(symbol_current_value(symbol_create("flag")))), "<_Bool>");
        EXPECT_EQ(type_name(value_type(symbol_current_value(symbol_create("small")))),
                  "<unsigned char>");
        Type *bits = value_type(symbol_current_value(symbol_create("bits")));
        EXPECT_EQ(type_name(type_member_type(bits, 0)), "<_Bool>");
        EXPECT_EQ(type_name(type_member_type(bits, 1)), "<unsigned char>");
        // level's constants are 0 and 9, so its enum counts as unsigned; sign holds -1, so its
        // enum counts as signed.
        EXPECT_TRUE(type_is_unsigned(value_type(symbol_current_value(symbol_create("level")))));
        EXPECT_TRUE(type_is_signed(value_type(symbol_current_value(symbol_create("sign")))));
        // ab's Type lists its parameters as members, and each must print as declared, _Bool and
        // unsigned char included.
        Type *ab = value_type(symbol_current_value(symbol_create("ab")));
        std::vector<std::string> parameters;
        for (int32_t i = 0; i < type_member_count(ab); i++)
            parameters.push_back(type_name(type_member_type(ab, i)));
        EXPECT_EQ(parameters, (std::vector<std::string>{"<_Bool>", "<unsigned char>",
                                                        "<short int>", "<float>"}));
    }
}
