/* Bit-fields of every width from 1 to 32, signed and unsigned, at every byte
   offset from 0 to 7 after a char prefix, in structs of one packing, chosen
   with -DPACKING=plain, packed (each struct declared packed) or pragma (under
   #pragma pack(1)): 512 fields, each in a global of its own struct with a char
   after it. The declared type, char, short, int or long, changes with the
   width and the offset.

   Each field is written through its global and through a pointer, and read
   back both ways: the bytes around it must keep their value, and the field
   must hold its bits where the layout puts them, 8 * offset bits in. The
   accesses are functions of their own, reached through a table, so that the
   compiler knows neither the values nor, through the pointer, the place.
   Field k is the one of sign k / 256 (unsigned first), width k / 8 % 32 + 1
   and offset k % 8. */
#include "check.h"

struct field {
    void *at;
    unsigned long (*read_global)(void);
    unsigned long (*read_pointer)(const void *at);
    void (*write_global)(unsigned long value);
    void (*write_pointer)(void *at, unsigned long value);
    u8 size, width, is_signed;
};

/* Each field: F(sign letter, sign, type by offset, width, offset). */
#define OFFSETS(F, ...)                                                            \
    F(__VA_ARGS__, 0) F(__VA_ARGS__, 1) F(__VA_ARGS__, 2) F(__VA_ARGS__, 3)        \
    F(__VA_ARGS__, 4) F(__VA_ARGS__, 5) F(__VA_ARGS__, 6) F(__VA_ARGS__, 7)
#define WIDTHS(F, ...)                                                             \
    OFFSETS(F, __VA_ARGS__, BYTE, 1) OFFSETS(F, __VA_ARGS__, BYTE, 2)              \
    OFFSETS(F, __VA_ARGS__, BYTE, 3) OFFSETS(F, __VA_ARGS__, BYTE, 4)              \
    OFFSETS(F, __VA_ARGS__, BYTE, 5) OFFSETS(F, __VA_ARGS__, BYTE, 6)              \
    OFFSETS(F, __VA_ARGS__, BYTE, 7) OFFSETS(F, __VA_ARGS__, BYTE, 8)              \
    OFFSETS(F, __VA_ARGS__, WORD, 9) OFFSETS(F, __VA_ARGS__, WORD, 10)             \
    OFFSETS(F, __VA_ARGS__, WORD, 11) OFFSETS(F, __VA_ARGS__, WORD, 12)            \
    OFFSETS(F, __VA_ARGS__, WORD, 13) OFFSETS(F, __VA_ARGS__, WORD, 14)            \
    OFFSETS(F, __VA_ARGS__, WORD, 15) OFFSETS(F, __VA_ARGS__, WORD, 16)            \
    OFFSETS(F, __VA_ARGS__, LONG, 17) OFFSETS(F, __VA_ARGS__, LONG, 18)            \
    OFFSETS(F, __VA_ARGS__, LONG, 19) OFFSETS(F, __VA_ARGS__, LONG, 20)            \
    OFFSETS(F, __VA_ARGS__, LONG, 21) OFFSETS(F, __VA_ARGS__, LONG, 22)            \
    OFFSETS(F, __VA_ARGS__, LONG, 23) OFFSETS(F, __VA_ARGS__, LONG, 24)            \
    OFFSETS(F, __VA_ARGS__, LONG, 25) OFFSETS(F, __VA_ARGS__, LONG, 26)            \
    OFFSETS(F, __VA_ARGS__, LONG, 27) OFFSETS(F, __VA_ARGS__, LONG, 28)            \
    OFFSETS(F, __VA_ARGS__, LONG, 29) OFFSETS(F, __VA_ARGS__, LONG, 30)            \
    OFFSETS(F, __VA_ARGS__, LONG, 31) OFFSETS(F, __VA_ARGS__, LONG, 32)
#define FIELDS(F) WIDTHS(F, u, unsigned) WIDTHS(F, s, signed)

/* The declared type by the types that hold the width and by the offset: a
   field's first four offsets take one type and its last four another, so that
   each meets every offset from a 4-byte boundary of its struct. */
#define TYPE_BYTE_0 char
#define TYPE_BYTE_1 char
#define TYPE_BYTE_2 char
#define TYPE_BYTE_3 char
#define TYPE_BYTE_4 short
#define TYPE_BYTE_5 short
#define TYPE_BYTE_6 int
#define TYPE_BYTE_7 int
#define TYPE_WORD_0 short
#define TYPE_WORD_1 short
#define TYPE_WORD_2 short
#define TYPE_WORD_3 short
#define TYPE_WORD_4 int
#define TYPE_WORD_5 int
#define TYPE_WORD_6 int
#define TYPE_WORD_7 int
#define TYPE_LONG_0 int
#define TYPE_LONG_1 int
#define TYPE_LONG_2 int
#define TYPE_LONG_3 int
#define TYPE_LONG_4 long
#define TYPE_LONG_5 long
#define TYPE_LONG_6 long
#define TYPE_LONG_7 long

