// 332gcc: the board's cross compiler driver (cross_gcc.h).
#include "cross_gcc.h"

int main(int argc, char **argv)
{
    return cross_gcc_main(std::vector<std::string>(argv + 1, argv + argc));
}
