// The CPU32's instruction set as the processor checks code against it: the length
// of each kind of instruction and operand, and what the CPU32 takes an exception
// on. The words are the cross assembler's, or written out where it refuses them.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cpu32.h"

namespace {

// Packs whitespace-separated hex words big-endian, two bytes per word. For example, "4E71 0001"
// gives 4E 71 00 01. Only the low 16 bits of each token are kept, and std::stoul throws on a token
// that is not hex.
std::vector<unsigned char> bytes_of(const std::string &words)
{
    std::vector<unsigned char> bytes;
    std::istringstream in(words);
    for (std::string word; in >> word;) {
        unsigned value = (unsigned)std::stoul(word, nullptr, 16);
        bytes.push_back((unsigned char)(value >> 8));
        bytes.push_back((unsigned char)value);
    }
    return bytes;
}

// cpu32_check's result: its reason string, with "" when it raises no exception, and the length it
// wrote.
struct checked {
    std::string reason;
    uint32_t length;
};

checked check(const std::string &words)
{
    std::vector<unsigned char> code = bytes_of(words);
    // length starts at 99 so that a call which never writes it fails every case, since each case
    // expects either a real byte count or 0.
    checked result{"", 99};
    result.reason = cpu32_check(code.data(), (uint32_t)code.size(), &result.length);
    return result;
}

// words are hex as bytes_of reads them. what is only printed on failure. reason is the exact
// string cpu32_check must return.
struct instruction_case {
    const char *words;
    const char *what;
    uint32_t length; // 0: it cannot be measured from these words
    const char *reason;
};

// The cases fall into three groups. Accepted instructions carry their byte length and an empty
// reason. Rejected ones name the exception and have length 0. Instructions with an empty reason
// and length 0 are either left unmeasured (the F800 forms) or cut short, with an extension word
// past the end of the supplied code. For instance, "0C68 0001 0002" measures 6 bytes: the opcode,
// the immediate word, then the displacement word of the address. In "2030", the index word is
// missing, so there is neither a length nor an exception.
TEST(Cpu32, InstructionsAreMeasuredByTheirOperands)
{
    const instruction_case cases[] = {
        {"4E71", "nop", 2, ""},
        {"0001 0001", "ori.b #1,d1: a byte immediate takes a word", 4, ""},
        {"0041 0101", "ori.w #0x101,d1", 4, ""},
        {"0681 0001 0001", "addi.l #0x10001,d1", 6, ""},
        {"0C90 0000 000A", "cmpi.l #10,(a0)", 6, ""},
        {"0C68 0001 0002", "cmpi.w #1,2(a0): immediate, then the address's word", 6, ""},
        {"0C3B 0001 0000", "cmpi.b #1,(pc,d0.w)", 6, ""},
        {"0839 0001 0012 0D14", "btst #1,abs.l", 8, ""},
        {"0838 0001 1000", "btst #1,abs.w", 6, ""},
        {"013C 0005", "btst d0,#5", 4, ""},
        {"4A7C 0000", "tst.w #0", 4, ""},
        {"4ABC 0000 0001", "tst.l #1", 6, ""},
        {"4A88", "tst.l a0", 2, ""},
        {"3008", "move.w a0,d0", 2, ""},
        {"5248", "addq.w #1,a0", 2, ""},
        {"4C3C 1000 0000 0003", "mulu.l #3,d1", 8, ""},
        {"4C10 1C02", "muls.l (a0),d2:d1", 4, ""},
        {"4C70 1C02 0A04", "divs.l (4,a0,d0.l*2),d2:d1", 6, ""},
        {"4C7C 1001 0000 0003", "divu.l #3,d1", 8, ""},
        {"23A8 0008 0D20 1000", "move.l 8(a0),(0x1000,a1,d0.l*4): source, then destination", 8, ""},
        {"2171 0D20 1000 0008", "move.l (0x1000,a1,d0.l*4),8(a0)", 8, ""},
        {"23F0 0DB0 0012 0D14 0012 0D18", "move.l (bd.l,za0,d0.l*4),abs.l", 12, ""},
        {"2231 0330 0001 2340", "move.l (bd.l,a1,d0.w*2),d1", 8, ""},
        {"2231 0170 0001 2344", "move.l (bd.l,a1,zd0),d1", 8, ""},
        {"2030 0110", "move.l (a0,d0.w): the full format, no displacement", 4, ""},
        {"43FB 0920 0100", "lea (bd.w,pc,d0.l),a1", 6, ""},
        {"323B 0600", "move.w (pc,d0.w*8),d1", 4, ""},
        {"6010", "bra.s", 2, ""},
        {"6000 0010", "bra.w", 4, ""},
        {"60FF 0000 0010", "bra.l", 6, ""},
        {"61FF FFFF FFFE", "bsr.l", 6, ""},
        {"51C8 FFFE", "dbf", 4, ""},
        {"51FC", "trapf", 2, ""},
        {"51FA 0001", "trapf.w #1", 4, ""},
        {"51FB 0001 0000", "trapf.l #0x10000", 6, ""},
        {"480E FFFF FFF8", "link.l a6,#-8", 6, ""},
        {"4E56 FFF8", "link.w a6,#-8", 4, ""},
        {"4E74 0008", "rtd #8", 4, ""},
        {"4E72 2000", "stop #0x2000", 4, ""},
        {"48E7 E000", "movem.l d0-d2,-(sp)", 4, ""},
        {"4CDF 0007", "movem.l (sp)+,d0-d2", 4, ""},
        {"4CA8 0202 0008", "movem.w 8(a0),d1/a1", 6, ""},
        {"0188 0000", "movep.w d0,0(a0)", 4, ""},
        {"0E10 0800", "moves.b d0,(a0)", 4, ""},
        {"04FA 0800 0004", "chk2.l 4(pc),d0", 6, ""},
        {"02FB 8000 0000", "cmp2.w (pc,d0.w),a0", 6, ""},
        {"49C1", "extb.l d1", 2, ""},
        {"4181", "chk.w d1,d0", 2, ""},
        {"4101", "chk.l d1,d0", 2, ""},
        {"413C 0000 0010", "chk.l #16,d0", 6, ""},
        {"4128 0004", "chk.l 4(a0),d0", 4, ""},
        {"4E7A 0000", "movec sfc,d0", 4, ""},
        {"4E7A 0001", "movec dfc,d0", 4, ""},
        {"4E7A 0800", "movec usp,d0", 4, ""},
        {"4E7B 0801", "movec d0,vbr", 4, ""},
        {"42C0", "move.w ccr,d0", 2, ""},
        {"E3D0", "lsl.w (a0)", 2, ""},
        {"E699", "ror.l #3,d1", 2, ""},
        {"C389", "exg d1,a1", 2, ""},
        {"B348", "cmpm.w (a0)+,(a1)+", 2, ""},
        {"9148", "subx.w -(a0),-(a0)", 2, ""},

        {"1008", "move.b a0,d0: no byte of an address register", 0, "illegal instruction"},
        {"5208", "addq.b #1,a0", 0, "illegal instruction"},
        {"203D", "move.l with mode 7, register 5", 0, "illegal instruction"},
        {"0CBC 0000 0001", "cmpi.l #1,#...", 0, "illegal instruction"},
        {"4AFC", "illegal", 0, "illegal instruction"},
        {"4AFA", "bgnd", 0, "illegal instruction"},
        {"4848", "bkpt #0", 0, "illegal instruction"},
        {"4E7A 0002", "movec cacr,d0", 0, "illegal instruction"},
        {"4E7B 0804", "movec d0,isp", 0, "illegal instruction"},
        {"E8C0 0008", "bftst d0{0:8}", 0, "illegal instruction"},
        {"EFD0 1008", "bfins d1,(a0){0:8}", 0, "illegal instruction"},
        {"0ED0 0040", "cas.l d0,d1,(a0)", 0, "illegal instruction"},
        {"0CFC 8080 90C1", "cas2.w", 0, "illegal instruction"},
        {"06D0 0000", "callm #0,(a0)", 0, "illegal instruction"},
        {"06C0", "rtm d0", 0, "illegal instruction"},
        {"8340 0000", "pack d0,d1,#0", 0, "illegal instruction"},
        {"8388 0000", "unpk -(a0),-(a1),#0", 0, "illegal instruction"},
        {"2030 0100", "a base displacement of the reserved size", 0, "illegal instruction"},
        {"2030 0118", "bit 3 of the full format", 0, "illegal instruction"},
        {"21A8 0004 0151", "move.l 4(a0),([a0]): the destination's", 0, "illegal instruction"},
        {"A000", "line A", 0, "line 1010 emulator"},
        {"F200 6000", "fmove.l fp0,d0", 0, "line 1111 emulator"},
        {"F000 0000", "the coprocessor 0's", 0, "line 1111 emulator"},
        {"F800 0000", "a table lookup: the CPU32's, not measured", 0, ""},
        {"F800 01C0 2700", "lpstop #0x2700", 0, ""},

        {"2030", "an index word past the end", 0, ""},
        {"4C3C 1000 0000", "an immediate past the end", 0, ""},
        {"60FF 0000", "a long displacement past the end", 0, ""},
        {"2030 0130 0001", "a long base displacement past the end", 0, ""},
    };
    // Reason and length are checked separately, so a case can fail on one alone, and each failure
    // prints the description and the words.
    for (const instruction_case &c : cases) {
        checked result = check(c.words);
        EXPECT_EQ(result.reason, c.reason) << c.what << ": " << c.words;
        EXPECT_EQ(result.length, c.length) << c.what << ": " << c.words;
    }
}

TEST(Cpu32, NoFormOfTheTableIsHiddenByAnEarlierOne)
{
    // Comparing against "" lets a failure print whatever form cpu32_hidden_form reports instead of
    // a bare false.
    EXPECT_EQ(cpu32_hidden_form(), "");
}

TEST(Cpu32, TheBoardRunsWhatTheEngineRunsOtherwise)
{
    // The first list must all be run by the board and the second list must not, which pins the
    // split at both edges. 4E71 and 4E74, which are accepted above, still fall on the false side.
    // std::hex prints a failing opcode the way the cases write it.
    for (uint16_t op : {0x00D0, 0x02FB, 0x04C0, 0x50FC, 0x5FFA, 0x5EFB, 0x4E73, 0x4E76, 0x4E77})
        EXPECT_TRUE(cpu32_board_runs(op)) << std::hex << op;
    for (uint16_t op : {0x06C0, 0x06D0, 0x50C0, 0x50F9, 0x4E75, 0x4E71, 0x4101, 0x4E74})
        EXPECT_FALSE(cpu32_board_runs(op)) << std::hex << op;
}

TEST(Cpu32, NoFormOfMemoryIndirectionIsTaken)
{
    // Every indirect and reserved selection of the full format's bits 2-0, with
    // the index evaluated or suppressed, through An and through the pc.
    for (unsigned mode : {0x2030u, 0x203Bu})
        for (unsigned suppress : {0x00u, 0x40u})
            for (unsigned select = 1; select < 8; select++) {
                char words[32];
                // Builds the extension word by ORing suppress and select into 0x0120. For example,
                // mode 0x2030 with suppress 0x40 and select 3 gives "2030 0163 0000 0000". The two
                // trailing zero words mean a rejection cannot come from running out of code, so
                // the reason must be "illegal instruction" rather than "".
                snprintf(words, sizeof words, "%04X %04X 0000 0000", mode, 0x0120 | suppress | select);
                EXPECT_EQ(check(words).reason, "illegal instruction") << words;
            }
}

} // namespace
