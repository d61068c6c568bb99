| The start-up object of every board program (usercrt0_332.o) and, assembled
| with LIBRARY defined, of every library (libcrt0_332.o). Its crt0 struct opens
| the text (the link script puts section .crt0 first), so a program starts at its
| first byte:
|    +0 bra.w to the start code        +4 the data area's address
|    +8 the checksum (sumfix)          +12 the data length
|   +16 the dependency field's address +20 the bss length
|   +24 the initializers' address      +28 the time stamp (sumfix)
| The words at +4, +12, +16, +20 and +24 are linked addresses and lengths. The
| host's side of the struct (its size, +8, +16 and +28) is libs/aout_format.h.
|
| The start code first finds where it runs. Run where it was linked, it finds
| the initializers where the link script says: behind the bss, where a RAM load
| puts them (usercode.ld), or nowhere (address 0) for a program that runs where
| romload keeps it in EEPROM, its data area stored in place right after the text
| (romcode.ld). Run elsewhere, it is a program kept in EEPROM and linked for RAM:
| EEPROM holds its text with the initializers right after it, and the start
| code copies both to the addresses they were linked for and goes on in the
| copy; up to there it is position-independent and writes nothing but the copy.
| (A program linked to run in place cannot run anywhere else: it ends at once
| with -1.)
| Then the bss is cleared, main is called and its result returned to the kernel;
| exit() leaves through the same return. A library's start code sets up its
| data the same way and returns 0; it names nothing, so that the programs linked
| against the library define their own start, main and exit.
	.section .crt0,"ax"
.ifndef LIBRARY
	.globl	_start
	.globl	__crt0_exit
.endif
_start:
.Lcrt0:
	bra.w	.Lstart
	.long	__data_start
	.long	0
	.long	__data_size
	.long	.Ldependencies
	.long	__bss_size
	.long	__initializers
	.long	0
.Lstart:
	lea	.Lcrt0(%pc),%a0
	movea.l	#_start,%a1
	cmpa.l	%a0,%a1
	beq.s	.Linitialize
	move.l	.Lcrt0+24(%pc),%d0
	beq.s	.Lmisplaced
	move.l	.Lcrt0+4(%pc),%d0
	sub.l	%a1,%d0			| the text's length
	add.l	.Lcrt0+12(%pc),%d0	| and the initializers'
	lsr.l	#2,%d0
	bra.s	2f
1:	move.l	(%a0)+,(%a1)+
2:	subq.l	#1,%d0
	bcc.s	1b
	jmp	(.Lcopied).l
.Lcopied:
	movea.l	.Lcrt0+4(%pc),%a1	| the data area, filled by the copy
	adda.l	.Lcrt0+12(%pc),%a1
	bra.s	.Lclear
.Linitialize:
	movea.l	.Lcrt0+4(%pc),%a1
	move.l	.Lcrt0+12(%pc),%d0
	move.l	.Lcrt0+24(%pc),%d1
	bne.s	.Lcopy
	adda.l	%d0,%a1
	bra.s	.Lclear
.Lcopy:	movea.l	%d1,%a0
	lsr.l	#2,%d0
	bra.s	4f
3:	move.l	(%a0)+,(%a1)+
4:	subq.l	#1,%d0
	bcc.s	3b
.Lclear:
	move.l	.Lcrt0+20(%pc),%d0
	lsr.l	#2,%d0
	bra.s	6f
5:	clr.l	(%a1)+
6:	subq.l	#1,%d0
	bcc.s	5b
.ifdef LIBRARY
	moveq	#0,%d0
	rts
.else
	move.l	%sp,.Lkernel_sp
	jsr	main
	rts
| exit(code): back to the kernel with code, from any depth.
__crt0_exit:
	move.l	4(%sp),%d0
	movea.l	.Lkernel_sp,%sp
	rts
	.lcomm	.Lkernel_sp,4
.endif
.Lmisplaced:
	moveq	#-1,%d0
	rts
| The dependency field: its length word, then room for the program, a library
| and the kernel with names of up to 99 characters each.
	.balign	2
.Ldependencies:
	.short	400
	.space	400

	.section .note.GNU-stack,"",@progbits
