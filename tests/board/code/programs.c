// Code that the processor tests run on the simulated board.
int print(const char *text);
int stream_print(int stream, const char *text);
int getpid(void);
int delay(int ms);

int counter;
struct pair {
    int left, right;
} pair = {3, 4};
volatile int stop;

int fib(int n)
{
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

int add_pair(int extra)
{
    counter++;
    return pair.left + pair.right + extra;
}

int say(int stream)
{
    print("on the console\n");
    stream_print(stream, "on its stream\n");
    return getpid();
}

int sleepy(int ms)
{
    return delay(ms) + 1;
}

void innermost(void)
{
    counter++;
}

void middle(void)
{
    innermost();
}

void outer(void)
{
    middle();
}

// Loops through the chain until stop is set.
int spin(void)
{
    while (!stop)
        outer();
    return counter;
}

int finite(void)
{
    return 42;
}

void forever(void)
{
    for (;;)
        ;
}

// The faults. Each function's faulting instruction is named <function>_faults
// and follows another instruction of its basic block, so that a report names the
// instruction itself and not where its block begins.
#define FAULT_AT(name, setup, faulting)                                                  \
    __asm__ volatile(setup "\n\tmoveq #0,%%d1\n\t.globl " #name "_faults\n" #name        \
                     "_faults:\t" faulting                                               \
                     :                                                                   \
                     :                                                                   \
                     : "d0", "d1", "a0", "memory", "cc")

// A function that only faults, at name_faults.
#define FAULTS(name, setup, faulting)    \
    int name(void)                       \
    {                                    \
        FAULT_AT(name, setup, faulting); \
        return 0;                        \
    }

FAULTS(odd_word, "lea pair+1,%%a0", "move.w (%%a0),%%d0")
FAULTS(odd_long, "lea pair+1,%%a0", "move.l (%%a0),%%d0")

// Counts once, then writes a word at an odd address.
FAULTS(odd_write, "addq.l #1,counter\n\tlea pair+1,%%a0", "move.w #0x2222,(%%a0)")
FAULTS(odd_jump, "lea finite+1,%%a0", "jsr (%%a0)")
FAULTS(odd_return, "pea finite+1", "rts")
FAULTS(unmapped, "move.l #0x800000,%%a0", "move.l (%%a0),%%d0")
FAULTS(unmapped_write, "move.l #0x800000,%%a0", "move.l %%d1,(%%a0)")
FAULTS(unmapped_jump, "move.l #0x800000,%%a0", "jmp (%%a0)")
FAULTS(rom_write, "move.l #0x2000,%%a0", "move.l #1,(%%a0)")
FAULTS(illegal, "", "illegal")

// Calls of the kernel's functions that fault there, in the forms gcc writes a
// call, each named <function>_faults at its call: strlen of the string at
// 0x17ff00, which a test fills up to the end of RAM, print of one where nothing
// is mapped, and copies that meet the end of RAM and ROM.
FAULTS(strlen_absolute, "pea 0x17ff00", "jsr strlen")
FAULTS(strlen_short, "pea 0x17ff00", "jsr strlen:w")
FAULTS(strlen_register, "pea 0x17ff00\n\tlea strlen,%%a0", "jsr (%%a0)")
FAULTS(strlen_displaced, "pea 0x17ff00\n\tlea strlen-0x10,%%a0", "jsr (0x10,%%a0)")
FAULTS(strlen_branch, "pea 0x17ff00", "bsr.l strlen")
// Jumped to, as a tail call does: its return address is the caller's.
FAULTS(strlen_jumped, "pea 0x17ff00\n\tpea strlen_jumped_faults+6", "jmp strlen")
FAULTS(print_unmapped, "pea 0x800000", "jsr print")

char copied[8];

FAULTS(memcpy_past_ram, "pea 4.w\n\tpea 0x17fffe\n\tpea copied", "jsr memcpy")
FAULTS(memcpy_to_rom, "pea 4.w\n\tpea copied\n\tpea 0xfffe", "jsr memcpy")
FAULTS(memset_to_rom, "pea 4.w\n\tpea 0.w\n\tpea 0xfffe", "jsr memset")

// Bit n is set when the n-th of memset, memcpy and strcpy left its result in a0
// as well as d0 (a0 set to something else before each call).
int pointer_results(void)
{
    unsigned results = 0, bit = 1, d0, a0;
#define POINTER_RESULT(call)                                                         \
    __asm__ volatile("move.l #0x5a5a5a5a,%%a0\n\t" call "\n\tmove.l %%d0,%0\n\tmove.l %%a0,%1" \
                     : "=d"(d0), "=d"(a0) : : "d1", "a0", "a1", "memory", "cc");      \
    results |= d0 == (unsigned)copied && a0 == d0 ? bit : 0;                          \
    bit <<= 1;
    POINTER_RESULT("pea 4.w\n\tpea 0x78.w\n\tpea copied\n\tjsr memset\n\tlea 12(%%sp),%%sp")
    POINTER_RESULT("pea 4.w\n\tpea copied+4\n\tpea copied\n\tjsr memcpy\n\tlea 12(%%sp),%%sp")
    POINTER_RESULT("pea copied+4\n\tpea copied\n\tjsr strcpy\n\taddq.l #8,%%sp")
    return results;
}

FAULTS(zero_divide, "moveq #1,%%d0", "divs.w #0,%%d0")
FAULTS(chk, "moveq #5,%%d0", "chk.w #2,%%d0")

// The bounds of chk2 and cmp2: a signed pair of words, an unsigned pair of bytes
// and a signed pair of longs.
short bounds[2] = {-5, 5};
unsigned char byte_bounds[2] = {10, 200};
int long_bounds[2] = {-100000, 100000};

FAULTS(chk2_out_of_bounds, "moveq #9,%%d0", "chk2.w bounds,%%d0")
FAULTS(chk2_odd_bounds, "lea bounds+1,%%a0", "chk2.w (%%a0),%%d1")
FAULTS(chk2_unmapped_bounds, "move.l #0x800000,%%a0", "chk2.b (%%a0),%%d1")
FAULTS(trap15, "", "trap #15")
FAULTS(line_a, "", ".short 0xa000")
FAULTS(line_f, "", ".short 0xf000")

// Counts n times in memory, says so once and then faults: the slice that
// faulted ran from a kernel call's return, through the count, to the fault.
int late_fault(int n)
{
    int i;
    print("counted\n");
    for (i = 0; i < n; i++)
        counter++;
    FAULT_AT(late_fault, "lea pair+1,%%a0", "move.w (%%a0),%%d0");
    return 0;
}

// Writes at address that fault part of the way, after the count: a long of d2,
// and movem of d0-d2 (0x11111111, 0x22222222, 0x33333333) from address on or,
// by predecrement, down from it.
#define WRITES_AT(name, write)                                                            \
    int name(unsigned address)                                                            \
    {                                                                                     \
        __asm__ volatile("addq.l #1,counter\n\tmove.l %0,%%a0\n\tmove.l #0x11111111,%%d0\n\t" \
                         "move.l #0x22222222,%%d1\n\tmove.l #0x33333333,%%d2\n\t.globl " #name \
                         "_faults\n" #name "_faults:\t" write                                \
                         :                                                                \
                         : "d"(address)                                                   \
                         : "d0", "d1", "d2", "a0", "memory", "cc");                       \
        return 0;                                                                         \
    }

WRITES_AT(long_write, "move.l %%d2,(%%a0)")
WRITES_AT(movem_write, "movem.l %%d0-%%d2,(%%a0)")
WRITES_AT(movem_predecrement, "movem.l %%d0-%%d2,-(%%a0)")

// The condition codes set from ccr, each then read in a basic block of its own
// (by instructions that leave them alone, X last by addx): what the last block
// saw, in the same bits.
unsigned flags_across_blocks(unsigned ccr)
{
    unsigned char n, z, v, c;
    unsigned x = 0;
    __asm__ volatile("move.w %5,%%ccr\n\t"
                     "bra.w 1f\n"
                     "1:\tsmi %0\n\t"
                     "bra.w 2f\n"
                     "2:\tseq %1\n\t"
                     "bra.w 3f\n"
                     "3:\tsvs %2\n\t"
                     "bra.w 4f\n"
                     "4:\tscs %3\n\t"
                     "bra.w 5f\n"
                     "5:\taddx.l %4,%4"
                     : "=d"(n), "=d"(z), "=d"(v), "=d"(c), "+d"(x)
                     : "d"(ccr)
                     : "cc");
    return x << 4 | (n & 8) | (z & 4) | (v & 2) | (c & 1);
}

// Instructions of the 68020 that the CPU32 does not have, each after others in
// its basic block (their words written out, as the assembler refuses most of
// them for the CPU32). The memory they would touch is scratch; what they would
// write, and the count before them, show what ran.
int scratch[4];

#define LACKS(name, words) \
    FAULTS(name, "addq.l #1,counter\n\tlea scratch,%%a0", ".short " words)

LACKS(bftst, "0xe8c0,0x0008")
LACKS(bfextu, "0xe9c0,0x1108")
LACKS(bfchg, "0xead0,0x0008")
LACKS(bfexts, "0xebc0,0x1008")
LACKS(bfclr, "0xecd0,0x0008")
LACKS(bfffo, "0xedc0,0x1000")
LACKS(bfset, "0xeed0,0x0008")
LACKS(bfins, "0xefd0,0x1008")
LACKS(cas_b, "0x0ad0,0x0040")
LACKS(cas_w, "0x0cd0,0x0040")
LACKS(cas_l, "0x0ed0,0x0040")
LACKS(cas2_w, "0x0cfc,0x8080,0x80c1")
LACKS(cas2_l, "0x0efc,0x8080,0x80c1")
LACKS(callm, "0x06d0,0x0000")
LACKS(rtm, "0x06c0")
LACKS(pack, "0x8340,0x0000")
LACKS(pack_memory, "0x8148,0x0000")
LACKS(unpk, "0x8380,0x0000")
LACKS(movec_from_cacr, "0x4e7a,0x0002")
LACKS(movec_to_cacr, "0x4e7b,0x0002")
LACKS(movec_caar, "0x4e7a,0x0802")
LACKS(movec_msp, "0x4e7a,0x0803")
LACKS(movec_isp, "0x4e7a,0x0804")
LACKS(indirect, "0x2030,0x0151")                      // move.l ([a0]),d0
LACKS(indirect_post_indexed, "0x2030,0x1d26,0x0004,0x0008") // ([4,a0],d1.l*4,8)
LACKS(indirect_pre_indexed, "0x2030,0x1d22,0x0004,0x0008")  // ([4,a0,d1.l*4],8)
LACKS(indirect_pc, "0x203b,0x0151")                   // ([pc])
LACKS(indirect_absolute, "0x2030,0x01e1,0x1000")      // ([0x1000])
LACKS(indirect_destination, "0x21a8,0x0004,0x0151")   // move.l 4(a0),([a0])
LACKS(reserved_displacement_size, "0x2030,0x0100")
LACKS(reserved_extension_bit, "0x2030,0x0118")
LACKS(bkpt, "0x4848")
LACKS(fmove, "0xf23c,0x4400,0x3f80,0x0000")           // fmove.s #1.0,fp0
LACKS(fmove_register, "0xf200,0x6000")                // fmove.l fp0,d0

// Instructions the CPU32 has beyond the 68000's, each after others in its block:
// what each function returns shows that it ran.
int table[4] = {10, 20, 30, 40};

#define RUNS(name, code)                                                 \
    unsigned name(void)                                                  \
    {                                                                    \
        unsigned r;                                                      \
        __asm__ volatile("moveq #0,%%d1\n\t" code                       \
                         : "=d"(r) : : "d0", "d1", "d2", "a0", "memory", "cc"); \
        return r;                                                        \
    }

RUNS(mulu_long, "move.l #0x12345,%0\n\tmulu.l #0x1000,%0")
RUNS(mulu_quad, "move.l #0x80000000,%%d1\n\tmoveq #6,%%d0\n\tmulu.l %%d1,%%d2:%%d0\n\t"
                "add.l %%d2,%%d0\n\tmove.l %%d0,%0")
RUNS(muls_quad, "move.l #0x40000000,%%d1\n\tmoveq #-2,%%d0\n\tmuls.l %%d1,%%d2:%%d0\n\t"
                "move.l %%d2,%0")
RUNS(divu_long, "move.l #1000000,%0\n\tdivu.l #7,%0")
RUNS(divu_quad, "moveq #1,%%d1\n\tmoveq #0,%%d0\n\tdivu.l #16,%%d1:%%d0\n\tmove.l %%d0,%0")
RUNS(divs_quad, "moveq #-1,%%d1\n\tmoveq #0,%%d0\n\tdivs.l #16,%%d1:%%d0\n\tmove.l %%d0,%0")
RUNS(divul, "moveq #100,%%d0\n\tdivul.l #7,%%d1:%%d0\n\tmulu.w #100,%%d1\n\tadd.l %%d1,%%d0\n\t"
            "move.l %%d0,%0")
RUNS(divsl, "moveq #-100,%%d0\n\tdivsl.l #7,%%d1:%%d0\n\tmuls.w #100,%%d1\n\tadd.l %%d1,%%d0\n\t"
            "move.l %%d0,%0")
RUNS(extb_long, "move.l #0x1234ff80,%0\n\textb.l %0")
RUNS(bra_long, "moveq #1,%0\n\tbra.l 1f\n\tmoveq #2,%0\n1:")
RUNS(bsr_long, "moveq #0,%0\n\tbsr.l 1f\n\tbra.s 2f\n1:\tmoveq #3,%0\n\trts\n2:")
RUNS(link_long, "link.l %%a6,#-0x100\n\tmove.l %%a6,%0\n\tsub.l %%sp,%0\n\tunlk %%a6")
RUNS(rtd, "pea 7\n\tbsr.s 1f\n\tbra.s 2f\n1:\tmove.l 4(%%sp),%0\n\trtd #4\n2:")
RUNS(movec_vbr, "movec %%vbr,%%d1\n\tmoveq #0x40,%%d0\n\tmovec %%d0,%%vbr\n\tmovec %%vbr,%0\n\t"
                "movec %%d1,%%vbr")
RUNS(movec_sfc_dfc, "moveq #5,%%d0\n\tmovec %%d0,%%sfc\n\tmoveq #1,%%d0\n\tmovec %%d0,%%dfc\n\t"
                    "movec %%sfc,%0\n\tmovec %%dfc,%%d1\n\tlsl.l #4,%0\n\tor.l %%d1,%0")
RUNS(moves, "moveq #5,%%d0\n\tmovec %%d0,%%sfc\n\tmovec %%d0,%%dfc\n\tlea table,%%a0\n\t"
            "moves.l 4(%%a0),%0\n\tmoves.l %0,scratch")
RUNS(scaled_index, "lea table,%%a0\n\tmoveq #2,%%d0\n\tmove.l (4,%%a0,%%d0.l*4),%0")
RUNS(scaled_index_pc, "moveq #0,%0\n\tmoveq #1,%%d0\n\tmove.w (1f,%%pc,%%d0.w*2),%0\n\tbra.s 2f\n"
                      "1:\t.short 11,22\n2:")
RUNS(base_displacement_word, "lea table-0x1000,%%a0\n\tmoveq #1,%%d0\n\t"
                             "move.l (0x1000,%%a0,%%d0.l*4),%0")
RUNS(base_displacement_long, "lea table-0x12340,%%a0\n\tmoveq #3,%%d0\n\t"
                             "move.l (0x12340,%%a0,%%d0.w*4),%0")
RUNS(base_suppressed, "moveq #2,%%d0\n\tmove.l (table,%%za0,%%d0.l*4),%0")
RUNS(index_suppressed, "lea table-0x12340,%%a0\n\tmove.l (0x12344,%%a0,%%zd0),%0")
RUNS(trapcc_untaken, "moveq #1,%0\n\ttrapeq\n\ttrapf.w #1\n\ttrapf.l #2")
RUNS(tst_address_register, "moveq #0,%0\n\tsuba.l %%a0,%%a0\n\ttst.l %%a0\n\tseq %0")
RUNS(cmpi_pc_relative, "moveq #0,%0\n\tcmpi.w #0x4e71,(1f,%%pc)\n\tseq %0\n\tbra.s 2f\n1:\tnop\n2:")
RUNS(btst_immediate, "moveq #0,%0\n\tmoveq #2,%%d0\n\tbtst %%d0,#4\n\tsne %0")
RUNS(movep, "lea scratch+8,%%a0\n\tmove.l #0x11223344,%%d0\n\tmovep.l %%d0,(0,%%a0)\n\t"
            "movep.l (0,%%a0),%0")
RUNS(move_from_ccr, "moveq #0,%%d0\n\tmove.w %%ccr,%0\n\tand.l #0xf,%0")
RUNS(chk2_within, "moveq #3,%0\n\tchk2.w bounds,%0")
RUNS(chk2_pc_relative, "moveq #7,%0\n\tchk2.l (1f,%%pc),%0\n\tbra.s 2f\n1:\t.long 5,10\n2:")
// cmp2 keeps X: it carries into the addx after it.
RUNS(cmp2_keeps_x, "move.w #0x10,%%ccr\n\tcmp2.w bounds,%%d1\n\tmoveq #0,%0\n\taddx.l %0,%0")

// The condition codes Z and C that cmp2 leaves for value against a pair of bounds,
// by register and size, and by the mode that finds the bounds (table's second and
// third longs, or bounds).
#define COMPARE(name, setup, compare)                                          \
    unsigned name(int value)                                                   \
    {                                                                          \
        unsigned r;                                                            \
        __asm__ volatile("move.l %1,%%d0\n\tmovea.l %1,%%a1\n\tmoveq #1,%%d1\n\t" setup \
                         "\n\t" compare "\n\tmove.w %%ccr,%0\n\tand.l #5,%0"   \
                         : "=d"(r) : "d"(value) : "d0", "d1", "a0", "a1", "cc");  \
        return r;                                                              \
    }

COMPARE(cmp2_word, "", "cmp2.w bounds,%%d0")
COMPARE(cmp2_byte, "", "cmp2.b byte_bounds,%%d0")
COMPARE(cmp2_long, "", "cmp2.l long_bounds,%%d0")
COMPARE(cmp2_address, "", "cmp2.w bounds,%%a1")
COMPARE(cmp2_indirect, "lea table+4,%%a0", "cmp2.l (%%a0),%%d0")
COMPARE(cmp2_displacement, "lea table,%%a0", "cmp2.l (4,%%a0),%%d0")
COMPARE(cmp2_index, "lea table,%%a0", "cmp2.l (0,%%a0,%%d1.l*4),%%d0")
COMPARE(cmp2_base_displacement, "lea table-0x1000,%%a0", "cmp2.l (0x1000,%%a0,%%d1.w*4),%%d0")
COMPARE(cmp2_pc_index, "", "cmp2.l (1f,%%pc,%%d1.l*4),%%d0\n\tbra.s 2f\n1:\t.long 0,20,30\n2:")

// The instructions the board runs itself. A conditional trap after the condition
// codes are set from ccr (where it begins a block of its own when lead holds a
// branch to it): where it does not trap, the condition codes after it and 0x100
// from the instruction after it.
#define CONDITIONAL(name, lead, trap)                                                    \
    unsigned name(unsigned ccr)                                                          \
    {                                                                                    \
        unsigned r;                                                                      \
        __asm__ volatile("moveq #0,%0\n\tmove.w %1,%%ccr\n\t" lead "\n\t.globl " #name      \
                         "_faults\n" #name "_faults:\t" trap                              \
                         "\n\tmove.w %%ccr,%0\n\tor.w #0x100,%0"                           \
                         : "=&d"(r) : "d"(ccr) : "cc");                                  \
        return r;                                                                        \
    }

CONDITIONAL(trapeq, "", "trapeq")
CONDITIONAL(trapeq_first, "bra.w 1f\n1:", "trapeq")
CONDITIONAL(trapne_word, "", "trapne.w #0x4e71")       // the word a nop, were it run
CONDITIONAL(trapgt_long, "", "trapgt.l #0x4e714e71")
CONDITIONAL(trapv_set, "", "trapv")
CONDITIONAL(trapv_first, "bra.w 1f\n1:", "trapv")

// What the engine's scc makes of the sixteen conditions for the condition codes
// ccr, a bit each by the condition's number.
unsigned char condition_bytes[16];

unsigned conditions(unsigned ccr)
{
    unsigned mask = 0;
    int i;
    __asm__ volatile("lea condition_bytes,%%a0\n\tmove.w %0,%%ccr\n\t"
                     "st (%%a0)+\n\tsf (%%a0)+\n\tshi (%%a0)+\n\tsls (%%a0)+\n\t"
                     "scc (%%a0)+\n\tscs (%%a0)+\n\tsne (%%a0)+\n\tseq (%%a0)+\n\t"
                     "svc (%%a0)+\n\tsvs (%%a0)+\n\tspl (%%a0)+\n\tsmi (%%a0)+\n\t"
                     "sge (%%a0)+\n\tslt (%%a0)+\n\tsgt (%%a0)+\n\tsle (%%a0)+"
                     :
                     : "d"(ccr)
                     : "a0", "memory", "cc");
    for (i = 0; i < 16; i++)
        mask |= (unsigned)(condition_bytes[i] & 1) << i;
    return mask;
}

// n passes through untaken traps and a bounds check: how many it made.
int run_here_loop(int n)
{
    int i, count = 0;
    for (i = 0; i < n; i++)
        __asm__ volatile("addq.l #1,%0\n\ttrapf\n\ttrapv\n\tchk2.w bounds,%%d1\n\t"
                         "trapcs.w #0"
                         : "+d"(count) : : "d1", "cc");
    return count;
}

// The condition codes of one block read in the next, before an instruction that
// the board runs itself: 1 when Z was seen set.
int flags_before_run_here(void)
{
    unsigned char z;
    __asm__ volatile("moveq #0,%%d0\n\ttst.l %%d0\n\tbeq.w 1f\n1:\tseq %0\n\ttrapf"
                     : "=d"(z) : : "d0", "cc");
    return z == 0xFF;
}

// An untaken trap and then a fault in the same block: the slice runs again
// through the trap to the fault.
FAULTS(run_here_then_fault, "addq.l #1,counter\n\ttrapf\n\tlea pair+1,%%a0",
       "move.w (%%a0),%%d0")

// rtr to the instruction after the next, with the word ccr as its condition
// codes: the condition codes there, 0x100, and 0x200 when the stack is where it
// was before the return's six bytes were pushed.
unsigned rtr_codes(unsigned ccr)
{
    unsigned r, sp;
    __asm__ volatile("move.l %%sp,%1\n\tpea 1f\n\tmove.w %2,-(%%sp)\n\tmoveq #0,%0\n\t"
                     ".globl rtr_codes_faults\nrtr_codes_faults:\trtr\n\tmoveq #-1,%0\n"
                     "1:\tmove.w %%ccr,%0\n\tor.w #0x100,%0\n\tcmp.l %%sp,%1\n\tbne.s 2f\n\t"
                     "or.w #0x200,%0\n2:"
                     : "=&d"(r), "=&d"(sp) : "d"(ccr) : "cc", "memory");
    return r;
}

// rtr and rte to an odd address, and rtr from a stack in unmapped memory.
FAULTS(rtr_odd, "pea finite+1\n\tclr.w -(%%sp)", "rtr")
FAULTS(rtr_unmapped, "move.l %%sp,%%a0\n\tmove.l #0x800000,%%sp", "rtr")
FAULTS(rte_odd, "clr.w -(%%sp)\n\tpea finite+1\n\tmove.w #0x2000,-(%%sp)", "rte")

// rte from a frame of format 0 or 2 (its vector offset that of trap 1), with
// the status register sr, to the instruction after the next: the status register
// there, 0x10000, and 0x20000 when the stack is where it was before the frame.
#define RETURN_FROM_EXCEPTION(name, frame)                                                \
    unsigned name(unsigned sr)                                                            \
    {                                                                                     \
        unsigned r, sp;                                                                   \
        __asm__ volatile("move.l %%sp,%1\n\t" frame "\n\tpea 1f\n\tmove.w %2,-(%%sp)\n\t"     \
                         "moveq #0,%0\n\t.globl " #name "_faults\n" #name "_faults:\trte\n\t"   \
                         "moveq #-1,%0\n1:\tmove.w %%sr,%0\n\tor.l #0x10000,%0\n\t"             \
                         "cmp.l %%sp,%1\n\tbne.s 2f\n\tor.l #0x20000,%0\n2:"                     \
                         : "=&d"(r), "=&d"(sp) : "d"(sr) : "cc", "memory");                 \
        return r;                                                                         \
    }

RETURN_FROM_EXCEPTION(rte_four_words, "move.w #0x0084,-(%%sp)")
RETURN_FROM_EXCEPTION(rte_six_words, "pea 0x1234\n\tmove.w #0x2084,-(%%sp)")
RETURN_FROM_EXCEPTION(rte_bus_error_frame, "move.w #0xc008,-(%%sp)")

// rte into the user state, whose stack is user_stack: there the stack pointer is
// kept in user_sp and rte, a privileged instruction, ends it.
unsigned user_stack[8];
unsigned user_sp;

int rte_to_user(void)
{
    __asm__ volatile("lea user_stack+32,%%a0\n\tmove.l %%a0,%%usp\n\tclr.w -(%%sp)\n\tpea 1f\n\t"
                     "move.w #0x0000,-(%%sp)\n\trte\n1:\tmove.l %%sp,user_sp\n\t"
                     ".globl rte_to_user_faults\nrte_to_user_faults:\trte"
                     :
                     :
                     : "a0", "cc", "memory");
    return 0;
}

// sr as its writes leave it, of the CPU32's bits: a move from d0, then the mask
// or'ed with 3, bit 8 of it cleared, and C flipped.
unsigned status_written(unsigned sr)
{
    unsigned r;
    __asm__ volatile("move.w %1,%%sr\n\tori.w #0x0300,%%sr\n\tandi.w #0xFEFF,%%sr\n\t"
                     "eori.w #0x0001,%%sr\n\tmove.w %%sr,%0"
                     : "=d"(r) : "d"(sr) : "cc");
    return r & 0xFFFF;
}

// The trace bits, set by a write of sr or by rte, and the trace taken after the
// instruction at <name>_traced: with T1, the one after the write, which counts
// once; with T0, the first change of flow after it (not the moveq, nor a bne, a
// dbf whose count ran out or a dbeq whose condition held, none of them taken),
// and a write of sr is one, and so is a beq or dbf taken to the next instruction.
#define TRACED(name, set, traced)                                                  \
    int name(void)                                                                 \
    {                                                                              \
        __asm__ volatile(set "\n\t.globl " #name "_traced\n" #name "_traced:\t" traced \
                         : : : "d0", "cc", "memory");                              \
        return 0;                                                                  \
    }
#define COUNTS "addq.l #1,counter\n\taddq.l #1,counter"

TRACED(trace_each, "move.w #0xA000,%%sr", COUNTS)
TRACED(trace_each_popped, "move.w #0xA000,-(%%sp)\n\tmove.w (%%sp)+,%%sr", COUNTS)
TRACED(trace_each_by_ori, "ori.w #0x8000,%%sr", COUNTS)
TRACED(trace_after_rte,
       "clr.w -(%%sp)\n\tpea trace_after_rte_traced\n\tmove.w #0xA000,-(%%sp)\n\trte", COUNTS)
TRACED(trace_flow, "move.w #0x6000,%%sr\n\tmoveq #0,%%d0\n\tbne.s 1f", "bra.s 1f\n\tnop\n1:\tnop")
TRACED(trace_flow_by_sr, "move.w #0x6000,%%sr\n\tmoveq #0,%%d0", "move.w #0x2000,%%sr\n\tnop")
TRACED(trace_flow_to_next, "move.w #0x6000,%%sr\n\tmoveq #0,%%d0", "beq.w 1f\n1:\tnop")
TRACED(trace_flow_dbf_to_next, "move.w #0x6000,%%sr\n\tmoveq #1,%%d0", "dbf %%d0,1f\n1:\tnop")
TRACED(trace_flow_dbf_ran_out, "move.w #0x6000,%%sr\n\tmoveq #0,%%d0\n\tdbf %%d0,1f\n1:",
       "bra.s 1f\n\tnop\n1:\tnop")
TRACED(trace_flow_dbeq_held, "move.w #0x6000,%%sr\n\tmoveq #0,%%d0\n\tdbeq %%d0,1f\n1:",
       "bra.s 1f\n\tnop\n1:\tnop")

// chk.l d1,d0 (the assembler refuses it for the CPU32): 1 where d0 is within 0
// to d1.
int chk_long(int value, int bound)
{
    int r;
    __asm__ volatile("move.l %1,%%d0\n\tmove.l %2,%%d1\n\tmoveq #0,%0\n\t"
                     ".globl chk_long_faults\nchk_long_faults:\t.short 0x4101\n\tmoveq #1,%0"
                     : "=&d"(r) : "d"(value), "d"(bound) : "d0", "d1", "cc");
    return r;
}

// Every kind of operand, in one block without a branch, and then an instruction
// the CPU32 lacks, found where it is only if each one before was measured right.
int measured(void)
{
    __asm__ volatile("lea table,%%a0\n\t"
                     "moveq #3,%%d0\n\t"
                     "ori.b #1,%%d1\n\t"
                     "ori.w #0x101,%%d1\n\t"
                     "addi.l #0x10001,%%d1\n\t"
                     "cmpi.l #10,(%%a0)\n\t"
                     "cmpi.w #1,(2,%%a0)\n\t"
                     "btst #1,table\n\t"
                     "btst #1,(0x1000).w\n\t"
                     "bset #31,%%d1\n\t"
                     "bchg %%d0,(1,%%a0,%%d0.w)\n\t"
                     "bchg %%d0,(1,%%a0,%%d0.w)\n\t"
                     "chk2.w bounds,%%d0\n\t"
                     "cmp2.l (4,%%a0),%%d0\n\t"
                     "mulu.l #3,%%d1\n\t"
                     "muls.l (%%a0),%%d2:%%d1\n\t"
                     "divu.l #3,%%d1\n\t"
                     "divs.l (4,%%a0,%%d0.l*2),%%d2:%%d1\n\t"
                     "movem.l %%d0-%%d2,-(%%sp)\n\t"
                     "movem.l (%%sp)+,%%d0-%%d2\n\t"
                     "movem.w (8,%%a0),%%d1/%%a1\n\t"
                     "move.l #0x12345678,%%d1\n\t"
                     "move.w #0x1234,(%%a0)+\n\t"
                     "move.w -(%%a0),(%%a0)\n\t"
                     "move.l (%%a0),(4,%%a0)\n\t"
                     "lea table-0x1000,%%a1\n\t"
                     "move.l (8,%%a0),(0x1000,%%a1,%%d0.l*4)\n\t"
                     "move.l (0x1000,%%a1,%%d0.l*4),(8,%%a0)\n\t"
                     "lea table-0x12340,%%a1\n\t"
                     "move.l (0x12340,%%a1,%%d0.w*2),%%d1\n\t"
                     "move.l (0x12344,%%a1,%%zd0),%%d1\n\t"
                     "move.l (table,%%za0,%%d0.l*4),(table+4).l\n\t"
                     "move.b (1f,%%pc),%%d1\n\t"
                     "move.b (1f,%%pc,%%d0.w*1),%%d1\n\t"
                     "lea (0x100,%%pc,%%d0.l),%%a1\n\t"
                     "pea (4,%%a0)\n\t"
                     "addq.l #4,%%sp\n\t"
                     "link.l %%a6,#-8\n\t"
                     "unlk %%a6\n\t"
                     "link.w %%a6,#-8\n\t"
                     "unlk %%a6\n\t"
                     "tst.w #0\n\t"
                     "tst.l %%a0\n\t"
                     "tst.b (1f,%%pc)\n\t"
                     "extb.l %%d1\n\t"
                     "ext.w %%d1\n\t"
                     "swap %%d1\n\t"
                     "exg %%d1,%%a1\n\t"
                     "addx.l %%d1,%%d2\n\t"
                     "addq.l #8,%%a0\n\t"
                     "subx.w -(%%a0),-(%%a0)\n\t"
                     "movea.l %%a0,%%a1\n\t"
                     "cmpm.w (%%a0)+,(%%a1)+\n\t"
                     "movep.w %%d0,(0,%%a0)\n\t"
                     "lsl.w (%%a0)\n\t"
                     "ror.l #3,%%d1\n\t"
                     "move.w %%ccr,%%d1\n\t"
                     "trapf.l #0x10000\n\t"
                     "scc %%d1\n\t"
                     "moveq #0,%%d1\n\t"
                     ".globl measured_faults\n"
                     "measured_faults:\t.short 0xedc0,0x1000\n\t"
                     "bra.s 2f\n"
                     "1:\t.short 0\n"
                     "2:"
                     :
                     :
                     : "d0", "d1", "d2", "a0", "a1", "memory", "cc");
    return 0;
}

// Code that is rewritten: two words that rewrite() replaces, alone or just before
// it runs them.
extern unsigned short rewritten_faults[];

int rewritten(void)
{
    __asm__ volatile("moveq #0,%%d1\n\t.globl rewritten_faults\n"
                     "rewritten_faults:\tnop\n\tnop" ::: "d0", "d1", "cc");
    return 1;
}

void rewrite(unsigned words)
{
    rewritten_faults[0] = (unsigned short)(words >> 16);
    rewritten_faults[1] = (unsigned short)words;
}

int rewrite_and_run(unsigned words)
{
    rewrite(words);
    return rewritten();
}

// Stacks that overflow. bottomless recurses without end, a few hundred bytes a
// frame; the others take the bottom of their stack as their argument and take
// the stack pointer below it: a push across it (and, in the same basic block, a
// pop back), a frame linked across it, a lea, and delay's frame where none is
// left. The rest write below the stack and keep their stack pointer on it: through
// a pointer with the stack pointer just above the bottom, as code may into another
// process's stack, and at an offset from the stack pointer.
int bottomless(int n)
{
    volatile int room[64];
    room[0] = n;
    return n < 0 ? 0 : bottomless(n + 1) + room[0];
}

#define ON_STACK(name, setup, overflowing)                                              \
    int name(unsigned bottom)                                                           \
    {                                                                                   \
        FAULT_AT(name, "move.l 8(%%a6),%%a0\n\t" setup, overflowing);                   \
        return bottom;                                                                  \
    }

// d4 to d7, pushed first, would land above the bottom; d3 would be the first below it.
#define FOUR_ONES "moveq #-1,%%d4\n\tmoveq #-1,%%d5\n\tmoveq #-1,%%d6\n\tmoveq #-1,%%d7"
ON_STACK(push_past_bottom, "lea 16(%%a0),%%sp\n\t" FOUR_ONES, "movem.l %%d0-%%d7,-(%%sp)")
ON_STACK(push_and_pop_past_bottom, "lea 16(%%a0),%%sp\n\t" FOUR_ONES,
         "movem.l %%d0-%%d7,-(%%sp)\n\tmovem.l (%%sp)+,%%d0-%%d7")
ON_STACK(frame_past_bottom, "lea 8(%%a0),%%sp", "link.w %%a0,#-16\n\tmove.l %%d1,(%%sp)")
ON_STACK(lea_past_bottom, "", "lea -0x3000(%%a0),%%sp\n\tmove.l %%d1,(0x100,%%sp)")
ON_STACK(delay_at_bottom, "lea 8(%%a0),%%sp\n\tpea 1.w", "jsr delay")
ON_STACK(pointer_below_bottom, "move.l %%sp,%%d0\n\tlea 8(%%a0),%%sp",
         "move.l #0x5EA5EA5E,-4(%%a0)\n\tmove.l %%d0,%%sp")
ON_STACK(offset_below_bottom, "", "move.l #0xBAD0BAD0,(-0x3000,%%sp)")

// The same rule whatever instructions the board runs itself between (trapv, a
// write of sr, chk2, each beginning a block of its own or not): a stack pointer
// taken below the bottom overflows there once it touches what lies below, and a
// dip that touches nothing, or a fault after it is back, is let be.
const int chk_bounds[2] = {-1, 1};
#define DIP_BELOW "lea -8(%%a0),%%sp\n\t"
#define NEW_BLOCK "bra.s 1f\n\tnop\n1:\t"
#define PUSH_BELOW "\n\tmove.l #0xBAD0BAD0,-(%%sp)"
ON_STACK(overflow_over_trapv, "", DIP_BELOW NEW_BLOCK "trapv" PUSH_BELOW)
ON_STACK(overflow_over_sr, "", DIP_BELOW NEW_BLOCK "ori.w #0x0700,%%sr" PUSH_BELOW)
ON_STACK(overflow_over_chk2, "", DIP_BELOW "chk2.l chk_bounds,%%d1" PUSH_BELOW)
ON_STACK(overflow_read_by_chk2, "", DIP_BELOW "chk2.l (%%sp),%%d1")
#define BACK "\n\tmove.l %%d0,%%sp"
ON_STACK(dip_over_trapv, "move.l %%sp,%%d0\n\t" DIP_BELOW "trapv" BACK, "")
ON_STACK(dip_over_sr, "move.l %%sp,%%d0\n\t" DIP_BELOW "ori.w #0x0700,%%sr\n\tandi.w #0xF8FF,%%sr" BACK,
         "")
ON_STACK(dip_over_chk2, "move.l %%sp,%%d0\n\t" DIP_BELOW "chk2.l chk_bounds,%%d1" BACK, "")
ON_STACK(dip_then_odd_access, "move.l %%sp,%%d0\n\t" DIP_BELOW NEW_BLOCK "trapv" BACK
         "\n\tlea 1(%%a0),%%a0", "move.w (%%a0),%%d1")

int write_below(unsigned *p)
{
    *p = 0x1234;
    return 1;
}
