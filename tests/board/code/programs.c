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

int odd_word(void)
{
    return *(volatile short *)((char *)&pair + 1);
}

int unmapped(void)
{
    return *(volatile int *)0x800000;
}

int rom_write(void)
{
    *(volatile int *)0x2000 = 1;
    return 0;
}

int illegal(void)
{
    __asm__ volatile("illegal");
    return 0;
}

int odd_jump(void)
{
    int (*f)(void) = (int (*)(void))((char *)finite + 1);
    return f();
}

int bad_argument(void)
{
    return print((const char *)0x800000);
}

int zero_divide(void)
{
    int result;
    __asm__ volatile("moveq #1,%0\n\tdivs.w #0,%0" : "=d"(result));
    return result;
}

int chk(void)
{
    __asm__ volatile("moveq #5,%%d0\n\tchk.w #2,%%d0" ::: "d0");
    return 0;
}

int trapv(void)
{
    __asm__ volatile("move.w #2,%%ccr\n\ttrapv" ::: "cc");
    return 0;
}

int trap15(void)
{
    __asm__ volatile("trap #15");
    return 0;
}

int line_a(void)
{
    __asm__ volatile(".short 0xa000");
    return 0;
}

int line_f(void)
{
    __asm__ volatile(".short 0xf000");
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
