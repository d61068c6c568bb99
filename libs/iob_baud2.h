// Serial speeds that have no termios constant (14400, 56000, 128000, 256000 baud)
// are set through the kernel's termios2 interface with BOTHER, which names the rate
// in plain numbers. It lives apart because its kernel header cannot be included
// beside <termios.h>.
#pragma once

// Sets both directions of the terminal on fd to speed baud, leaving every other
// setting as it is, once the output already written has gone out. 0, or -1 with
// errno set.
int baud2_set_speed(int fd, int baud);
// The output speed of the terminal on fd in baud (on a pseudo-terminal master:
// the speed its slave was set to), or -1 with errno set.
long baud2_get_speed(int fd);
// The same for the input side.
long baud2_get_input_speed(int fd);
