#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "aout_convert.h"
#include "aout_format.h"
#include "byteorder.h"
#include "cross_gcc.h"
#include "paths.h"
#include "simkernel.h"
#include "stabs.h"
#include "toolchain_fixture.h"

namespace {

const char *const fixture_source = R"(#include "kernel.h"
#include "defaults.h"

struct node { struct node *next; int value; unsigned flags:3, kind:5; };
enum color { RED, GREEN, BLUE = -1 };
typedef int (*handler)(int, int);

int table[4] = {1, 2, 3, 4};
struct node *head;
enum color shade = GREEN;
handler op = add;
static int counter;
static const int limit = 64;

int step(int by)
{
    static int calls;
    calls++;
    counter += by;
    return op(counter, calls);
}

int main(void)
{
    print("fixture\n");
    return step(table[2]) + shade + limit;
}
)";

// One program built for the whole suite: building is the slow part.
struct Built : testing::Test {
    static TempTree *tree;
    static std::string program, errors;
    static int status;

    static void SetUpTestSuite()
    {
        tree = new TempTree;
        std::string source = tree->file("fixture.c", fixture_source);
        program = tree->path("fixture");
        status = runner_run_capture_errors(compiler_words({source}, program), &errors);
    }
    static void TearDownTestSuite()
    {
        delete tree;
        tree = nullptr;
    }
};

TempTree *Built::tree;
std::string Built::program, Built::errors;
int Built::status;

std::map<std::string, aout_symbol> symbols_by_name(const std::string &path)
{
    std::vector<aout_symbol> symbols;
    std::string error;
    EXPECT_EQ(aout_read_symbols(path.c_str(), &symbols, &error), 1) << error;
    std::map<std::string, aout_symbol> result;
    for (const aout_symbol &s : symbols)
        if (!(s.type & 0xE0) && !result.count(s.name))
            result[s.name] = s;
    return result;
}

// Code that reaches its data through a global offset table, as a PIC member of
// Debian's libgcc does; the board's own routines have none, and a board
// program's C is compiled without PIC.
const char offset_table_user[] = "\t.text\n"
                                 "\t.globl ratio_address\n"
                                 "ratio_address:\n"
                                 "\tmove.l %a5,-(%sp)\n"
                                 "\tlea (%pc, _GLOBAL_OFFSET_TABLE_@GOTPC), %a5\n"
                                 "\tmove.l ratio@GOT(%a5),%d0\n"
                                 "\tmove.l %d0,%a0\n"
                                 "\tmove.l (%sp)+,%a5\n"
                                 "\trts\n";

std::vector<std::string> stab_texts(const std::string &path)
{
    std::vector<aout_symbol> symbols;
    std::string error;
    aout_read_symbols(path.c_str(), &symbols, &error);
    std::vector<std::string> texts;
    for (const aout_symbol &s : symbols)
        if ((s.type & 0xE0) && !s.name.empty())
            texts.push_back(s.name);
    return texts;
}

// The crt0 struct that opens a linked text, assembled from usercrt0_332.s, laid
// out as the host reads it (aout_format.h): a bra.w over the whole struct to
// the start code, the checksum and time stamp words left 0 for sumfix, and the
// address of a 400-byte dependency field inside the text.
void expect_crt0_struct(const std::vector<unsigned char> &image, const char *label)
{
    ASSERT_GE(image.size(), (size_t)AOUT_HEADER_SIZE + CRT0_SIZE) << label;
    aout_header h;
    aout_decode_header(image.data(), &h);
    ASSERT_GE(h.a_text, CRT0_SIZE) << label;
    ASSERT_GE(image.size(), (size_t)AOUT_HEADER_SIZE + h.a_text) << label;
    const unsigned char *crt0 = &image[AOUT_HEADER_SIZE];
    EXPECT_EQ(get_u16_be(crt0), 0x6000u) << label << ": the crt0 struct begins with a branch";
    EXPECT_EQ(2 + get_u16_be(crt0 + 2), (uint32_t)CRT0_SIZE) << label << ": past the struct";
    EXPECT_EQ(get_u32_be(crt0 + CRT0_CHECKSUM_WORD), 0u) << label;
    EXPECT_EQ(get_u32_be(crt0 + CRT0_TIME_WORD), 0u) << label;

    // The dependency field lies in the text, with its length word.
    uint32_t field = get_u32_be(crt0 + CRT0_DEPENDENCY_WORD);
    ASSERT_GE(field, h.a_entry) << label;
    ASSERT_LT(field - h.a_entry + 2, (uint32_t)h.a_text) << label;
    EXPECT_EQ(get_u16_be(crt0 + field - h.a_entry), 400u) << label;
}

} // namespace

