/* A nested function that reads its parent's locals, called through a pointer:
   gcc builds a trampoline for it on the stack and then calls __clear_cache,
   which on the board must not ask for Linux's cache flush. */
#include "check.h"

static int apply(int (*f)(int), int x)
{
    return f(x);
}

int nested_function(void)
{
    int base = opaque(40);
    int add_base(int x)
    {
        return x + base;
    }

    CHECK(apply(add_base, 2) == 42);
    base = opaque(100);
    CHECK(apply(add_base, 1) == 101);
    return 0;
}
