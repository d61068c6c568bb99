/* Arrays of odd-sized structs: elements copied and swapped by index, and a
   struct holding such an array after a char. */
#include "check.h"

struct rgb {
    u8 r, g, b;
};

struct palette {
    char name;
    struct rgb colors[5];
    char end;
};

/* colors[2] to colors[4] start as zeros. */
static struct palette global_palette = {'p', {{1, 2, 3}, {4, 5, 6}}, 'e'};

__attribute__((noinline)) static void swap(struct rgb *list, int i, int j)
{
    struct rgb t = list[i];
    list[i] = list[j];
    list[j] = t;
}

int struct_arrays(void)
{
    struct palette p = global_palette;
    struct rgb row[7];
    int i, one = opaque(1), three = opaque(3);

    for (i = 0; i < 7; i++) {
        struct rgb c = {(u8)i, (u8)(i * 2), (u8)(i * 3)};
        row[i] = c;
    }
    /* row[i] holds i, 2i, 3i, so after the swap row[1] is 3, 6, 9 and row[3] is 1, 2, 3. */
    swap(row, one, three);
    CHECK(row[1].r == 3 && row[1].b == 9 && row[3].g == 2 && row[6].b == 18);
    /* colors[3] becomes 3, 6, 9 and colors[4] becomes 1, 2, 3, while name and end must survive
       both copies. */
    p.colors[three] = row[one];
    p.colors[4] = p.colors[0];
    CHECK(p.name == 'p' && p.end == 'e');
    CHECK(p.colors[3].g == 6 && p.colors[4].b == 3 && p.colors[1].r == 4);
    /* Replaces the 4, 5, 6 of colors[1] with 3, 6, 9. */
    global_palette.colors[one] = p.colors[three];
    CHECK(global_palette.colors[1].r == 3 && global_palette.end == 'e');
    return 0;
}
