/* strcat of short constants onto strings of odd length. */
#include "check.h"
#include "kernel.h"

char *strcat(char *to, const char *from);

int strcat_short(void)
{
    char a[16], b[16];
    strcpy(a, "hello");
    strcat(a, "!");
    CHECK(strcmp(a, "hello!") == 0);
    strcat(a, "??");
    CHECK(strcmp(a, "hello!??") == 0);
    strcpy(b, "abc");
    strcat(b + opaque(1), "wxyz");
    CHECK(strcmp(b, "abcwxyz") == 0);
    return 0;
}
