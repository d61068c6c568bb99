/*
 * Creates the pseudo-terminal pair behind a pty_port: a non-blocking master, and a slave opened by
 * its name and set raw, with both descriptors and the slave's path stored in the port. Each
 * failure closes what was already opened and returns the reason.
 */
#include "pty_port.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

std::string pty_open(pty_port *port)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return std::string("posix_openpt: ") + strerror(errno);
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        std::string why = std::string("pseudo-terminal set-up: ") + strerror(errno);
        close(master);
        return why;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw;
    if (slave < 0 || tcgetattr(slave, &raw) != 0) {
        std::string why = std::string(name) + ": " + strerror(errno);
        close(master);
        if (slave >= 0)
            close(slave);
        return why;
    }
    cfmakeraw(&raw);
    // On top of raw mode, CLOCAL ignores modem control lines and CREAD enables receiving; VMIN 1
    // with VTIME 0 makes a read wait for at least one byte, with no timeout.
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    port->master = master;
    port->slave = slave;
    port->path = name;
    return "";
}

void pty_close(pty_port *port)
{
    if (port->master >= 0)
        close(port->master);
    if (port->slave >= 0)
        close(port->slave);
    // With both reset to -1, a second call closes nothing.
    port->master = port->slave = -1;
}
