// Helpers of the benchmark programs: the CPU time of this process, and a
// pseudo-terminal whose master the benchmark holds while the program under
// measurement opens the slave.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

// User and system CPU seconds of this process, all its threads together.
inline double process_cpu_seconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct pseudo_terminal {
    int master;
    std::string slave;
};

// Ends the benchmark when the system has no pseudo-terminal to give.
inline pseudo_terminal open_pty()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        perror("posix_openpt");
        exit(1);
    }
    return {master, ptsname(master)};
}