TEST_F(Built, LinksAgainstTheKernelAtTheGivenAddress)
{
    ASSERT_EQ(status, 0) << errors;
    EXPECT_EQ(errors.find("STABS"), std::string::npos) << errors;
    std::vector<unsigned char> image = file_bytes(program);
    ASSERT_GE(image.size(), 64u);
    aout_header h;
    aout_decode_header(image.data(), &h);
    EXPECT_EQ(h.a_entry, 0x130000u);
    EXPECT_EQ(h.a_text % 4, 0);
    EXPECT_EQ(h.a_data % 4, 0);
    EXPECT_EQ(h.a_bss % 4, 0);
    ASSERT_NO_FATAL_FAILURE(expect_crt0_struct(image, "program"));

    // A call of the kernel's print lands on its address: jsr 0x1200.
    std::vector<unsigned char> call{0x4E, 0xB9, 0x00, 0x00, 0x12, 0x00};
    std::vector<unsigned char> text(image.begin() + AOUT_HEADER_SIZE,
                                    image.begin() + AOUT_HEADER_SIZE + h.a_text);
    EXPECT_NE(std::search(text.begin(), text.end(), call.begin(), call.end()), text.end());

    std::map<std::string, aout_symbol> symbols = symbols_by_name(program);
    uint32_t data = h.a_entry + h.a_text, bss = data + h.a_data, end = bss + h.a_bss;
    struct Expected {
        const char *name;
        int type;
        uint32_t low, high; // the value lies in [low, high)
    } expected[] = {
        {"_main", 5, h.a_entry, data},   {"_step", 5, h.a_entry, data},
        {"_table", 7, data, bss},        {"_op", 7, data, bss},
        {"_head", 9, bss, end},          {"_counter", 8, bss, end},
        {"_calls", 8, bss, end},         {"_print", 3, 0x1200, 0x1201},
        {"_add", 3, 0x1000, 0x1001},
    };
    for (const Expected &e : expected) {
        ASSERT_TRUE(symbols.count(e.name)) << e.name;
        EXPECT_EQ(symbols[e.name].type, e.type) << e.name;
        EXPECT_GE(symbols[e.name].value, e.low) << e.name;
        EXPECT_LT(symbols[e.name].value, e.high) << e.name;
    }
}

TEST_F(Built, StabsAreInThePlainForm)
{
    ASSERT_EQ(status, 0) << errors;
    std::vector<std::string> texts = stab_texts(program);
    for (const char *wanted : {
             "int:t1=r1;-2147483648;2147483647;",
             "unsigned int:t8=r8;0;4294967295;",
             "handler:t2=3=*4=f1",
             "color:T5=eRED:0,GREEN:1,BLUE:-1,;",
             "node:T7=s10next:6=*7,0,32;value:1,32,32;flags:8,64,3;kind:8,67,5;;",
             "step:F1",
             "by:p1",
             "calls:V1",
             "counter:S1",
             "op:G2",
             "shade:G5",
             "head:G6",
             "table:G9=ar8;0;3;1",
         })
        EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << wanted;
    for (const std::string &text : texts)
        EXPECT_EQ(text.find('('), std::string::npos) << text;
    // gcc's stab of the static const it folded away ("limit:c=i64") reaches the
    // reader as a member of the unit's enum of constants, without a warning.
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [](const std::string &text) {
                               return text.starts_with("const:T") && text.ends_with("=elimit:64,;");
                           }),
              texts.end());
    EXPECT_EQ(errors.find("left out"), std::string::npos) << errors;
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "gcc2_compiled."), texts.end());
    // Named once: the N_SO that ends the unit's code for binutils is left out.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), tree->path("fixture.c")), 1);
}

// gcc's stabs give a narrow parameter as the int it is passed as (at -O0 a local
// of its own type follows, at -O and -O2 nothing): the program's stabs give it
// as declared, at its bytes within the int, whose frame place is 8 bytes above
// the frame pointer. The ELF keeps gcc's own stabs, which binutils read.
TEST_F(Built, NarrowParametersHaveTheirDeclaredTypesAtEveryLevel)
{
    std::string source = tree->file("parameters.c",
                                    "int ab(_Bool b) { return b; }\n"
                                    "int uc_arg(unsigned char c, int n) { return c + n; }\n"
                                    "int sh_arg(short s) { return s; }\n"
                                    "int main(void) { return 0; }\n");
    std::string program = tree->path("parameters");
    for (const char *level : {"-O0", "-O", "-O2"}) {
        SCOPED_TRACE(level);
        std::string messages;
        ASSERT_EQ(runner_run_capture_errors(compiler_words({level, source}, program), &messages), 0)
            << messages;
        std::vector<aout_symbol> all;
        std::string error;
        ASSERT_EQ(aout_read_symbols(program.c_str(), &all, &error), 1) << error;
        std::map<std::string, std::string> numbers; // of the type names
        std::map<std::string, uint32_t> parameters; // their stabs, at their places
        for (const aout_symbol &s : all) {
            size_t named = s.name.find(":t");
            if (s.type == N_LSYM && named != std::string::npos)
                numbers[s.name.substr(0, named)] =
                    s.name.substr(named + 2, s.name.find('=') - named - 2);
            if (s.type == N_PSYM)
                parameters[s.name] = s.value;
            EXPECT_NE(s.type, N_PARAMETER_TYPE) << s.name;
        }
        EXPECT_EQ(parameters,
                  (std::map<std::string, uint32_t>{{"b:p" + numbers["_Bool"], 11},
                                                   {"c:p" + numbers["unsigned char"], 11},
                                                   {"n:p" + numbers["int"], 12},
                                                   {"s:p" + numbers["short int"], 10}}));
        std::string elf_stabs, listing;
        ASSERT_EQ(runner_run_capture_output({VEK_M68K_OBJDUMP, "-G", program + ".elf"}, &elf_stabs),
                  0);
        EXPECT_NE(elf_stabs.find("b:p(0,1)"), std::string::npos) << elf_stabs;
        uint32_t uc_arg = symbols_by_name(program)["_uc_arg"].value;
        ASSERT_EQ(runner_run_capture_output({VEK_M68K_OBJDUMP, "-d", "-l",
                                             "--start-address=" + std::to_string(uc_arg),
                                             "--stop-address=" + std::to_string(uc_arg + 2),
                                             program + ".elf"},
                                            &listing),
                  0);
        EXPECT_NE(listing.find("uc_arg():\n" + source + ":2"), std::string::npos) << listing;
    }
}

