/* Board programs: the crt0 struct first, then the code, the read-only data, the
   data and the bss, each right after the other (vekc gives -Ttext). */
SECTIONS
{
  .text : {
    KEEP(*(.crt0))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  }
  .data : {
    *(.data .data.*)
    . = ALIGN(4);
  }
  .bss : {
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
  }
  __data_start = ADDR(.data);
  __data_size = SIZEOF(.data);
  __bss_size = SIZEOF(.bss);
  __initializers = ADDR(.bss) + SIZEOF(.bss);
  _end = __initializers;
  /DISCARD/ : { *(.comment) *(.note.*) *(.eh_frame) }
}
