/* Board programs that run where romload stores them in EEPROM. EEPROM keeps a
   program's text and, right after it, its initialised data: at the address the
   program is linked for, that is its data area itself. So here the bss joins the
   initialised data (its zeros travel with it, and the program's whole state lies
   in the block romload reserves), and the crt0 struct names the data area as the
   initializers' place, which tells the start code that nothing is to be copied.
   Link with VEK_LINK_SCRIPT=romcode.ld and VEK_CODE_ADDR at the EEPROM address
   the program is placed at (romload -addr): nothing is relocated. */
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
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
  }
  __data_start = ADDR(.data);
  __data_size = SIZEOF(.data);
  __bss_size = 0;
  __initializers = ADDR(.data);
  _end = ADDR(.data) + SIZEOF(.data);
  /DISCARD/ : { *(.comment) *(.note.*) *(.eh_frame) }
}
