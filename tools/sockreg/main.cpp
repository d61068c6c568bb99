#include <cstdio>

#include "sockreg_server.h"

// sockreg takes no words: any (-h among them) gets the usage instead of a server.
int main(int argc, char **)
{
    if (argc > 1) {
        fputs("Usage: sockreg  (no arguments: serves the port-name registry on port 8787 of "
              "localhost until a client sends \"die\")\n",
              stderr);
        return 1;
    }
    return sockreg_run();
}
