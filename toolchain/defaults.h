/* Runtime helpers of board programs (libdefaults.a), beside the kernel's own
   functions in kernel.h. */
#ifndef DEFAULTS_H
#define DEFAULTS_H

#define NULL ((void *)0)

/* Ends the program: back to the kernel with the code, from any depth. */
void exit(int code);
void abort(void);
/* The text and a line end on the console. */
int puts(const char *text);
void *memmove(void *to, const void *from, unsigned int count);
int memcmp(const void *a, const void *b, unsigned int count);

#endif
