/* Board programs: the crt0 struct first, then the code, the read-only data, the
   data with the global offset table of any PIC member of libgcc (the board's
   own routines have none), and the bss, each right after the other (vekc gives
   -Ttext). The table's entries are the linked addresses of data that such code
   reaches through it, so it is
   initialised data like any other; ld reaches it from its own output section
   only. ld starts each part at its most aligned member's boundary, which may
   lie beyond 4 bytes (aligned(8) data or bss): the part before it is padded up
   to that boundary with zeros of its own, so no gap is left between them. The
   padding before the bss is in the data and, when the table is there, in the
   table too. */
SECTIONS
{
  .text : {
    KEEP(*(.crt0))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    . = ALIGN(ALIGNOF(.data));
  }
  .data : {
    *(.data .data.*)
    . = ALIGN(4);
    . = ALIGN(ALIGNOF(.bss));
  }
  .got : {
    *(.got.plt) *(.got)
    . = ALIGN(ALIGNOF(.bss));
  }
  .bss : {
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
  }
  /* For the crt0 struct only: local, so that a library linked with this script
     does not hand them to the programs linked against it. */
  HIDDEN(__data_start = ABSOLUTE(ADDR(.data)));
  HIDDEN(__data_size = ADDR(.bss) - ADDR(.data));
  HIDDEN(__bss_size = SIZEOF(.bss));
  HIDDEN(__initializers = ABSOLUTE(ADDR(.bss) + SIZEOF(.bss)));
  /DISCARD/ : { *(.comment) *(.note.*) *(.eh_frame) }
}
