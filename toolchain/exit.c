/* The way out of a board program, through its start-up object. A member of
   libdefaults.a of its own: a library, whose start-up object has no exit, can
   use the other helpers. */
#include "defaults.h"

void __crt0_exit(int code) __attribute__((noreturn));

void exit(int code)
{
    __crt0_exit(code);
}

void abort(void)
{
    __crt0_exit(-1);
}
