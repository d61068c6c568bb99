/*
 * Runs vekc through run_program in a temporary tree whose bin directory holds a symbolic link to
 * the installed vekc and two shell scripts named 332gcc and sumfix, each of which writes the words
 * it was given to a .args file beside itself. Each table case compares those recorded words, after
 * $B, $K and $R are replaced by the tree's paths, with the expected compiler and sumfix command
 * lines, and also checks the exit status and a part of the error output. The fixture's SetUp
 * builds the tree before each test, and recorded() deletes each .args file it reads so that cases
 * never see an earlier run. The end-to-end tests run the installed vekc with the real toolchain on
 * the simkernel kernel and look inside the a.out image it leaves.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "aout_format.h"
#include "byteorder.h"
#include "paths.h"
#include "program_run.h"
#include "vekpath.h"

namespace {

// Stand-ins that record their words, one a line; the compiler also leaves the
// file named after "-o". GCC_STATUS and SUMFIX_STATUS choose their status.
const char *const recording_compiler = R"(#!/bin/sh
printf '%s\n' "$0" "$@" > "$(dirname "$0")/332gcc.args"
previous=""
for word in "$@"; do
    [ "$previous" = "-o" ] && : > "$word"
    previous="$word"
done
exit "${GCC_STATUS:-0}"
)";
// Unlike the compiler script, this one records only "$@" and not "$0", so expected sumfix lines
// begin with the output name, while compiler lines begin with "$B/332gcc".
const char *const recording_stamper = R"(#!/bin/sh
printf '%s\n' "$@" > "$(dirname "$0")/sumfix.args"
exit "${SUMFIX_STATUS:-0}"
)";

using words = std::vector<std::string>;

// Each TEST_F gets a fresh fixture and so a fresh TempTree; the work directory is where vekc runs.
struct Vekc : testing::Test {
    TempTree tree;
    std::string bin, kernels, work;

    void SetUp() override
    {
        bin = tree.dir("bin");
        kernels = tree.dir("332lib");
        work = tree.dir("work");
        // vekc is reached through this link, and the expected command lines name $B/332gcc and
        // "executables directory: $B", so the tools are sought beside the link rather than beside
        // the installed program.
        ASSERT_EQ(symlink(installed("vekc").c_str(), (bin + "/vekc").c_str()), 0);
        for (auto [name, text] : {std::pair{"332gcc", recording_compiler},
                                  std::pair{"sumfix", recording_stamper}}) {
            tree.file(std::string("bin/") + name, text);
            // Without the execute bits the scripts written just above could not be run as
            // programs.
            chmod((bin + "/" + name).c_str(), 0755);
        }
        // VEK_KERNEL k1 makes k1 the kernel of every case that gives no KERNEL= setting.
        tree.file("vek.cfg", "VEK_ARCH 332\nVEK_KERNEL k1\n");
        // k3 gets no .info file, so "KERNEL=k3" reaches the "VEK_CODE_ADDR not defined" error.
        for (const char *kernel : {"k1", "k2", "k3"})
            tree.file(std::string("332lib/") + kernel, "kernel");
        // 0x20000 reaches the linker as "-Wl,-Ttext,20000", and k2's 0x30000 as
        // "-Wl,-Ttext,30000".
        tree.file("332lib/k1.info", "VEK_CODE_ADDR 0x20000\n");
        tree.file("332lib/k2.info", "VEK_CODE_ADDR 0x30000\n");
        // This is what LIB=mylib finds, which is why that case expects "-I$R/libdir" and
        // "$R/libdir/mylib".
        tree.file("libdir/mylib", "library");
    }
    void TearDown() override
    {
        // Environment variables outlive the test, so a status set by one test would otherwise make
        // the scripts fail in the next.
        unsetenv("GCC_STATUS");
        unsetenv("SUMFIX_STATUS");
    }

    // $B, $K and $R stand for the program directory, the kernel directory and the root.
    std::string expand(std::string text) const
    {
        // Each mark is two characters long, hence the 2 in replace; for example "-I$K" becomes
        // "-I" followed by the kernel directory.
        for (auto [mark, value] : {std::pair{"$B", bin}, {"$K", kernels}, {"$R", tree.root}})
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, 2, value);
        return text;
    }
    words expand(const words &list) const
    {
        words result;
        for (const std::string &w : list)
            result.push_back(expand(w));
        return result;
    }
    // Gives nullopt when the named script never ran during the last run_program, and otherwise its
    // words, one per line.
    std::optional<words> recorded(const std::string &name)
    {
        std::string path = bin + "/" + name + ".args";
        if (!file_exists(path.c_str()))
            return std::nullopt;
        std::istringstream lines(file_text(path));
        words result;
        for (std::string line; std::getline(lines, line);)
            result.push_back(line);
        // Deleting the file makes the next case start with no record, so a tool that does not run
        // is seen as not having run.
        remove(path.c_str());
        return result;
    }
};

// These words begin every expected compiler line, both when compiling with -c and when linking.
const words compile_prefix{"$B/332gcc", "-nostdinc", "-nostdlib", "-B$B/332", "-I$K",
                           "-m68020", "-mnobitfield", "-freg-struct-return", "-g", "-O"};

// For example, linking("k1", "20000", {"prog.c", "-o", "prog"}) gives the prefix, then -L$K,
// -Wl,-R,$K/k1,-N, -Wl,-Ttext,20000, the linker script and usercrt0_332.o, then prog.c -o prog,
// then the three libraries.
words linking(const std::string &kernel, const std::string &address, const words &tail)
{
    words all = compile_prefix;
    for (const std::string &w : words{"-L$K", "-Wl,-R,$K/" + kernel + ",-N", "-Wl,-Ttext," + address,
                                      "-Wl,-T,$K/usercode.ld", "$K/usercrt0_332.o"})
        all.push_back(w);
    all.insert(all.end(), tail.begin(), tail.end());
    for (const char *w : {"-lgcc", "-ldefaults", "-ltpu"})
        all.push_back(w);
    return all;
}

words compiling(const words &tail)
{
    words all = compile_prefix;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

} // namespace

TEST_F(Vekc, CommandLinesToTheCompilerAndTheStamper)
{
    // "#b.c" begins after 198 characters, and the case expects only a.c to reach the compiler, so
    // nothing from that point of the line onward is taken.
    std::string long_line = "a.c" + std::string(195, ' ') + "#b.c c.c\n";
    struct Case {
        const char *label;
        words args;
        std::vector<std::pair<std::string, std::string>> files; // in the work directory
        int status;
        // nullopt means that the tool must not run at all for the case.
        std::optional<words> compiler, stamper;
        // An empty string always matches, because find("") returns 0.
        std::string err; // a part of the error output
    } cases[] = {
        {"one source links", {"prog.c"}, {}, 0, linking("k1", "20000", {"prog.c", "-o", "prog"}),
         words{"prog", "$K/k1"}, "Input file: prog.c, output file: prog (kernel= k1, addr 0x20000)\n"},
        {"compile only", {"-c", "prog.c"}, {}, 0, compiling({"-c", "prog.c"}), std::nullopt, ""},
        {"a source list names the output", {"app.lis"}, {{"app.lis", "main.c util.c\n"}}, 0,
         linking("k1", "20000", {"main.c", "util.c", "-o", "app"}), words{"app", "$K/k1"},
         "Input files: main.c util.c, output file: app "},
        {"a list's comments and long lines", {"long.lis"},
         {{"long.lis", "# note.c\n; other.c\n" + long_line}}, 0,
         linking("k1", "20000", {"a.c", "-o", "long"}), words{"long", "$K/k1"}, ""},
        {"a kernel setting selects the kernel", {"KERNEL=k2", "prog.c"}, {}, 0,
         linking("k2", "30000", {"prog.c", "-o", "prog"}), words{"prog", "$K/k2"}, ""},
        {"a word beginning with a setting name is a setting", {"LIBRARY.c", "x.c"}, {}, 0,
         linking("k1", "20000", {"x.c", "-o", "x"}), words{"x", "$K/k1"}, ""},
        {"an output name given", {"x.c", "-o", "out"}, {}, 0,
         linking("k1", "20000", {"x.c", "-o", "out"}), words{"out", "$K/k1"}, ""},
        {"a library", {"LIB=mylib", "LSB_FIRST", "x.c"}, {}, 0,
         words{"$B/332gcc", "-nostdinc", "-nostdlib", "-B$B/332", "-I$R/libdir", "-I$K",
               "-m68020", "-mnobitfield", "-freg-struct-return", "-g", "-O", "-L$R/libdir",
               "-L$K", "-Wl,-R,$R/libdir/mylib,-N", "-Wl,-Ttext,20000", "-Wl,-T,$K/usercode.ld",
               "$K/usercrt0_332.o", "x.c", "-o", "x", "-lgcc", "-ldefaults", "-ltpu"},
         words{"-lsb", "x", "$R/libdir/mylib", "$K/k1"},
         "(kernel= k1, lib= mylib, addr 0x20000)\n"},
        {"a library named bare in the current directory", {"LIB=here.lib", "x.c"},
         {{"here.lib", "library"}}, 0,
         words{"$B/332gcc", "-nostdinc", "-nostdlib", "-B$B/332", "-I.", "-I$K", "-m68020",
               "-mnobitfield", "-freg-struct-return", "-g", "-O", "-L.", "-L$K",
               "-Wl,-R,here.lib,-N", "-Wl,-Ttext,20000", "-Wl,-T,$K/usercode.ld",
               "$K/usercrt0_332.o", "x.c", "-o", "x", "-lgcc", "-ldefaults", "-ltpu"},
         words{"x", "here.lib", "$K/k1"}, "(kernel= k1, lib= here.lib, addr 0x20000)\n"},
        {"two outputs", {"-o", "a", "-o", "b", "x.c"}, {}, 255, std::nullopt, std::nullopt,
         "Error: two `-o' arguments specified\n"},
        {"an output with a source suffix", {"y.c", "-o", "x.c"}, {}, 255, std::nullopt,
         std::nullopt, "would be a source file"},
        {"a list that names itself", {"self.lis"}, {{"self.lis", "self.lis\n"}}, 255,
         std::nullopt, std::nullopt, "Error: more than 20 levels of .lis files.\n"},
        {"a list that cannot be read", {"gone.lis"}, {}, 255, std::nullopt, std::nullopt,
         "Error: couldn't open file gone.lis for input\n"},
        {"no inputs", {"-O2"}, {}, 1, std::nullopt, std::nullopt,
         "No input files specified, exiting\n"},
        {"no code address", {"KERNEL=k3", "x.c"}, {}, 255, std::nullopt, std::nullopt,
         "Error: VEK_CODE_ADDR not defined\n"},
        {"a code address that is no number", {"CODE_ADDR=zzz", "x.c"}, {}, 255, std::nullopt,
         std::nullopt, "Error: VEK_CODE_ADDR zzz is not a number\n"},
        {"a code address with more after it", {"VEK_CODE_ADDR=0x1000g", "x.c"}, {}, 255,
         std::nullopt, std::nullopt, "Error: VEK_CODE_ADDR 0x1000g is not a number\n"},
        {"compiling needs no code address", {"CODE_ADDR=zzz", "-c", "x.c"}, {}, 0,
         compiling({"-c", "x.c"}), std::nullopt, ""},
        {"no such kernel", {"KERNEL=k9", "x.c"}, {}, 255, std::nullopt, std::nullopt,
         "ERROR: Can't find kernel k9 under $R\n"},
        {"no such library", {"LIB=nope", "x.c"}, {}, 255, std::nullopt, std::nullopt,
         "ERROR: Can't find library nope under $R\n"},
        {"no such library when compiling only", {"-c", "LIB=nope", "x.c"}, {}, 255,
         std::nullopt, std::nullopt, "ERROR: Can't find library nope under $R\n"},
        {"the paths", {"SHOW_PATHS", "x.c"}, {}, 0, std::nullopt, std::nullopt,
         "   executables directory: $B\n           root vek path: $R\n"
         "         kernel nickname: k1\n    full kernel nickname: $K/k1\n"
         "        full kernel name: $K/k1\n             kernel path: $K\n"
         "target architecture name: 332\n"},
    };
    // All cases share one tree, so files written for one case are still in the work directory for
    // the following cases.
    for (const Case &c : cases) {
        for (const auto &[name, text] : c.files)
            tree.file("work/" + name, text);
        words command{bin + "/vekc"};
        command.insert(command.end(), c.args.begin(), c.args.end());
        program_result r = run_program(command, work);
        EXPECT_EQ(r.status, c.status) << c.label << "\n" << r.err;
        // Both records are read and deleted in every case, including those that expect no tool to
        // run.
        std::optional<words> compiler = recorded("332gcc"), stamper = recorded("sumfix");
        EXPECT_EQ(compiler.has_value(), c.compiler.has_value()) << c.label;
        if (compiler && c.compiler) {
            EXPECT_EQ(*compiler, expand(*c.compiler)) << c.label;
        }
        EXPECT_EQ(stamper.has_value(), c.stamper.has_value()) << c.label;
        if (stamper && c.stamper) {
            EXPECT_EQ(*stamper, expand(*c.stamper)) << c.label;
        }
        EXPECT_NE(r.err.find(expand(c.err)), std::string::npos) << c.label << "\n" << r.err;
        // The version banner is only checked when the compiler ran and the run succeeded.
        if (c.status == 0 && compiler) {
            EXPECT_NE(r.out.find("vekc version 1.5b5\n"), std::string::npos) << c.label;
        }
        // "Done" must appear exactly when the run succeeds and sumfix was expected to run, so the
        // case that only compiles prints no "Done".
        bool done = r.out.find("Done\n") != std::string::npos;
        EXPECT_EQ(done, c.status == 0 && c.stamper.has_value()) << c.label;
    }
}

TEST_F(Vekc, FailingStepsStopTheBuild)
{
    // The compiler script exits with GCC_STATUS, so this makes the compile step fail.
    setenv("GCC_STATUS", "1", 1);
    program_result r = run_program({bin + "/vekc", "x.c"}, work);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Errors encountered, aborting\n"), std::string::npos) << r.err;
    // After a failing compiler, sumfix must not be started at all.
    EXPECT_FALSE(recorded("sumfix"));

    setenv("GCC_STATUS", "0", 1);
    // This time the compiler succeeds and the stamping step fails, so vekc must stop before it
    // prints "Done".
    setenv("SUMFIX_STATUS", "1", 1);
    r = run_program({bin + "/vekc", "x.c"}, work);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Errors running sumfix, aborting\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Done"), std::string::npos);

    // The old output is removed before the compiler runs: one that leaves none fails.
    tree.file("work/x", "old");
    // The replacement compiler exits 0 but writes no output file, so the "x" written above is the
    // only thing that could satisfy a check that the output exists.
    tree.file("bin/332gcc", "#!/bin/sh\nexit 0\n");
    r = run_program({bin + "/vekc", "x.c"}, work);
    EXPECT_EQ(r.status, 255);
    EXPECT_FALSE(file_exists((work + "/x").c_str()));
}

// A source list that is no regular file is refused by name at once: a FIFO that
// nobody writes to holds nothing up, named on the command line or in a list.
TEST_F(Vekc, AListThatIsNoRegularFileIsRefused)
{
    // A FIFO with no writer would block a reader that opens it, so the expected immediate refusal
    // shows that vekc checks the file type before it reads.
    ASSERT_EQ(mkfifo((work + "/pipe.lis").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((work + "/dir.lis").c_str(), 0700), 0);
    tree.file("work/outer.lis", "a.c pipe.lis\n");
    struct Case {
        const char *word, *refused;
    } cases[] = {{"pipe.lis", "pipe.lis"}, {"dir.lis", "dir.lis"}, {"outer.lis", "pipe.lis"}};
    for (const Case &c : cases) {
        program_result r = run_program({bin + "/vekc", c.word}, work);
        EXPECT_EQ(r.status, 255) << c.word;
        EXPECT_EQ(r.err, std::string("Error: ") + c.refused + " is not a regular file\n") << c.word;
        EXPECT_FALSE(recorded("332gcc")) << c.word;
    }
}

// These cases show which word names the output: a .lis word wins over a .c word, the first of two
// .lis words wins, a directory part is kept, settings such as KERNEL=k1 and LIB.c and the word
// after -o are skipped, a .o word names nothing, and no source word at all gives "".
TEST(LinkedFileName, OneRuleForVekcAndLoad)
{
    struct Case {
        words words_given;
        std::string name;
    } cases[] = {
        {{"prog.c"}, "prog"},
        {{"a.c", "b.lis"}, "b"},
        {{"dir/a.lis", "c.lis"}, "dir/a"},
        {{"KERNEL=k1", "LIB.c", "main.s", "x.o"}, "main"},
        {{"-o", "out.c", "z.S"}, "z"},
        {{"-O2", "notes"}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cfg_linked_file_name(c.words_given), c.name);
}

// Builds with the real compiler and sumfix, then checks the stamp that sumfix put into the program
// image.
TEST(VekcEndToEnd, BuildsAStampedProgramWithTheRealToolchain)
{
    TempTree tree;
    tree.file("hello.c", "#include \"kernel.h\"\nint main(void) { return print(\"hi\\n\"); }\n");
    program_result r = run_program({installed("vekc"), "KERNEL=simkernel", "hello.c"}, tree.root);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string image = file_text(tree.path("hello"));
    ASSERT_GT(image.size(), 64u);
    const unsigned char *bytes = (const unsigned char *)image.data();
    const unsigned char *text = bytes + AOUT_HEADER_SIZE;
    aout_header header;
    aout_decode_header(bytes, &header);
    // Adds the 32-bit big-endian words of the text and the data that follows it, starting right
    // after the header; a_text and a_data are multiples of 4, so no word is left half read.
    uint32_t sum = 0;
    for (int32_t i = 0; i + 4 <= header.a_text + header.a_data; i += 4)
        sum += get_u32_be(text + i);
    EXPECT_EQ(sum, 0x12488421u);
    // The word at CRT0_DEPENDENCY_WORD holds an address; subtracting a_entry, the address where
    // the text starts, turns it into an offset into the text.
    uint32_t field = get_u32_be(text + CRT0_DEPENDENCY_WORD) - header.a_entry;
    const char *entries = (const char *)text + field + 2;
    EXPECT_EQ(std::string(entries), "hello");
    // "hello" and its terminator take 6 bytes, and the kernel's name is expected 4 bytes after
    // them.
    EXPECT_EQ(std::string(entries + 6 + 4), "simkernel");
    // Besides the a.out, the linked ELF is also expected to be left next to it.
    EXPECT_TRUE(file_exists(tree.path("hello.elf").c_str())) << "the linked ELF, for binutils";
}

// A build piped with both of its outputs reads in the order vekc, the compiler
// and sumfix wrote them.
TEST(VekcEndToEnd, BothOutputsKeepTheirOrderInOnePipe)
{
    TempTree tree;
    tree.file("hello.c", "int main(void) { return 0; }\n");
    // The extra true asks run_program for both outputs in one pipe, which is why only r.out is
    // read below.
    program_result r =
        run_program({installed("vekc"), "KERNEL=simkernel", "hello.c"}, tree.root, true);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> starts;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        starts.push_back(line.substr(0, line.find_first_of(" :")));
    EXPECT_EQ(starts, (words{"Read", "vekc", "Input", "sumfix", "Adding", "hello", "Done"}))
        << r.out;
}

// gcc -O2 folds identical functions into one and writes stabs for that one
// alone; a program built with vekc -O2 keeps the stabs, and so the types at the
// prompt, of both.
TEST(VekcEndToEnd, AnO2ProgramKeepsTheStabsOfIdenticalFunctions)
{
    TempTree tree;
    tree.file("twins.c", "signed char first(int x) { return x; }\n"
                         "signed char second(int x) { return x; }\n"
                         "int main(void) { return first(1) + second(2); }\n");
    program_result r = run_program({installed("vekc"), "KERNEL=simkernel", "twins.c", "-O2"},
                                   tree.root);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<aout_symbol> symbols;
    std::string error;
    // The test reads the a.out's symbol table, where the stabs appear as symbols along with the
    // ordinary ones.
    ASSERT_EQ(aout_read_symbols(tree.path("twins").c_str(), &symbols, &error), 1) << error;
    std::vector<std::string> functions;
    for (const aout_symbol &s : symbols)
        if (s.type == 0x24) // N_FUN
            functions.push_back(s.name.substr(0, s.name.find(':')));
    for (const char *name : {"first", "second", "main"})
        EXPECT_NE(std::find(functions.begin(), functions.end(), name), functions.end()) << name;
}
