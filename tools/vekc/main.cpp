// vekc: the build driver (vekc.h).
#include "vekc.h"

int main(int argc, char **argv)
{
    return vekc_main(argc, argv);
}