// Binutils read no a.out: the ELF that the program was converted from stays
// beside it.
TEST_F(Built, TheLinkedElfStaysBesideTheProgram)
{
    ASSERT_EQ(status, 0) << errors;
    std::vector<unsigned char> image;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_EQ(aout_convert(file_bytes(program + ".elf"), &image, &warnings, &error), 1) << error;
    EXPECT_EQ(image, file_bytes(program));
}

TEST_F(Built, FailuresLeaveNoOutput)
{
    std::string broken = tree->file("broken.c", "int main(void) { return missing; }\n");
    std::string output = tree->file("broken", "old output");
    std::string messages;
    EXPECT_NE(runner_run_capture_errors(compiler_words({broken}, output), &messages), 0);
    EXPECT_NE(messages.find("missing"), std::string::npos) << messages;
    EXPECT_FALSE(file_exists(output.c_str()));

    std::string unresolved = tree->file("unresolved.c", "int nowhere(void);\n"
                                                        "int main(void) { return nowhere(); }\n");
    EXPECT_NE(runner_run_capture_errors(compiler_words({unresolved}, output), &messages), 0);
    EXPECT_NE(messages.find("nowhere"), std::string::npos) << messages;
    EXPECT_FALSE(file_exists(output.c_str()));
    EXPECT_FALSE(file_exists((output + ".elf").c_str()));

    // Nor the ELF of an earlier build, which no longer matches.
    std::string plain = tree->file("plain.c", "int main(void) { return 0; }\n");
    ASSERT_EQ(runner_run_capture_errors(compiler_words({plain}, output), &messages), 0) << messages;
    ASSERT_TRUE(file_exists((output + ".elf").c_str()));
    EXPECT_NE(runner_run_capture_errors(compiler_words({broken}, output), &messages), 0);
    EXPECT_FALSE(file_exists((output + ".elf").c_str()));

    // An output that is no regular file, such as /dev/null, stays what it is.
    std::string pipe = tree->path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_NE(runner_run_capture_errors(compiler_words({broken}, pipe), &messages), 0);
    EXPECT_NE(runner_run_capture_errors(compiler_words({"-c", broken}, pipe), &messages), 0);
    struct stat st;
    ASSERT_EQ(stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // Linked into /dev/null, the ELF stays out of /dev.
    EXPECT_EQ(runner_run_capture_errors(compiler_words({plain}, "/dev/null"), &messages), 0)
        << messages;
    EXPECT_FALSE(file_exists("/dev/null.elf"));
    remove("/dev/null.elf");
}

TEST_F(Built, CompileOnlyMakesAnObject)
{
    std::string source = tree->file("part.c", "int part(int x) { return x * 3; }\n");
    std::string object = tree->path("part.o"), messages;
    std::vector<std::string> words = compiler_words({"-c", source}, object);
    ASSERT_EQ(runner_run_capture_errors(words, &messages), 0) << messages;
    std::vector<unsigned char> bytes = file_bytes(object);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "\x7F" "ELF");
}

