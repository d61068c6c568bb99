// The kernel directory's objects hold only code the 68332's CPU32 runs, and the
// check that the build runs on them (toolchain/cpu32-check, by boardsim's table)
// finds every instruction and addressing mode of the 68020 that the CPU32 lacks.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "toolchain_fixture.h"

namespace {

struct check_result {
    int status;
    std::string output;
};

check_result cpu32_check(const std::vector<std::string> &files)
{
    std::vector<std::string> words{VEK_CPU32_CHECK, VEK_M68K_OBJDUMP};
    words.insert(words.end(), files.begin(), files.end());
    check_result result;
    result.status = runner_run_capture_output(words, &result.output);
    return result;
}

// The object of one line of 68020 assembler (with the 68881's and the 68851's
// instructions) and a nop, which keeps objdump from reading past the line's
// words; an instruction the assembler does not know is given as words.
// With cpu32 the object is marked as made for the CPU32.
std::string assembled(const TempTree &tree, const std::string &name, const std::string &line,
                      bool cpu32 = false)
{
    std::string source = tree.file(name + ".s", "\t" + line + "\n\tnop\n");
    std::string object = tree.path(name + ".o");
    std::vector<std::string> words{VEK_M68K_GCC, "-c", "-o", object, source};
    if (cpu32)
        words.insert(words.begin() + 1, "-mcpu=cpu32");
    else
        words.insert(words.begin() + 1, {"-mcpu=68020", "-Wa,-m68851"});
    std::string errors;
    EXPECT_EQ(runner_run_capture_errors(words, &errors), 0) << line << ": " << errors;
    return object;
}

TEST(Cpu32Check, FindsEveryInstructionTheCpu32Lacks)
{
    const char *const lacking[] = {
        "bftst %d0{1:2}", "bfextu %d0{1:2},%d1", "bfexts (%a0){3:4},%d1", "bfffo %d0{0:0},%d1",
        "bfchg %d0{1:2}", "bfclr (%a0){1:31}", "bfset %d0{1:2}", "bfins %d0,(%a0){3:4}",
        "casl %d0,%d1,(%a0)", "cas2l %d0:%d1,%d2:%d3,(%a0):(%a1)", "callm #0,(%a0)", "rtm %d0",
        "pack %d0,%d1,#0", "unpk %d0,%d1,#0",
        // The 68881's, the 68851's and another coprocessor's.
        "fmovel %d0,%fp0", "fsave (%a0)", "fbeq .", "pmove %tc,(%a0)", "ptestr #1,(%a0),#7",
        ".short 0xfa00",
        // Memory indirect: post- and pre-indexed, PC-relative, without a base.
        "movel ([4,%a0],%d0.l*4,8),%d1", "movel ([4,%a0,%d0.l],8),%d1", "movel ([%a0]),%d1",
        "movel ([16,%pc],%d0,4),%d1", "lea ([0x1000]),%a1",
        "movec %cacr,%d0", "movec %d0,%caar", "movec %msp,%a0", "movec %isp,%d1",
        // The later CPUs' control registers tc, urp, itt0 and pcr, and one of none.
        ".short 0x4e7a,0x0003", ".short 0x4e7b,0x0806", ".short 0x4e7a,0x0004",
        ".short 0x4e7a,0x0808", ".short 0x4e7a,0x00ff",
        // The later CPUs' move16, cinva and cpusha.
        ".short 0xf620,0x9000", ".short 0xf4d8", ".short 0xf4f8",
        // bkpt, with nothing to answer it, and bgnd, with background debugging
        // off; illegal; a line 1010 word, which objdump reads as a ColdFire mac.
        "bkpt #1", ".short 0x4afa", "illegal", ".short 0xa000",
    };
    TempTree tree;
    std::vector<std::pair<std::string, std::string>> objects; // the line, its object
    int index = 0;
    for (const char *line : lacking)
        objects.push_back({line, assembled(tree, "lacking" + std::to_string(index++), line)});
    // An object marked as made for the CPU32 that holds a bfffo all the same.
    const char *marked = ".short 0xedc0,0x0000";
    objects.push_back({marked, assembled(tree, "marked", marked, true)});
    for (const auto &[line, object] : objects) {
        check_result result = cpu32_check({object});
        EXPECT_EQ(result.status, 1) << line;
        // One line for the one instruction, naming the object and the address.
        EXPECT_EQ(result.output.rfind(object + ": 0: ", 0), 0u) << line << ": " << result.output;
        EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << line << ": "
                                                                          << result.output;
    }
}

TEST(Cpu32Check, PassesWhatTheCpu32Has)
{
    const char *const kept[] = {
        "chk2l (%a0),%d0", "cmp2w (%a0),%d1", "chkl %d1,%d0", "divull %d0,%d1:%d2",
        "divul.l %d0,%d1:%d2", "divsl.l %d0,%d1:%d2", "mulul %d0,%d1:%d2", "mulsl %d0,%d1",
        "extbl %d0", "linkl %fp,#-100000", "rtd #4", "movec %vbr,%d0", "movec %sfc,%d0",
        "movec %d0,%dfc", "movec %usp,%a0", "movesl %d0,(%a0)", "trapeq", "trapnew #1",
        "trapgtl #2", "trapv", "rtr", "bral .", "bsrl .", "pea (%a0)", "trap #15", "rte",
        "stop #0x2000",
        // Indexed modes, scaled and of the full format, without indirection.
        "movel (4,%a0,%d0.l*4),%d1", "movel (0x12345,%a0,%d0.l),%d1", "movel (0x12345,%d0.l),%d1",
        "movel (0x12345,%pc,%d0.l*2),%d1", "lea (%pc,%d0.w*4),%a0",
        // The CPU32's own tblsw, tbluw and lpstop.
        ".short 0xf810,0x0940", ".short 0xf800,0x2041", ".short 0xf800,0x01c0,0x2000",
        // Words objdump leaves bare are data but for an F-line one.
        ".short 0x003a", ".short 0x4afb",
    };
    TempTree tree;
    std::vector<std::string> objects;
    int index = 0;
    for (const char *line : kept) {
        objects.push_back(assembled(tree, "kept" + std::to_string(index++), line));
        check_result result = cpu32_check({objects.back()});
        EXPECT_EQ(result.status, 0) << line;
        EXPECT_EQ(result.output, "") << line;
    }
    // Among others, in an archive, the one that is not the CPU32's is named by
    // its member.
    std::string archive = tree.path("mixed.a"), errors;
    objects.push_back(assembled(tree, "odd", "bfffo %d0{0:0},%d1"));
    std::vector<std::string> words{VEK_M68K_AR, "rc", archive};
    words.insert(words.end(), objects.begin(), objects.end());
    ASSERT_EQ(runner_run_capture_errors(words, &errors), 0) << errors;
    check_result result = cpu32_check({archive});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, archive + "(odd.o): 0: bfffo %d0,0,0,%d1\n");
}

