| The start-up object of every board program. Its crt0 struct opens the text
| (the link script puts section .crt0 first), so a program starts at its first
| byte:
|    +0 bra.w to the start code        +4 the data area's address
|    +8 the checksum (sumfix)          +12 the data length
|   +16 the dependency field's address +20 the bss length
|   +24 the initializers' address      +28 the time stamp (sumfix)
| The start code copies the initializers into the data area, clears the bss,
| calls main and returns its result to the kernel; exit() leaves through the
| same return. Where the initializers lie is the link script's word: behind the
| bss, where a RAM load puts them (usercode.ld), or in the data area itself,
| right after the text, where romload puts them in EEPROM (romcode.ld): then
| nothing is copied.
	.section .crt0,"ax"
	.globl	_start
	.globl	__crt0_exit
_start:
	bra.w	start
	.long	__data_start
	.long	0
	.long	__data_size
	.long	__dependencies
	.long	__bss_size
	.long	__initializers
	.long	0
start:
	movea.l	_start+24,%a0
	movea.l	_start+4,%a1
	move.l	_start+12,%d0
	cmpa.l	%a0,%a1
	bne.s	copy
	adda.l	%d0,%a1
	bra.s	clear
copy:	lsr.l	#2,%d0
	bra.s	2f
1:	move.l	(%a0)+,(%a1)+
2:	subq.l	#1,%d0
	bcc.s	1b
clear:	move.l	_start+20,%d0
	lsr.l	#2,%d0
	bra.s	4f
3:	clr.l	(%a1)+
4:	subq.l	#1,%d0
	bcc.s	3b
	move.l	%sp,__crt0_sp
	jsr	main
	rts
| exit(code): back to the kernel with code, from any depth.
__crt0_exit:
	move.l	4(%sp),%d0
	movea.l	__crt0_sp,%sp
	rts
| The dependency field: its length word, then room for the program, a library
| and the kernel with names of up to 99 characters each.
	.balign	2
__dependencies:
	.short	400
	.space	400

	.lcomm	__crt0_sp,4
	.section .note.GNU-stack,"",@progbits
