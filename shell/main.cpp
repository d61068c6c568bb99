/*
 * The program's entry point hands its arguments to vek_main and exits with its result.
 */
#include "vek.h"

int main(int argc, char **argv)
{
    return vek_main(argc, argv);
}