#define SIGNED_u 0
#define SIGNED_s 1
#define ATTRIBUTE_plain
#define ATTRIBUTE_packed __attribute__((packed))
#define ATTRIBUTE_pragma
#define BEGIN_plain
#define BEGIN_packed
#define BEGIN_pragma _Pragma("pack(1)")
#define END_plain
#define END_packed
#define END_pragma _Pragma("pack()")
#define PASTE(a, b) a##b
#define EXPANDED_PASTE(a, b) PASTE(a, b)
#define WITH_PACKING(what) EXPANDED_PASTE(what, PACKING)

/* u16_3: the unsigned field of 16 bits after 3 chars, in the global g_u16_3. */
#define STRUCT(l, sign, types, w, o)                                               \
    struct l##w##_##o {                                                            \
        char prefix[o];                                                            \
        sign TYPE_##types##_##o field : w;                                         \
        char after;                                                                \
    } WITH_PACKING(ATTRIBUTE_);                                                    \
    static struct l##w##_##o g_##l##w##_##o;
#define ACCESSES(l, sign, types, w, o)                                             \
    static unsigned long read_global_##l##w##_##o(void)                            \
    {                                                                              \
        return g_##l##w##_##o.field;                                               \
    }                                                                              \
    static unsigned long read_pointer_##l##w##_##o(const void *at)                 \
    {                                                                              \
        return ((const struct l##w##_##o *)at)->field;                             \
    }                                                                              \
    static void write_global_##l##w##_##o(unsigned long value)                     \
    {                                                                              \
        g_##l##w##_##o.field = value;                                              \
    }                                                                              \
    static void write_pointer_##l##w##_##o(void *at, unsigned long value)          \
    {                                                                              \
        ((struct l##w##_##o *)at)->field = value;                                  \
    }
#define ENTRY(l, sign, types, w, o)                                                \
    {&g_##l##w##_##o, read_global_##l##w##_##o, read_pointer_##l##w##_##o,         \
     write_global_##l##w##_##o, write_pointer_##l##w##_##o,                        \
     sizeof(struct l##w##_##o), w, SIGNED_##l},

WITH_PACKING(BEGIN_)
FIELDS(STRUCT)
WITH_PACKING(END_)
FIELDS(ACCESSES)
static const struct field fields[] = {FIELDS(ENTRY)};

enum { AROUND = 0xA5 };

/* What the field reads after value was written to it. */
static unsigned long held(const struct field *f, unsigned long value)
{
    unsigned long top = 1UL << (f->width - 1), mask = top | (top - 1);
    return f->is_signed && (value & top) ? value | ~mask : value & mask;
}

/* 1 when the field at offset o holds value, counted from its most significant
   bit at bit 8 * o, and every other bit of its struct is still AROUND's. */
static int in_place(const struct field *f, int o, unsigned long value)
{
    const volatile u8 *bytes = f->at;
    int bit;
    for (bit = 0; bit < f->size * 8; bit++) {
        int field_bit = bit - 8 * o;
        int expected = field_bit >= 0 && field_bit < f->width
                           ? (int)(value >> (f->width - 1 - field_bit)) & 1
                           : (AROUND >> (7 - bit % 8)) & 1;
        if (((bytes[bit / 8] >> (7 - bit % 8)) & 1) != expected)
            return 0;
    }
    return 1;
}

int bitfield_count(void)
{
    return COUNT(fields);
}

/* 0 when field k, written through its global and then through a pointer,
   each time holds the value in place and reads it back both ways; else the
   line of the check that failed. */
int bitfield(int k)
{
    const struct field *f = &fields[k];
    int round;
    for (round = 0; round < 2; round++) {
        unsigned long value = (0x9E3779B9UL * (unsigned long)(k + 1)) ^ (round ? ~0UL : 0);
        fill(f->at, AROUND, f->size);
        if (round == 0)
            f->write_global(value);
        else
            f->write_pointer(f->at, value);
        CHECK(in_place(f, k % 8, value));
        CHECK(f->read_global() == held(f, value));
        CHECK(f->read_pointer(f->at) == held(f, value));
    }
    return 0;
}

/* 0 when every field passes; else 1 + the number of the first that fails. */
int bitfields(void)
{
    int k;
    if (bitfield_count() != 512)
        return -1;
    for (k = 0; k < bitfield_count(); k++)
        if (bitfield(k) != 0)
            return 1 + k;
    return 0;
}
