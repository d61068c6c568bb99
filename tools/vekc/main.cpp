// vekc: the build driver (vekc.h).
#include <cstdio>

#include "vekc.h"

int main(int argc, char **argv)
{
    // A line at a time, so that a pipe that takes both outputs reads them in the
    // order they were written: the error output is not buffered at all.
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    return vekc_main(argc, argv);
}