TEST_F(Built, RefusedLayouts)
{
    std::string kernel = root_path("332lib"), messages;
    std::string source = tree->file("odd.c", "int odd __attribute__((section(\".odd\"))) = 1;\n"
                                             "int main(void) { return odd; }\n");
    std::string plain = tree->file("plain.c", "int main(void) { return 0; }\n");
    std::string floating = tree->file("floating.c", "double ratio = 2.5;\n"
                                                    "int main(void) { return ratio * 3; }\n");
    std::string table_user = tree->file("table_user.s", offset_table_user);
    // usercode.ld with a gap before one of its parts.
    const std::string script = file_text(kernel + "/usercode.ld"), gap = "  . = . + 0x100;\n";
    auto apart = [&](const char *name, const std::string &part) {
        std::string text = script;
        size_t at = text.find(part);
        EXPECT_NE(at, std::string::npos) << part;
        return tree->file(name, at == std::string::npos ? text : text.insert(at, gap));
    };
    std::string data_apart = apart("data.ld", "  .data :");
    std::string got_apart = apart("got.ld", "  .got :");
    std::string bss_apart = apart("bss.ld", "  .bss :");
    struct Case {
        std::vector<std::string> gcc;
        std::string elf;
        const char *error;
    } cases[] = {
        {{"-c", plain}, tree->path("plain.o"), "not a linked m68k executable"},
        {{"-nostdlib", "-static", "-Wl,-q", "-Wl,-T," + kernel + "/usercode.ld",
          kernel + "/usercrt0_332.o", plain},
         tree->path("q.elf"), "relocations left"},
        {{"-nostdlib", "-static", "-Wl,-T," + kernel + "/usercode.ld",
          kernel + "/usercrt0_332.o", source},
         tree->path("odd.elf"), "section .odd lies outside text, data and bss"},
        {{"-nostdlib", "-static", "-Wl,-T," + got_apart, kernel + "/usercrt0_332.o", floating,
          table_user, "-L" + kernel, "-lgcc"},
         tree->path("got.elf"), ".got does not follow the data directly"},
        {{"-nostdlib", "-static", "-Wl,-T," + data_apart, kernel + "/usercrt0_332.o", floating,
          table_user, "-L" + kernel, "-lgcc"},
         tree->path("data.elf"), "data does not follow the text directly"},
        {{"-nostdlib", "-static", "-Wl,-T," + bss_apart, kernel + "/usercrt0_332.o", plain},
         tree->path("bss.elf"), "bss does not follow the data directly"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> words{"m68k-linux-gnu-gcc-12", "-mcpu=cpu32"};
        words.insert(words.end(), c.gcc.begin(), c.gcc.end());
        words.push_back("-o");
        words.push_back(c.elf);
        ASSERT_EQ(runner_run_capture_errors(words, &messages), 0) << messages;
        std::vector<unsigned char> aout;
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_EQ(aout_convert(file_bytes(c.elf), &aout, &warnings, &error), 0) << c.elf;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::vector<unsigned char> aout;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_EQ(aout_convert({0x7F, 'E', 'L', 'F'}, &aout, &warnings, &error), 0);
}

// What the symbol reader enters of an a.out symbol table: absolute, text, data
// and bss symbols, local text and data, and the stabs.
bool classified(int type)
{
    return type == 3 || type == 4 || type == 5 || type == 6 || type == 7 || type == 9 ||
           (type & 0xE0);
}

TEST_F(Built, FloatingPointLinksWithTheOffsetTableInTheData)
{
    std::string table_user = tree->file("table_user.s", offset_table_user);
    std::string source = tree->file("ratio.c", "double ratio = 1.5;\n"
                                               "float share = 0.25f;\n"
                                               "int scaled(int k) { return (int)(ratio * k * 100.0); }\n"
                                               "int part(int k) { return (int)(share * k); }\n"
                                               "int main(void) { return scaled(3) + part(8); }\n");
    std::string program = tree->path("ratio"), messages;
    ASSERT_EQ(runner_run_capture_errors(compiler_words({source, table_user}, program), &messages), 0)
        << messages;
    std::vector<unsigned char> image = file_bytes(program);
    aout_header h;
    aout_decode_header(image.data(), &h);
    uint32_t data = h.a_entry + h.a_text, bss = data + h.a_data;
    std::map<std::string, aout_symbol> symbols = symbols_by_name(program);
    for (const char *helper : {"___muldf3", "___floatsidf", "___fixdfsi", "___mulsf3"})
        EXPECT_TRUE(symbols.count(helper)) << helper;
    ASSERT_TRUE(symbols.count("__GLOBAL_OFFSET_TABLE_"));
    const aout_symbol &table = symbols["__GLOBAL_OFFSET_TABLE_"];
    EXPECT_EQ(table.type, 6) << "local data";
    EXPECT_GE(table.value, data);
    EXPECT_LT(table.value, bss);
    // The crt0 struct's data length covers the table: the start code copies it.
    EXPECT_EQ(get_u32_be(&image[AOUT_HEADER_SIZE + 4]), data);
    EXPECT_EQ(get_u32_be(&image[AOUT_HEADER_SIZE + 12]), (uint32_t)h.a_data);

    std::vector<aout_symbol> all;
    std::string error;
    ASSERT_EQ(aout_read_symbols(program.c_str(), &all, &error), 1) << error;
    for (const aout_symbol &s : all)
        EXPECT_TRUE(classified(s.type)) << s.name << " of type " << s.type;
}

// Data and bss aligned beyond 4 bytes link: each part starts right after the
// one before it, padded up to its boundary, and the crt0 struct tells the same
// layout as the header. In both link scripts and for a library, at text
// addresses that put the text's end on an 8-byte boundary and off it.
TEST_F(Built, DataAndBssAlignedBeyondFourBytesLink)
{
    const std::string aligned = "char before[20] = \"twenty bytes of data\";\n"
                                "int table[2] __attribute__((aligned(8))) = {1, 2};\n"
                                "char pool[16] __attribute__((aligned(8)));\n"
                                "long long wide __attribute__((aligned(16)));\n";
    // With floating point, and with an offset table between the data and the bss.
    const std::string table_user = tree->file("table_user.s", offset_table_user);
    const std::vector<std::string> sources[] = {
        {tree->file("aligned.c", aligned + "int main(void) { return table[1] + pool[3]; }\n")},
        {tree->file("floating.c", aligned + "double ratio = 1.5;\n"
                                            "int main(void) { return ratio * table[1]; }\n"),
         table_user},
    };
    struct Case {
        const char *script, *crt0, *address;
    } cases[] = {
        {"usercode.ld", "usercrt0_332.o", "130000"}, {"usercode.ld", "usercrt0_332.o", "130004"},
        {"romcode.ld", "usercrt0_332.o", "30000"},   {"romcode.ld", "usercrt0_332.o", "30004"},
        {"usercode.ld", "libcrt0_332.o", "140000"},  {"usercode.ld", "libcrt0_332.o", "140004"},
    };
    for (const std::vector<std::string> &source : sources) {
        for (const Case &c : cases) {
            std::string label = source[0] + " " + c.script + " " + c.crt0 + " at " + c.address;
            std::string program = tree->path("aligned"), messages;
            std::vector<std::string> words = compiler_words(source, program, c.address, c.crt0);
            for (std::string &word : words)
                if (word.rfind("-Wl,-T,", 0) == 0)
                    word = "-Wl,-T," + root_path("332lib/") + c.script;
            ASSERT_EQ(runner_run_capture_errors(words, &messages), 0) << label << messages;
            std::vector<unsigned char> image = file_bytes(program);
            aout_header h;
            aout_decode_header(image.data(), &h);
            bool in_place = std::string(c.script) == "romcode.ld";
            uint32_t data = h.a_entry + h.a_text, bss = data + h.a_data, end = bss + h.a_bss;
            const unsigned char *crt0 = &image[AOUT_HEADER_SIZE];
            EXPECT_EQ(get_u32_be(crt0 + 4), data) << label;
            EXPECT_EQ(get_u32_be(crt0 + 12), (uint32_t)h.a_data) << label;
            EXPECT_EQ(get_u32_be(crt0 + 20), (uint32_t)h.a_bss) << label;
            EXPECT_EQ(get_u32_be(crt0 + 24), in_place ? 0 : end) << label;
            EXPECT_EQ(h.a_text % 4 + h.a_data % 4 + h.a_bss % 4, 0) << label;

            std::map<std::string, aout_symbol> symbols = symbols_by_name(program);
            struct Placed {
                const char *name;
                uint32_t boundary, low, high;
            } placed[] = {
                {"_before", 1, data, bss},
                {"_table", 8, data, bss},
                {"_pool", 8, in_place ? data : bss, in_place ? bss : end},
                {"_wide", 16, in_place ? data : bss, in_place ? bss : end},
            };
            for (const Placed &p : placed) {
                uint32_t at = symbols[p.name].value;
                EXPECT_EQ(at % p.boundary, 0u) << label << " " << p.name;
                EXPECT_GE(at, p.low) << label << " " << p.name;
                EXPECT_LT(at, p.high) << label << " " << p.name;
            }
            const unsigned char *data_bytes = &image[AOUT_HEADER_SIZE + h.a_text];
            EXPECT_EQ(std::string((const char *)data_bytes + (symbols["_before"].value - data), 20),
                      "twenty bytes of data")
                << label;
            const unsigned char *table = data_bytes + (symbols["_table"].value - data);
            EXPECT_EQ(get_u32_be(table), 1u) << label;
            EXPECT_EQ(get_u32_be(table + 4), 2u) << label;
        }
    }
}

// With -nostdinc the compiler's own headers are still found, a C library's
// are not.
TEST_F(Built, TheCompilersOwnHeadersAreFoundAndNoCLibrarys)
{
    std::string own = tree->file("own.c", R"(#include <float.h>
#include <iso646.h>
#include <limits.h>
#include <stdalign.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdnoreturn.h>
_Static_assert(sizeof(int32_t) == 4 && sizeof(uint64_t) == 8 && INT16_MIN == -32768, "stdint");
_Static_assert(CHAR_BIT == 8 && INT_MAX == 2147483647 && LLONG_MAX > LONG_MAX, "limits");
_Static_assert(sizeof(size_t) == 4 && offsetof(struct { char c; int i; }, i) == 2, "stddef");
_Static_assert(DBL_MANT_DIG == 53 && true and not false && alignof(int) == 2, "the rest");
noreturn void stop(void);
int first(int count, ...)
{
    va_list list;
    va_start(list, count);
    int value = va_arg(list, int);
    va_end(list);
    return value;
}
)");
    std::string hosted = tree->file("hosted.c", "#include <stdio.h>\n");
    std::string object = tree->path("own.o"), messages;
    EXPECT_EQ(runner_run_capture_errors(compiler_words({"-c", own}, object), &messages), 0)
        << messages;
    EXPECT_NE(runner_run_capture_errors(compiler_words({"-c", hosted}, object), &messages), 0);
    EXPECT_NE(messages.find("stdio.h"), std::string::npos) << messages;
}

// kernel.h and defaults.h declare the C library's functions that gcc builds in
// as gcc does, so that it has nothing to warn of with every warning on.
TEST_F(Built, TheKernelsHeadersAgreeWithTheCompilersBuiltins)
{
    std::string source = tree->file("builtins.c", R"(#include "kernel.h"
#include "defaults.h"
int lengths(char *to, const char *from)
{
    memset(to, 0, 8);
    memcpy(to, from, 4);
    memmove(to + 1, to, 3);
    strcpy(to + 4, from);
    return (int)strlen(to) + memcmp(to, from, 4) + strcmp(to, from);
}
int main(void)
{
    char buffer[16];
    return lengths(buffer, "abcdefg");
}
)");
    std::vector<std::string> words = compiler_words({"-Wall", "-Wextra", source},
                                                    tree->path("builtins"));
    std::string messages;
    EXPECT_EQ(runner_run_capture_errors(words, &messages), 0);
    EXPECT_EQ(messages, "");
}

// Every struct and union is aligned to 2 and its size rounded to 2, and the
// stabs say so; packed ones, and those under #pragma pack(1), keep their own.
TEST_F(Built, StructsAndUnionsHaveTheClassicM68kLayoutInTheirStabs)
{
    std::string source = tree->file("layout.c", R"(struct a3 { char x[3]; } a3;
struct a1 { char x; } a1;
union u3 { char x[3]; } u3;
struct after { char c; struct a1 s; char d; } after;
struct bits { unsigned char low : 3; } bits;
struct __attribute__((packed)) packed { char c; short s; } packed;
#pragma pack(1)
struct pragma_packed { char x[3]; };
#pragma pack()
struct pragma_packed pragma_packed;
int main(void) { return 0; }
)");
    std::string program = tree->path("layout"), messages;
    ASSERT_EQ(runner_run_capture_errors(compiler_words({source}, program), &messages), 0)
        << messages;
    // The tag's stab, from the size on: "a3:T5=s4x:..." gives "s4x:...".
    std::map<std::string, std::string> layouts;
    for (const std::string &text : stab_texts(program)) {
        size_t colon = text.find(":T"), equals = text.find('=');
        if (colon != std::string::npos && equals != std::string::npos)
            layouts[text.substr(0, colon)] = text.substr(equals + 1);
    }
    struct Expected {
        const char *tag, *layout_start;
    } expected[] = {
        {"a3", "s4x:"},     {"a1", "s2x:"},   {"u3", "u4x:"},
        {"bits", "s2low:"}, {"packed", "s3c:"}, {"pragma_packed", "s3x:"},
    };
    for (const Expected &e : expected)
        EXPECT_EQ(layouts[e.tag].rfind(e.layout_start, 0), 0u) << e.tag << ": " << layouts[e.tag];
    // The member after a char starts at byte 2; the struct ends on a word.
    EXPECT_NE(layouts["after"].find(",16,16;d:"), std::string::npos) << layouts["after"];
    EXPECT_EQ(layouts["after"].rfind("s6c:", 0), 0u) << layouts["after"];
}

// A word or long access that cc1 still holds for one that may lie at an odd
// address when the code is written out fails the build, instead of halting on
// the board. No C source of ours leaves one for that last check (the plugin
// splits them into bytes first), so each case hands cc1 a function written in
// its own RTL that loads a word with a known alignment of a byte, after the
// insns given, and runs the compiler from the check on. A place at an even
// offset from the frame pointer is even whatever alignment cc1 gives it, and so
// is one through a register that the insns before it, straight on, set to an
// even value: gcc restores the registers of a frame beyond 32 KiB through
// "move.w #-32768,%a1" and "movem.l -12(%a1,%fp.l),...".
TEST_F(Built, AWordAccessThatMayLieAtAnOddAddressFailsTheBuild)
{
    const std::string a1_set_to = "(cinsn 10 (set (reg:SI %a1) (const_int ";
    const std::string below_frame = "(plus:SI (plus:SI (reg:SI %a1) (reg/f:SI %a6)) "
                                    "(const_int -12))";
    struct Case {
        std::string before, address;
        bool refused;
    } cases[] = {
        {"", "(const:SI (plus:SI (symbol_ref:SI (\"g\")) (const_int 1)))", true},
        {"", "(reg/f:SI %a0)", true},
        {"", "(plus:SI (reg/f:SI %a6) (const_int -5))", true},
        {"", "(plus:SI (reg/f:SI %a6) (const_int -6))", false},
        {"", "(reg/f:SI %sp)", false},
        {a1_set_to + "-32768)))", below_frame, false},
        {a1_set_to + "-32767)))", below_frame, true},
        {a1_set_to + "-32768)))", "(plus:SI (plus:SI (reg:SI %a1) (reg/f:SI %a6)) "
                                  "(const_int -11))", true},
        // Followed through the sets before: 4 + fp is even, -32768 + 1 is not.
        {a1_set_to + "4))) (cinsn 11 (set (reg:SI %a1) (plus:SI (reg:SI %a1) "
                     "(reg/f:SI %a6))))", "(reg:SI %a1)", false},
        {a1_set_to + "-32768))) (cinsn 11 (set (reg:SI %a1) (plus:SI (reg:SI %a1) "
                     "(const_int 1))))", below_frame, true},
        {a1_set_to + "-32768))) (cinsn 11 (set (reg:SI %a1) (reg:SI %d1)))", below_frame, true},
        // Set before a label, where other code may jump in with another value.
        {a1_set_to + "-32768))) (edge-to 3 (flags \"FALLTHRU\"))) (block 3 "
                     "(edge-from 2 (flags \"FALLTHRU\")) (clabel 12 3 \"\") "
                     "(cnote 13 [bb 3] NOTE_INSN_BASIC_BLOCK)", below_frame, true},
        // An index scaled by 2 is even; one not scaled may be odd.
        {"", "(plus:SI (mult:SI (reg:SI %d1) (const_int 2)) (reg/f:SI %a6))", false},
        {"", "(plus:SI (reg:SI %d1) (reg/f:SI %a6))", true},
    };
    for (const Case &c : cases) {
        std::string source = tree->file("odd_word.c", R"(
struct __attribute__((packed)) { char c; short h; } g;
int __RTL(startwith("cpu32_check")) f(void)
{
(function "f"
  (insn-chain
    (block 2
      (edge-from entry (flags "FALLTHRU"))
      (cnote 1 [bb 2] NOTE_INSN_BASIC_BLOCK)
      )" + c.before + R"(
      (cinsn 2 (set (reg:HI %d0) (mem/c:HI )" + c.address + R"( [0 S2 A8])))
      (cinsn 3 (use (reg/i:SI %d0)))
      (edge-to exit (flags "FALLTHRU"))))
  (crtl (return_rtx (reg/i:SI %d0))))
}
)");
        std::string object = tree->path("odd_word.o"), messages;
        int status = runner_run_capture_errors(compiler_words({"-c", source}, object), &messages);
        std::string label = c.before + " " + c.address + "\n" + messages;
        size_t error = messages.find("error: this code makes a word access at an address that "
                                     "may be odd, where the CPU32 takes an address error, and "
                                     "332gcc could not split it into bytes");
        EXPECT_EQ(status != 0, c.refused) << label;
        EXPECT_EQ(error != std::string::npos, c.refused) << label;
        EXPECT_EQ(file_exists(object.c_str()), !c.refused) << label;
    }
}

// A frame and saved registers beyond 32 KiB: gcc restores the registers from
// below the frame through a register holding -32768 or less, which is even.
TEST_F(Built, AFrameBeyond32KiBBuildsAtEveryLevel)
{
    std::string source = tree->file("big_frame.c", R"(
int __attribute__((noinline)) g(char *p) { return p[0]; }
int __attribute__((noinline)) f(int x)
{
    char buf[SIZE];
    buf[0] = 1;
    buf[1] = 2;
    return g(buf) * 10 + g(buf + 1) + x;
}
int main(void) { return f(0) != 12; }
)");
    std::string object = tree->path("big_frame.o");
    for (const char *level : {"-O0", "-O1", "-O2", "-Os", "-O3"})
        for (const char *size : {"-DSIZE=32768", "-DSIZE=70000"}) {
            std::string messages;
            EXPECT_EQ(runner_run_capture_errors(
                          compiler_words({"-c", level, size, source}, object), &messages),
                      0)
                << level << " " << size << "\n" << messages;
        }
}

TEST_F(Built, TheStartCodeLeavesNothingTheSymbolReaderCannotPlace)
{
    std::string source = tree->file("bare.c", "int main(void) { return 7; }\n");
    std::string program = tree->path("bare"), messages;
    ASSERT_EQ(runner_run_capture_errors(compiler_words({source}, program), &messages), 0) << messages;
    std::vector<aout_symbol> all;
    std::string error;
    ASSERT_EQ(aout_read_symbols(program.c_str(), &all, &error), 1) << error;
    for (const aout_symbol &s : all) {
        EXPECT_TRUE(classified(s.type)) << s.name << " of type " << s.type;
        EXPECT_EQ(s.name.find("___data"), std::string::npos) << "the link script's own: " << s.name;
    }
    std::map<std::string, aout_symbol> symbols = symbols_by_name(program);
    EXPECT_EQ(symbols["__start"].type, 5);
    EXPECT_EQ(symbols["___crt0_exit"].type, 5);
}

TEST_F(Built, ALibraryNamesOnlyItsOwnAndTheKernelsFunctions)
{
    std::string source = tree->file("mylib.c", "#include \"defaults.h\"\n"
                                               "int base = 40;\n"
                                               "int lib_add(int x) { return base + x; }\n"
                                               "int lib_say(const char *t) { return puts(t); }\n");
    std::string library = tree->path("mylib"), messages;
    ASSERT_EQ(runner_run_capture_errors(
                  compiler_words({source}, library, "140000", "libcrt0_332.o"), &messages),
              0)
        << messages;
    // Its start code, which sets up its data, opens it with the same struct.
    ASSERT_NO_FATAL_FAILURE(expect_crt0_struct(file_bytes(library), "library"));

    std::vector<aout_symbol> all;
    std::string error;
    ASSERT_EQ(aout_read_symbols(library.c_str(), &all, &error), 1) << error;
    std::vector<std::string> external;
    for (const aout_symbol &s : all)
        if ((s.type & 1) && !(s.type & 0xE0) && s.type != 3)
            external.push_back(s.name);
    std::sort(external.begin(), external.end());
    EXPECT_EQ(external, (std::vector<std::string>{"_base", "_lib_add", "_lib_say", "_memcmp",
                                                  "_memmove", "_puts"}));

    // A program against it: its own start, main and exit, the library's functions.
    std::string user = tree->file("user.c", "int lib_add(int x);\n"
                                            "int main(void) { return lib_add(2); }\n");
    std::string program = tree->path("user");
    std::vector<std::string> words = compiler_words({user}, program);
    for (std::string &word : words)
        if (word.rfind("-Wl,-R,", 0) == 0)
            word = "-Wl,-R," + library + ",-N";
    ASSERT_EQ(runner_run_capture_errors(words, &messages), 0) << messages;
    std::map<std::string, aout_symbol> symbols = symbols_by_name(program);
    EXPECT_EQ(symbols["_lib_add"].type, 3);
    EXPECT_EQ(symbols["_lib_add"].value, symbols_by_name(library)["_lib_add"].value);
    EXPECT_EQ(symbols["__start"].value, 0x130000u);
}

TEST(CrossGcc, CommandLineMapping)
{
    const cross_parts parts{"/p/332/cpu32.so", "/gcc/include", "/p/332/include"};
    cross_plan plan;
    std::string error;
    ASSERT_EQ(cross_parse({"-nostdinc", "-B/x/332", "-m68020", "-g", "-O", "-Wl,-R,k.aout,-N",
                           "-Wl,-Ttext,1f00", "a.c", "-o", "a", "-lgcc", "-ldefaults"},
                          parts, &plan, &error),
              1);
    EXPECT_TRUE(plan.link);
    EXPECT_EQ(plan.symbol_file, "k.aout");
    EXPECT_EQ(plan.output, "a");
    // Every compile runs with the plugin; the compiler's own headers stay with
    // -nostdinc, and behind them the stand-ins for the C library's.
    std::vector<std::string> front(plan.gcc_words.begin(), plan.gcc_words.begin() + 17);
    EXPECT_EQ(front, (std::vector<std::string>{
                         "-fplugin=/p/332/cpu32.so", "--param=store-merging-allow-unaligned=0",
                         "-nostdinc", "-isystem", "/gcc/include", "-idirafter", "/p/332/include",
                         "-mcpu=cpu32", "-gstabs", "-fno-ipa-icf", "-O", "-Wl,-N",
                         "-Wl,-Ttext,1f00", "a.c", "-Wl,--start-group", "-lgcc", "-ldefaults"}));
    EXPECT_EQ(plan.gcc_words[17], "-Wl,--end-group");
    EXPECT_NE(std::find(plan.gcc_words.begin(), plan.gcc_words.end(), "-fno-omit-frame-pointer"),
              plan.gcc_words.end());

    ASSERT_EQ(cross_parse({"-c", "a.c"}, parts, &plan, &error), 1);
    EXPECT_FALSE(plan.link);
    EXPECT_EQ(plan.output, "");
    EXPECT_EQ(plan.gcc_words[0], "-fplugin=/p/332/cpu32.so");
    EXPECT_EQ(std::find(plan.gcc_words.begin(), plan.gcc_words.end(), "-isystem"),
              plan.gcc_words.end());
    EXPECT_EQ(cross_parse({"-Wl,-R"}, parts, &plan, &error), 0);
    EXPECT_EQ(cross_parse({"a.c", "-o"}, parts, &plan, &error), 0);
}

TEST(CrossGcc, SymbolFileBecomesAbsoluteDefinitions)
{
    std::string text = cross_symbol_definitions({{"_add", 5, 0x1000},
                                                 {"_local", 4, 0x2000},
                                                 {"_abs", 3, 0x30},
                                                 {"_evil\n.set x,1", 5, 0x40},
                                                 {"nounderscore", 5, 0x50},
                                                 {"main:F1", 0x24, 0x60}});
    EXPECT_EQ(text, "\t.globl add\n\t.set add, 0x1000\n\t.globl abs\n\t.set abs, 0x30\n"
                    "\t.section .note.GNU-stack,\"\",@progbits\n");
}

TEST(SimKernel, MadeFromTheFunctionTableAndTheMap)
{
    std::vector<kernel_function> functions;
    std::string error;
    ASSERT_EQ(simkernel_parse_functions("001000 add int add(int a, int b)\n"
                                        "0010c0 strlen unsigned int strlen(const char *s)\n"
                                        "001100 strcpy char *strcpy(char *to, const char *from)\n"
                                        "001180 memset void *memset(void *to, int byte, unsigned int count)\n"
                                        "001340 kernel_call kernel routine: makes the calls\n",
                                        &functions, &error),
              1);
    EXPECT_EQ(simkernel_parse_functions("zz\n", &functions, &error), 0);
    TempTree tree;
    std::string path = tree.path("simkernel");
    std::vector<unsigned char> image = simkernel_image(functions, 0x400);
    tree.file("simkernel", std::string(image.begin(), image.end()));

    aout_header h;
    aout_decode_header(image.data(), &h);
    EXPECT_EQ(h.a_entry, 0x400u);
    uint32_t sum = 0;
    for (int i = 0; i + 4 <= h.a_text; i += 4)
        sum += get_u32_be(&image[AOUT_HEADER_SIZE + i]);
    EXPECT_EQ(sum, 0x12488421u);
    std::map<std::string, aout_symbol> symbols = symbols_by_name(path);
    EXPECT_EQ(symbols["_add"].value, 0x1000u);
    EXPECT_EQ(symbols["_kernel_call"].value, 0x1340u);
    std::vector<std::string> stabs = stab_texts(path);
    EXPECT_NE(std::find(stabs.begin(), stabs.end(), "add:F1"), stabs.end());
    EXPECT_NE(std::find(stabs.begin(), stabs.end(), "strcpy:F4=*2"), stabs.end());
    EXPECT_NE(std::find(stabs.begin(), stabs.end(), "strlen:F6"), stabs.end());

    // The header declares the table's signatures, as the stabs type the results.
    std::string header = simkernel_header(functions);
    EXPECT_NE(header.find("\nint add(int a, int b);\n"), std::string::npos);
    EXPECT_NE(header.find("\nunsigned int strlen(const char *s);\n"), std::string::npos);
    EXPECT_NE(header.find("\nchar *strcpy(char *to, const char *from);\n"), std::string::npos);
    EXPECT_NE(header.find("\nvoid *memset(void *to, int byte, unsigned int count);\n"),
              std::string::npos);
    EXPECT_EQ(header.find("kernel_call"), std::string::npos);

    unsigned code = 0, free_ram = 0;
    ASSERT_EQ(simkernel_map_addresses("block code ROM 000400 01fc00 kernel\n"
                                      "block unused EEPROM 025000 05b000 free\n"
                                      "block unused RAM 120000 060000 free\n",
                                      &code, &free_ram, &error),
              1);
    EXPECT_EQ(code, 0x400u);
    EXPECT_EQ(free_ram, 0x120000u);
    EXPECT_EQ(simkernel_info(free_ram).find("VEK_CODE_ADDR 0x120000\n") != std::string::npos, true);
    EXPECT_EQ(simkernel_map_addresses("region RAM 100000 080000\n", &code, &free_ram, &error), 0);
}
