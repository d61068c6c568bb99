/* Functions whose frame and saved registers pass 32 KiB: gcc restores the
   registers from an address register loaded with -32768 or less, indexed by the
   frame pointer, by a movem or a long move. Such a frame fits no process's stack,
   so they run on a stack of the program's own, a static array, as code on a
   library's or an interrupt's stack would. */
#include "check.h"

#define FRAME 40000

/* Room for one of the frames, with what its calls push. */
static long stack[(FRAME + 1024) / 4];

static int __attribute__((noinline)) byte_at(const char *p, int i)
{
    return p[i];
}

static int __attribute__((noinline)) short_at(const short *p, int i)
{
    return p[i];
}

/* The frame's two ends, one value kept across the calls. */
static int __attribute__((noinline)) one_kept(int x)
{
    char buf[FRAME];
    int kept = opaque(x);
    buf[0] = (char)x;
    buf[FRAME - 1] = (char)(x + 1);
    return byte_at(buf, 0) * 100 + byte_at(buf, FRAME - 1) * 10 + kept;
}

/* Words in the frame, several values kept across the calls. */
static int __attribute__((noinline)) several_kept(int x)
{
    short words[FRAME / 2];
    int a = opaque(x + 1), b = opaque(x + 2), c = opaque(x + 3), d = opaque(x + 4);
    words[0] = (short)a;
    words[FRAME / 2 - 1] = (short)b;
    int first = short_at(words, 0), last = short_at(words, FRAME / 2 - 1);
    return first * 1000 + last * 100 + (c + d) * 10 + (a + b + c + d) % 10;
}

/* fn(arg), with the stack pointer at the top of stack[]. */
static int on_own_stack(int (*fn)(int), int arg)
{
    int result;
    __asm__ volatile("move.l %%sp,%%a0\n\t"
                     "move.l %2,%%sp\n\t"
                     "move.l %%a0,-(%%sp)\n\t"
                     "move.l %3,-(%%sp)\n\t"
                     "jsr (%1)\n\t"
                     "addq.l #4,%%sp\n\t"
                     "move.l (%%sp),%%sp\n\t"
                     "move.l %%d0,%0"
                     : "=d"(result)
                     : "a"(fn), "a"(stack + COUNT(stack)), "d"(arg)
                     : "d0", "d1", "a0", "a1", "memory", "cc");
    return result;
}

int big_frames(void)
{
    int x = opaque(3), y = opaque(4);
    CHECK(on_own_stack(one_kept, x) == 343);
    CHECK(on_own_stack(several_kept, y) == 5 * 1000 + 6 * 100 + 15 * 10 + 6);
    /* The caller's own values come through both calls. */
    CHECK(x == 3 && y == 4);
    return 0;
}
