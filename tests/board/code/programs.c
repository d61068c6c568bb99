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

int odd_word(void)
{
    FAULT_AT(odd_word, "lea pair+1,%%a0", "move.w (%%a0),%%d0");
    return 0;
}

int odd_long(void)
{
    FAULT_AT(odd_long, "lea pair+1,%%a0", "move.l (%%a0),%%d0");
    return 0;
}

// Counts once, then writes a word at an odd address.
int odd_write(void)
{
    FAULT_AT(odd_write, "addq.l #1,counter\n\tlea pair+1,%%a0", "move.w #0x2222,(%%a0)");
    return 0;
}

int odd_jump(void)
{
    FAULT_AT(odd_jump, "lea finite+1,%%a0", "jsr (%%a0)");
    return 0;
}

int odd_return(void)
{
    FAULT_AT(odd_return, "pea finite+1", "rts");
    return 0;
}

int unmapped(void)
{
    FAULT_AT(unmapped, "move.l #0x800000,%%a0", "move.l (%%a0),%%d0");
    return 0;
}

int unmapped_write(void)
{
    FAULT_AT(unmapped_write, "move.l #0x800000,%%a0", "move.l %%d1,(%%a0)");
    return 0;
}

int unmapped_jump(void)
{
    FAULT_AT(unmapped_jump, "move.l #0x800000,%%a0", "jmp (%%a0)");
    return 0;
}

int rom_write(void)
{
    FAULT_AT(rom_write, "move.l #0x2000,%%a0", "move.l #1,(%%a0)");
    return 0;
}

int illegal(void)
{
    FAULT_AT(illegal, "", "illegal");
    return 0;
}

int bad_argument(void)
{
    return print((const char *)0x800000);
}

int zero_divide(void)
{
    FAULT_AT(zero_divide, "moveq #1,%%d0", "divs.w #0,%%d0");
    return 0;
}

int chk(void)
{
    FAULT_AT(chk, "moveq #5,%%d0", "chk.w #2,%%d0");
    return 0;
}

int trapv(void)
{
    __asm__ volatile("move.w #2,%%ccr\n\ttrapv" ::: "cc");
    return 0;
}

int trap15(void)
{
    FAULT_AT(trap15, "", "trap #15");
    return 0;
}

int line_a(void)
{
    FAULT_AT(line_a, "", ".short 0xa000");
    return 0;
}

int line_f(void)
{
    FAULT_AT(line_f, "", ".short 0xf000");
    return 0;
}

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
