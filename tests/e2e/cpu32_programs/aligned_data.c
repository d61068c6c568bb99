/* Data and bss aligned beyond 4 bytes, after data and bss of sizes that leave
   them off such a boundary. */
#include "check.h"

char before_table[20] = "twenty bytes of data";
int table[2] __attribute__((aligned(8))) = {1, 2};
char before_pool[3];
char pool[16] __attribute__((aligned(8)));
static long long wide __attribute__((aligned(16))) = 0x0102030405060708LL;

int aligned_data(void)
{
    int i;
    CHECK((unsigned long)table % 8 == 0 && (unsigned long)pool % 8 == 0);
    CHECK((unsigned long)&wide % 16 == 0);
    CHECK(table[0] == 1 && table[1] == 2 && wide == 0x0102030405060708LL);
    CHECK(same(before_table, "twenty bytes of data", 20));
    for (i = 0; i < 16; i++)
        CHECK(pool[i] == 0);
    pool[opaque(15)] = 'x';
    before_pool[2] = 'y';
    CHECK(pool[15] == 'x' && pool[0] == 0);
    return 0;
}
