/* The board has no C library. The compiler's own <limits.h>, made for m68k
   Linux, first includes the C library's, which this file stands for; the
   compiler's header then defines every limit itself. */
