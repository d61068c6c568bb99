// The kernel's own termios2 record, which carries the speed as a number (also the
// speeds without a Bnnn constant); it cannot share a file with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "pty_port.h"

uint32_t pty_host_speed(int master)
{
    // On the master side these calls read the slave's settings.
    struct termios2 settings;
    if (ioctl(master, TCGETS2, &settings) != 0)
        return 0;
    return settings.c_ospeed;
}
