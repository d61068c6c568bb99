#include "sockreg_server.h"

int main()
{
    return sockreg_run();
}