TEST(KernelDirectory, HoldsOnlyCpu32Code)
{
    for (const char *file : {"libgcc.a", "libdefaults.a", "libtpu.a", "usercrt0_332.o",
                             "libcrt0_332.o"}) {
        check_result result = cpu32_check({root_path("332lib/") + file});
        EXPECT_EQ(result.status, 0) << file;
        EXPECT_EQ(result.output, "") << file;
    }
}

// The board has no Linux: nothing in its libgcc makes Linux's system call, and
// a program that needs Linux's __sync_ routines does not link.
TEST(KernelDirectory, NothingInLibgccCallsLinux)
{
    std::string listing;
    ASSERT_EQ(runner_run_capture_output({VEK_M68K_OBJDUMP, "-d", root_path("332lib/libgcc.a")},
                                        &listing),
              0);
    EXPECT_NE(listing.find("__udivmoddi4"), std::string::npos) << "the listing is libgcc's";
    EXPECT_EQ(listing.find("\ttrap #0\n"), std::string::npos);

    TempTree tree;
    std::string source = tree.file("count.c", "int hits;\n"
                                              "int main(void) { return __sync_fetch_and_add(&hits, 1); }\n");
    std::string errors;
    EXPECT_NE(runner_run_capture_errors(compiler_words({source}, tree.path("count")), &errors), 0);
    EXPECT_NE(errors.find("__sync_fetch_and_add_4"), std::string::npos) << errors;
}

} // namespace
