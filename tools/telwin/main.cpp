/*
 * Runs telwin on the first argument, or on an empty word when none is given.
 */
#include "telwin.h"

int main(int argc, char **argv)
{
    return telwin_run(argc > 1 ? argv[1] : "");
}
