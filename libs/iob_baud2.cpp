/*
 * Sets and reads a terminal's speed through the termios2 ioctls; each call fetches the current
 * settings first, so only the speed fields change.
 */
#include "iob_baud2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int baud2_set_speed(int fd, int baud)
{
    termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return -1;
    // Clears the output and shifted input speed codes so that BOTHER makes the numeric speeds
    // apply.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baud;
    settings.c_ospeed = baud;
    return ioctl(fd, TCSETSW2, &settings) == 0 ? 0 : -1;
}

long baud2_get_speed(int fd)
{
    termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return -1;
    return settings.c_ospeed;
}

long baud2_get_input_speed(int fd)
{
    termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return -1;
    return settings.c_ispeed;
}
