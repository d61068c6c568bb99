/* Board programs that run where romload stores them in EEPROM. EEPROM keeps a
   program's text and, right after it, its initialised data: at the address the
   program is linked for, that is its data area itself. So here the bss joins the
   initialised data (its zeros travel with it, and the program's whole state lies
   in the block romload reserves), libgcc's global offset table follows it, the
   text is padded up to the data's boundary (see usercode.ld for both), and the
   crt0 struct gives no initializers' address (0), which
   tells the start code that nothing is to be copied. Link with
   VEK_LINK_SCRIPT=romcode.ld and VEK_CODE_ADDR at the EEPROM address the program
   is placed at (romload -addr): nothing is relocated. */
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
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
  }
  .got : { *(.got.plt) *(.got) }
  /* For the crt0 struct only, and local (see usercode.ld). */
  HIDDEN(__data_start = ABSOLUTE(ADDR(.data)));
  HIDDEN(__data_size = . - ADDR(.data));
  HIDDEN(__bss_size = 0);
  HIDDEN(__initializers = 0);
  /DISCARD/ : { *(.comment) *(.note.*) *(.eh_frame) }
}
