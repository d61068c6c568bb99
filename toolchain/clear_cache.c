/* gcc calls __clear_cache after it writes code into memory: a nested function's
   trampoline on the stack, or a program's own __builtin___clear_cache. Debian's
   m68k libgcc asks Linux to flush the caches there, with a system call (trap
   #0) the board kernel does not have. The CPU32 has no caches, so on the board
   code written to memory runs as it is and there is nothing to do. */

void __clear_cache(void *begin, void *end)
{
    (void)begin;
    (void)end;
}
