/* The board has no C library. The compiler's own <stdint.h>, made for m68k
   Linux, takes the types from the C library's, which this file stands for:
   they are the compiler's own, from its stdint-gcc.h. */
#include <stdint-gcc.h>
