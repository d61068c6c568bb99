// C's conversions as the board's gcc has them: the integer promotions and the
// usual arithmetic conversions (int, long and pointers of 32 bits, long above
// int), shifts typed by their left operand, _Bool and enums, sizeof an unsigned
// int, constants typed by their value and form (octal, hexadecimal and binary
// ones above INT_MAX unsigned, a u suffix unsigned, long long ones refused),
// enumerators given by constant expressions, and the arguments of a call
// converted to its parameters' Types.
#include <string>
#include <vector>

#include "line_fixture.h"

namespace {

struct Conversions : TypedLine {};

// Each line's declarations and expression were compiled by m68k-linux-gnu-gcc-12
// -O0 into a program run under qemu-m68k, which printed the expression's type
// (found by _Generic) and its value: those are the expected outputs.
TEST_F(Conversions, EveryIntegerExpressionHasTheValueAndTypeThatGccGives)
{
    expect({
    // The lines that the board's gcc computes otherwise than vek did.
    {"{int m = -8; unsigned int u = 1; m >> u;}", "<int> -4\n"},
    {"{unsigned int u = 1; (2 << u) - 10;}", "<int> -6\n"},
    {"{unsigned int z = 0; -1 < !z;}", "<int> 1\n"},
    {"{unsigned int z = 0; (!z) - 2;}", "<int> -1\n"},
    {"{unsigned char uc = 7; +uc;}", "<int> 7\n"},
    {"{enum EU {EU0, EU7 = 7} eu = EU7; eu - 10;}", "<unsigned int> 4294967293\n"},
    {"{enum EU {EU0, EU7 = 7} eu = EU7; eu < -1;}", "<int> 1\n"},
    {"{unsigned long ul = 1; ul + 7;}", "<long unsigned int> 8\n"},
    {"{long l = 2; 31 | l;}", "<long int> 31\n"},
    {"{long l = 2; unsigned int u = 3; l + u;}", "<long unsigned int> 5\n"},
    {"{010;}", "<int> 8\n"},
    {"{0777 + 1;}", "<int> 512\n"},
    // Every binary operator with a signed and an unsigned operand, and long with unsigned.
    {"{int i = -8; unsigned int u = 3; i + u;}", "<unsigned int> 4294967291\n"},
    {"{int i = -8; unsigned int u = 3; i - u;}", "<unsigned int> 4294967285\n"},
    {"{int i = -8; unsigned int u = 3; i * u;}", "<unsigned int> 4294967272\n"},
    {"{int i = -8; unsigned int u = 3; i / u;}", "<unsigned int> 1431655762\n"},
    {"{int i = -8; unsigned int u = 3; i % u;}", "<unsigned int> 2\n"},
    {"{int i = -8; unsigned int u = 3; i < u;}", "<int> 0\n"},
    {"{int i = -8; unsigned int u = 3; i > u;}", "<int> 1\n"},
    {"{int i = -8; unsigned int u = 3; i <= u;}", "<int> 0\n"},
    {"{int i = -8; unsigned int u = 3; i >= u;}", "<int> 1\n"},
    {"{int i = -8; unsigned int u = 3; i == u;}", "<int> 0\n"},
    {"{int i = -8; unsigned int u = 3; i != u;}", "<int> 1\n"},
    {"{int i = -8; unsigned int u = 3; i & u;}", "<unsigned int> 0\n"},
    {"{int i = -8; unsigned int u = 3; i | u;}", "<unsigned int> 4294967291\n"},
    {"{int i = -8; unsigned int u = 3; i ^ u;}", "<unsigned int> 4294967291\n"},
    {"{int i = -8; unsigned int u = 3; i << u;}", "<int> -64\n"},
    {"{int i = -8; unsigned int u = 3; i >> u;}", "<int> -1\n"},
    {"{int i = -8; unsigned int u = 3; i && u;}", "<int> 1\n"},
    {"{int i = -8; unsigned int u = 3; i || u;}", "<int> 1\n"},
    {"{int i = -8; unsigned int big = 4294967280; big / i;}", "<unsigned int> 0\n"},
    {"{int i = -8; unsigned int big = 4294967280; big % i;}", "<unsigned int> 4294967280\n"},
    {"{int i = -8; unsigned int big = 4294967280; big > i;}", "<int> 0\n"},
    {"{int i = -8; unsigned int big = 4294967280; big + i;}", "<unsigned int> 4294967272\n"},
    {"{unsigned int u = 3; long l = -7; l + u;}", "<long unsigned int> 4294967292\n"},
    {"{unsigned int u = 3; long l = -7; l / u;}", "<long unsigned int> 1431655763\n"},
    {"{unsigned int u = 3; long l = -7; l < u;}", "<int> 0\n"},
    {"{unsigned int u = 3; long l = -7; l >> u;}", "<long int> -1\n"},
    {"{int i = -8; unsigned long ul = 9; ul - i;}", "<long unsigned int> 17\n"},
    {"{int i = -8; unsigned long ul = 9; ul % i;}", "<long unsigned int> 9\n"},
    {"{int i = -8; unsigned long ul = 9; ul >= i;}", "<int> 0\n"},
    {"{unsigned short us = 60000; int i = -8; us * i;}", "<int> -480000\n"},
    {"{unsigned short us = 60000; int i = -8; us < i;}", "<int> 0\n"},
    {"{unsigned char uc = 200; uc - 201;}", "<int> -1\n"},
    {"{_Bool b = 1; b - 2;}", "<int> -1\n"},
    {"{enum EN {EN0 = -1, EN1} en = EN1; en - 10;}", "<int> -10\n"},
    {"{enum EN {EN0 = -1, EN1} en = EN1; en < -1;}", "<int> 0\n"},
    // Every integer type as the left operand of a shift, and as the right one.
    {"{signed char sc = -3; sc >> 1;}", "<int> -2\n"},
    {"{unsigned char uc = 200; uc >> 1;}", "<int> 100\n"},
    {"{short s = -300; s >> 1;}", "<int> -150\n"},
    {"{unsigned short us = 60000; us >> 1;}", "<int> 30000\n"},
    {"{int i = -8; i >> 1;}", "<int> -4\n"},
    {"{unsigned int big = 4294967280; big >> 1;}", "<unsigned int> 2147483640\n"},
    {"{long l = -7; l >> 1;}", "<long int> -4\n"},
    {"{unsigned long ul = 9; ul >> 1;}", "<long unsigned int> 4\n"},
    {"{_Bool b = 1; b >> 1;}", "<int> 0\n"},
    {"{enum EU {EU0, EU7 = 7} eu = EU7; eu >> 1;}", "<unsigned int> 3\n"},
    {"{enum EN {EN0 = -1, EN1} en = EN1; en >> 1;}", "<int> 0\n"},
    {"{signed char sc = -3; sc << 1;}", "<int> -6\n"},
    {"{unsigned char uc = 200; uc << 1;}", "<int> 400\n"},
    {"{short s = -300; s << 1;}", "<int> -600\n"},
    {"{unsigned short us = 60000; us << 1;}", "<int> 120000\n"},
    {"{int i = -8; i << 1;}", "<int> -16\n"},
    {"{unsigned int big = 4294967280; big << 1;}", "<unsigned int> 4294967264\n"},
    {"{long l = -7; l << 1;}", "<long int> -14\n"},
    {"{unsigned long ul = 9; ul << 1;}", "<long unsigned int> 18\n"},
    {"{_Bool b = 1; b << 1;}", "<int> 2\n"},
    {"{enum EU {EU0, EU7 = 7} eu = EU7; eu << 1;}", "<unsigned int> 14\n"},
    {"{enum EN {EN0 = -1, EN1} en = EN1; en << 1;}", "<int> 0\n"},
    {"{signed char n = 2; 64 >> n;}", "<int> 16\n"},
    {"{unsigned char n = 2; 64 >> n;}", "<int> 16\n"},
    {"{short n = 2; 64 >> n;}", "<int> 16\n"},
    {"{unsigned short n = 2; 64 >> n;}", "<int> 16\n"},
    {"{int n = 2; 64 >> n;}", "<int> 16\n"},
    {"{unsigned int n = 2; 64 >> n;}", "<int> 16\n"},
    {"{long n = 2; 64 >> n;}", "<int> 16\n"},
    {"{unsigned long n = 2; 64 >> n;}", "<int> 16\n"},
    {"{_Bool n = 1; 64 >> n;}", "<int> 32\n"},
    {"{enum EU {EU0, EU2 = 2} n = EU2; 64 >> n;}", "<int> 16\n"},
    {"{enum EN {EN0 = -1, EN2 = 2} n = EN2; 64 >> n;}", "<int> 16\n"},
    {"{unsigned int u = 3; -64 >> u;}", "<int> -8\n"},
    {"{unsigned int u = 3; unsigned int big = 4294967280; big >> u;}",
     "<unsigned int> 536870910\n"},
    {"{(unsigned char)1 << 31;}", "<int> -2147483648\n"},
    // Unary operators promote their operand; ! gives an int.
    {"{unsigned char uc = 200; -uc;}", "<int> -200\n"},
    {"{unsigned short us = 60000; ~us;}", "<int> -60001\n"},
    {"{_Bool b = 1; +b;}", "<int> 1\n"},
    {"{unsigned int u = 3; -u;}", "<unsigned int> 4294967293\n"},
    {"{long l = -7; ~l;}", "<long int> 6\n"},
    {"{long l = -7; !l;}", "<int> 0\n"},
    {"{enum EU {EU0, EU7 = 7} eu = EU7; -eu;}", "<unsigned int> 4294967289\n"},
    {"{enum EN {EN0 = -1, EN1} en = EN1; ~en;}", "<int> -1\n"},
    {"{unsigned int big = 4294967280; !big;}", "<int> 0\n"},
    {"{signed char sc = -3; +sc;}", "<int> -3\n"},
    // A _Bool takes 0 or 1 in every store.
    {"{_Bool b = 256; b;}", "<_Bool> 1\n"},
    {"{_Bool b = 0; b = 2;}", "<_Bool> 1\n"},
    {"{_Bool b = 1; ++b;}", "<_Bool> 1\n"},
    {"{_Bool b = 0; --b;}", "<_Bool> 1\n"},
    {"{_Bool b = 1; b += 2;}", "<_Bool> 1\n"},
    {"{_Bool b = 1; b + 1;}", "<int> 2\n"},
    {"{_Bool b = 1; b++;}", "<_Bool> 1\n"},
    {"{_Bool b = 0; b--;}", "<_Bool> 0\n"},
    {"{_Bool b; int *p = (int *)0; b = p;}", "<_Bool> 0\n"},
    });
}

// sizeof gives an unsigned int (size_t on the board), and a hexadecimal, octal or
// binary constant above INT_MAX is an unsigned int, as C types them: at INT_MAX,
// INT_MAX + 1 and UINT_MAX, in arithmetic, comparisons, shifts and division.
// Values and types are gcc's, as above.
TEST_F(Conversions, SizeofAndConstantsAboveIntMaxAreUnsigned)
{
    expect({
        {"{sizeof(int);}", "<unsigned int> 4\n"},
        {"{sizeof(int) - 5;}", "<unsigned int> 4294967295\n"},
        {"{sizeof(char) - 2 < 0;}", "<int> 0\n"},
        {"{-1 < sizeof(int);}", "<int> 0\n"},
        {"{sizeof(short) * -1;}", "<unsigned int> 4294967294\n"},
        {"{short s = -300; 1 <= s - sizeof(s);}", "<int> 1\n"},
        {"{short s = -300; sizeof(+s);}", "<unsigned int> 4\n"},
        {"{int i = -8; i / sizeof(int);}", "<unsigned int> 1073741822\n"},
        {"{int i = -8; i % sizeof(short);}", "<unsigned int> 0\n"},
        {"{sizeof(int) >> 1;}", "<unsigned int> 2\n"},
        {"{1 << sizeof(char);}", "<int> 2\n"},
        {"{long l = -7; l + sizeof(l);}", "<long unsigned int> 4294967293\n"},
        {"{!sizeof(int);}", "<int> 0\n"},
        {"{-sizeof(int);}", "<unsigned int> 4294967292\n"},
        {"{~sizeof(char);}", "<unsigned int> 4294967294\n"},
        {"{sizeof(int) == 4;}", "<int> 1\n"},
        {"{(int)sizeof(int) - 5;}", "<int> -1\n"},
        {"{int a[3]; sizeof(a) / sizeof(a[0]);}", "<unsigned int> 3\n"},
        {"{int i = -8; i < sizeof(i);}", "<int> 0\n"},
        {"{int i = -8; sizeof(i) > i;}", "<int> 0\n"},
    });
    expect({
        {"{0x7fffffff;}", "<int> 2147483647\n"},
        {"{0x80000000;}", "<unsigned int> 2147483648\n"},
        {"{0xffffffff;}", "<unsigned int> 4294967295\n"},
        {"{017777777777;}", "<int> 2147483647\n"},
        {"{020000000000;}", "<unsigned int> 2147483648\n"},
        {"{037777777777;}", "<unsigned int> 4294967295\n"},
        {"{0b1111111111111111111111111111111;}", "<int> 2147483647\n"},
        {"{0b10000000000000000000000000000000;}", "<unsigned int> 2147483648\n"},
        {"{0b11111111111111111111111111111111;}", "<unsigned int> 4294967295\n"},
        {"{0x80000000 + 1;}", "<unsigned int> 2147483649\n"},
        {"{0xffffffff + 1;}", "<unsigned int> 0\n"},
        {"{0x80000000 - 1;}", "<unsigned int> 2147483647\n"},
        {"{0xffffffff * 2;}", "<unsigned int> 4294967294\n"},
        {"{-0x80000000;}", "<unsigned int> 2147483648\n"},
        {"{-0x7fffffff;}", "<int> -2147483647\n"},
        {"{~0xffffffff;}", "<unsigned int> 0\n"},
        {"{~0x7fffffff;}", "<int> -2147483648\n"},
        {"{0x7fffffff - 0x80000000;}", "<unsigned int> 4294967295\n"},
        {"{0xffffffff > 0;}", "<int> 1\n"},
        {"{0x80000000 > 0;}", "<int> 1\n"},
        {"{0x80000000 < 0;}", "<int> 0\n"},
        {"{int i = -1; 0xffffffff == i;}", "<int> 1\n"},
        {"{int i = -1; i < 0x80000000;}", "<int> 0\n"},
        {"{int i = -1; i < 0x7fffffff;}", "<int> 1\n"},
        {"{0x7fffffff < 0x80000000;}", "<int> 1\n"},
        {"{-1 < 0x80000000;}", "<int> 0\n"},
        {"{-1 < 037777777777;}", "<int> 0\n"},
        {"{020000000000 > 1;}", "<int> 1\n"},
        {"{0b10000000000000000000000000000000 > 0;}", "<int> 1\n"},
        {"{-1 < 0b11111111111111111111111111111111;}", "<int> 0\n"},
        {"{0x80000000 >> 31;}", "<unsigned int> 1\n"},
        {"{0xffffffff >> 4;}", "<unsigned int> 268435455\n"},
        {"{0x7fffffff >> 30;}", "<int> 1\n"},
        {"{0x80000000 << 1;}", "<unsigned int> 0\n"},
        {"{020000000000 >> 30;}", "<unsigned int> 2\n"},
        {"{0b10000000000000000000000000000000 >> 31;}", "<unsigned int> 1\n"},
        {"{-8 >> 0x80000001 % 32;}", "<int> -4\n"},
        {"{0xffffffff / 2;}", "<unsigned int> 2147483647\n"},
        {"{0x80000000 / -1;}", "<unsigned int> 0\n"},
        {"{-8 / 0x80000000;}", "<unsigned int> 1\n"},
        {"{0xffffffff % 10;}", "<unsigned int> 5\n"},
        {"{int i = -8; i / 0xffffffff;}", "<unsigned int> 0\n"},
        {"{0x7fffffff / -1;}", "<int> -2147483647\n"},
        {"{037777777777 / 3;}", "<unsigned int> 1431655765\n"},
        {"{0b11111111111111111111111111111111 / 3;}", "<unsigned int> 1431655765\n"},
        {"{-020000000000;}", "<unsigned int> 2147483648\n"},
        {"{long l = -1; l < 0x80000000;}", "<int> 0\n"},
        {"{long l = 2; l + 0x80000000;}", "<long unsigned int> 2147483650\n"},
        {"{unsigned int u = 5; u - 0x7fffffff;}", "<unsigned int> 2147483654\n"},
        {"{0x10;}", "<int> 16\n"},
        {"{2147483647;}", "<int> 2147483647\n"},
        {"{2147483647 + 0;}", "<int> 2147483647\n"},
        {"{-2147483647 - 1;}", "<int> -2147483648\n"},
        {"{int i = 2147483647; i == 017777777777;}", "<int> 1\n"},
    });
    // Enumerators of such values, an enum object printing under its own name.
    expect({
        {"{enum V { V0 = 0x80000000 }; V0;}", "<unsigned int> 2147483648\n"},
        {"{enum V { V0 = 0x80000000 }; enum V v = V0; v;}", "<enum V> 2147483648\n"},
        {"{enum X { X0 = sizeof(int) - 5 }; X0;}", "<unsigned int> 4294967295\n"},
        {"{enum X2 { X1 = sizeof(int) }; X1;}", "<int> 4\n"},
        {"{enum Y { Y0 = -1, Y1 = 0x7fffffff }; Y1;}", "<int> 2147483647\n"},
    });
}

// C makes a decimal constant above INT_MAX, and any above 32 bits, a long long,
// which typed C does not compute: such a constant is refused by name, and
// nothing of the line runs. Converted at once to an integer type of 4 bytes or
// fewer (a cast, in an enumerator too, an assignment, an initializer, an
// argument) it has C's value there, that of its low bits: those values are
// gcc's, as above.
TEST_F(Conversions, LongLongConstantsAreRefusedUnlessConvertedAtOnce)
{
    const std::string refused = "error: the constant ";
    const std::string long_long = " is a long long, which is not supported\n";
    expect({
        {"2147483648", refused + "2147483648" + long_long},
        {"4294967295", refused + "4294967295" + long_long},
        {"-2147483648", refused + "2147483648" + long_long},
        {"4294967295 + 0", refused + "4294967295" + long_long},
        {"0x100000000", refused + "0x100000000" + long_long},
        {"0400000000000 > 0", refused + "0400000000000" + long_long},
        {"0b100000000000000000000000000000000 >> 1",
         refused + "0b100000000000000000000000000000000" + long_long},
        {"{unsigned int u = 1; u == 4294967295;}", refused + "4294967295" + long_long},
        {"{unsigned int u = 1; u += 4294967296;}", refused + "4294967296" + long_long},
        {"0xffffffffffffffff",
         refused + "0xffffffffffffffff is an unsigned long long, which is not supported\n"},
        {"0x10000000000000000",
         refused + "0x10000000000000000 is too large for any integer type\n"},
        {"18446744073709551615 / 2",
         refused + "18446744073709551615 is too large for any integer type\n"},
        {"{int *p = 4294967296;}", refused + "4294967296" + long_long},
        {"enum L {L0 = 4294967296}", refused + "4294967296" + long_long},
        {"enum N {N0 = (unsigned int)4294967297 + 1, N1 = (_Bool)4294967296, N2 = (short)0x123456789}",
         "<enum N (size 4): \n    N0=2\n    N1=1\n    N2=26505\n>\n"},
        {"int big[4294967296]", refused + "4294967296" + long_long},
        {"int big[0x80000000]", "error: the array size 2147483648 is too large\n"},
        // A macro's constant is refused where the macro is used, not where it is defined.
        {"#define BIG 4294967296", "<void>\n"},
        {"BIG - 1", refused + "4294967296" + long_long},
        {"(unsigned int)BIG", "<unsigned int> 0\n"},
    });
    expect({
        {"{(unsigned int)4294967295;}", "<unsigned int> 4294967295\n"},
        {"{(int)4294967296;}", "<int> 0\n"},
        {"{(unsigned char)0x1ff00000001;}", "<unsigned char> 1\n"},
        {"{(short)2147483648;}", "<short int> 0\n"},
        {"{(_Bool)0x100000000;}", "<_Bool> 1\n"},
        {"{(long)0xffffffffffffffff;}", "<long int> -1\n"},
        {"{unsigned int u = 4294967295; u;}", "<unsigned int> 4294967295\n"},
        {"{int i; i = 3000000000; i;}", "<int> -1294967296\n"},
        {"{_Bool b = 4294967296; b;}", "<_Bool> 1\n"},
        {"{unsigned short us; us = 0x123456789; us;}", "<short unsigned int> 26505\n"},
        {"{enum EU {EU0, EU7 = 7} eu = 4294967295; eu;}", "<enum EU> 4294967295\n"},
        {"{unsigned long ul = 2147483648; ul - 1;}", "<long unsigned int> 2147483647\n"},
    });
    // An argument converts to its prototype's parameter so too; without one the
    // argument would be a long long.
    EXPECT_EQ(run("typedef int fu(unsigned int); ((fu *)0x1000)(4294967295)"), "");
    EXPECT_EQ(answer({"00000000"}), std::vector<std::string>{"j1000,4:FFFFFFFF"});
    EXPECT_EQ(out.take(), "<int> 0\n");
    expect({{"typedef int fn(); ((fn *)0x1000)(4294967296)", refused + "4294967296" + long_long}});
}

// A u or U suffix makes a constant unsigned, as C has it: an unsigned int where
// the value fits 32 bits, else an unsigned long long, refused as the long long
// constants above are; an l (with a u or not) makes a long, which typed C
// refuses. The values and types are gcc's, as above.
TEST_F(Conversions, TheUnsignedSuffixMakesAnUnsignedConstant)
{
    const std::string refused = "error: the constant ";
    const std::string unsigned_long_long = " is an unsigned long long, which is not supported\n";
    expect({
        {"5u", "<unsigned int> 5\n"},
        {"0xFFu", "<unsigned int> 255\n"},
        {"10U", "<unsigned int> 10\n"},
        {"0b101u", "<unsigned int> 5\n"},
        {"017u", "<unsigned int> 15\n"},
        {"5u - 10", "<unsigned int> 4294967291\n"},
        {"-1u", "<unsigned int> 4294967295\n"},
        {"-5U / 2", "<unsigned int> 2147483645\n"},
        {"2147483648u", "<unsigned int> 2147483648\n"},
        {"4294967295u", "<unsigned int> 4294967295\n"},
        {"1u << 31", "<unsigned int> 2147483648\n"},
        {"(1u << 31) >> 31", "<unsigned int> 1\n"},
        {"1 << 3u", "<int> 8\n"},
        {"-8 >> 1u", "<int> -4\n"},
        {"-1 < 0u", "<int> 0\n"},
        {"5u > -1", "<int> 0\n"},
        {"100u - 101 < 0", "<int> 0\n"},
        {"7u % 3", "<unsigned int> 1\n"},
        {"~0u", "<unsigned int> 4294967295\n"},
        {"3U * -2", "<unsigned int> 4294967290\n"},
        {"10u / 3u", "<unsigned int> 3\n"},
        {"-10 / 3u", "<unsigned int> 1431655762\n"},
        {"(unsigned char)0x1FFu", "<unsigned char> 255\n"},
        {"(short)65535u", "<short int> -1\n"},
        {"(int)5ll", "<int> 5\n"},
        {"enum EX {EX0 = 5u, EX1 = 0xFFFFFFFFu}",
         "<enum EX (size 4): \n    EX0=5\n    EX1=4294967295\n>\n"},
        {"EX0", "<int> 5\n"},
        {"EX1", "<unsigned int> 4294967295\n"},
        {"{enum EX e = EX0; e - 10;}", "<unsigned int> 4294967291\n"},
        {"{int a[3u]; sizeof(a);}", "<unsigned int> 12\n"},
        {"4294967296u", refused + "4294967296u" + unsigned_long_long},
        {"0x100000000u + 1", refused + "0x100000000u" + unsigned_long_long},
        {"5ULL", refused + "5ULL" + unsigned_long_long},
        {"0xFFFFFFFFFFFFFFFFull", refused + "0xFFFFFFFFFFFFFFFFull" + unsigned_long_long},
        {"5ll", refused + "5ll is a long long, which is not supported\n"},
        {"5l", "error: a long constant is not supported\n"},
        {"5ul", "error: a long constant is not supported\n"},
        {"5lu", "error: a long constant is not supported\n"},
        {"5LU", "error: a long constant is not supported\n"},
        {"5uL", "error: a long constant is not supported\n"},
        {"0xFFUl", "error: a long constant is not supported\n"},
    });
}

// Enumerators given by constant expressions, negative ones included; the values
// and types are gcc's (as above), an enum object printing under its own name.
TEST_F(Conversions, EnumeratorsAreConstantExpressionsAndTheConstantsInts)
{
    expect({
        {"enum E {A = -1, B = 1 + 2, C, D = B * 4 - A, F = sizeof(int) << 2}",
         "<enum E (size 4): \n    A=-1\n    B=3\n    C=4\n    D=13\n    F=16\n>\n"},
        {"A", "<int> -1\n"},
        {"B", "<int> 3\n"},
        {"C", "<int> 4\n"},
        {"D", "<int> 13\n"},
        {"F", "<int> 16\n"},
        {"{enum E e = C; e - 10;}", "<int> -6\n"},
        {"enum P {P0 = 1 << 3, P1 = 10 / 3, P2 = (unsigned char)300, P3 = -5 % 3 + !0, "
         "P4 = 1 ? 7 : 8}",
         "<enum P (size 4): \n    P0=8\n    P1=3\n    P2=44\n    P3=-1\n    P4=7\n>\n"},
        {"{enum P p = P4; p - 8;}", "<int> -1\n"},
        {"enum U {U0 = (unsigned int)-16, U1}",
         "<enum U (size 4): \n    U0=4294967280\n    U1=4294967281\n>\n"},
        {"U1", "<unsigned int> 4294967281\n"},
        {"{enum U x = U1; x - 16;}", "<unsigned int> 4294967265\n"},
        {"{enum U x = U1; x;}", "<enum U> 4294967281\n"},
    });
    expect({
        {"{int v; enum Q {Q0 = v};}", "error: enumerator value for Q0 is not an integer constant\n"},
        {"enum R {R0 = 1 / 0}", "error: enumerator value for R0 is not an integer constant\n"},
        {"enum S {S0 = 1, S1 = S0 + nothing}",
         "error: enumerator value for S1 is not an integer constant\n"},
    });
}

// An enumeration constant declared at the prompt takes no name bound already,
// unless it is the same constant again (a header's enum read after a program's
// symbols have declared it): the line is an error and binds nothing.
TEST_F(Conversions, AnEnumConstantWhoseNameIsBoundIsAnError)
{
    expect({
        {"enum E1 {A1 = 1}", "<enum E1 (size 4): \n    A1=1\n>\n"},
        {"enum F1 {B1 = 5, A1 = 2}", "error: A1 is already defined\n"},
        {"A1", "<int> 1\n"},
        {"B1", "error: B1 undefined\n"},
        {"enum F1 {B1 = 5, C1 = 2}", "<enum F1 (size 4): \n    B1=5\n    C1=2\n>\n"},
        {"enum G1 {A1 = 1, D1}", "<enum G1 (size 4): \n    A1=1\n    D1=2\n>\n"},
        {"enum H1 {H0 = 0xFFFFFFFFu}", "<enum H1 (size 4): \n    H0=4294967295\n>\n"},
        {"enum J1 {H0 = -1}", "error: H0 is already defined\n"},
        {"enum K1 {K0 = 1, K0 = 2}", "error: K0 is already defined\n"},
        {"int v1", "<void>\n"},
        {"enum L1 {v1}", "error: v1 is already defined\n"},
        // The parser binds an enum's constants as it meets them, outside any block.
        {"{enum M1 {A1 = 3} m = A1; m + A1;}", "error: A1 is already defined\n"},
        {"A1", "<int> 1\n"},
    });
}

// A constant with a leading 0 is octal (gcc's values); a digit 8 or 9 in one is
// an error and nothing of the line runs.
TEST_F(Conversions, ALeadingZeroMakesAnOctalConstant)
{
    const std::string error = "Error in User Interaction around line 1:\n\tinvalid digit ";
    expect({
        {"010 + 0", "<int> 8\n"},
        {"-017", "<int> -15\n"},
        {"0", "<int> 0\n"},
        {"08", error + "\"8\" in octal constant\n"},
        {"1 + 0779", error + "\"9\" in octal constant\n"},
        {"7", "<int> 7\n"},
    });
}

// A call converts each argument to its parameter's Type where the function has
// a prototype: the board gets what gcc's caller would pass.
TEST_F(Conversions, ACallConvertsItsArgumentsToThePrototypesTypes)
{
    struct Call {
        std::string line, request;
    } calls[] = {
        {"typedef int fb(_Bool); ((fb *)0x1000)(7)", "j1000,4:00000001"},
        {"typedef int fb2(_Bool, _Bool); ((fb2 *)0x1000)(0, -5)", "j1000,8:0000000000000001"},
        {"typedef int fc(unsigned char); ((fc *)0x1000)(300)", "j1000,4:0000002C"},
        {"typedef int fs(signed char); ((fs *)0x1000)(255)", "j1000,4:FFFFFFFF"},
        {"typedef int fh(short, unsigned short); ((fh *)0x1000)(0x18000, -1)",
         "j1000,8:FFFF80000000FFFF"},
        {"typedef int fv(void); ((fv *)0x1000)()", "j1000,0:"},
        // Without a prototype, and past the parameters, the words go as they are.
        {"typedef int fn(); ((fn *)0x1000)(300, -1)", "j1000,8:0000012CFFFFFFFF"},
        {"typedef int fo(char); ((fo *)0x1000)(300, 300)", "j1000,8:0000002C0000012C"},
    };
    for (const Call &c : calls) {
        EXPECT_EQ(run(c.line), "") << c.line;
        EXPECT_EQ(answer({"00000000"}), std::vector<std::string>{c.request}) << c.line;
        EXPECT_EQ(out.take(), "<int> 0\n") << c.line;
    }
}

// The byte machine converts no floating value: a line that needs one converted
// is refused by name, and nothing runs.
TEST_F(Conversions, FloatConversionsAreRefusedByName)
{
    expect({
        {"typedef int ff(float); ((ff *)0x1000)(3)",
         "error: passing an int to a float parameter is not supported\n"},
        {"typedef int fi(int); {float g; ((fi *)0x1000)(g);}",
         "error: passing a float to an int parameter is not supported\n"},
        {"typedef int fu(unsigned char); {float g; ((fu *)0x1000)(g);}",
         "error: passing a float to an unsigned char parameter is not supported\n"},
        {"typedef int fn(); {float g; ((fn *)0x1000)(g);}",
         "error: passing a float where no parameter type is known is not supported\n"},
        {"{float fa; fa += 1;}", "error: converting an int to a float is not supported\n"},
        {"{float fa; fa = 1;}", "error: converting an int to a float is not supported\n"},
        {"{float fa; (int)fa;}", "error: converting a float to an int is not supported\n"},
        {"{float fa; long l; l = fa;}", "error: converting a float to a long is not supported\n"},
        {"{float fa; _Bool b; b = fa;}", "error: converting a float to a _Bool is not supported\n"},
        {"(float)(unsigned char)1",
         "error: converting an unsigned char to a float is not supported\n"},
        {"{float fa; fa == 0;}", "error: converting an int to a float is not supported\n"},
        {"{float fa; fa = fa; *(int *)&fa;}", "<int> 0\n"},
    });
    // A float argument to a float parameter is passed as its bits.
    EXPECT_EQ(run("typedef int ff(float); {float g; *(int *)&g = 0x3fa00000; ((ff *)0x1000)(g);}"),
              "");
    EXPECT_EQ(answer({"00000002"}), std::vector<std::string>{"j1000,4:3FA00000"});
    EXPECT_EQ(out.take(), "<int> 2\n");
}

// The byte machine computes nothing with a float and has no value of 8 bytes: a
// line that would is refused by name before anything runs, and no board request
// is made. A float is still read, stored and printed whole.
TEST_F(Conversions, FloatAndDoubleOperationsAreRefusedByNameBeforeAnythingRuns)
{
    // A program's doubles and functions returning them, as its stabs give them.
    auto bind = [](const char *name, Type *type, uint32_t address) {
        symbol_define_global(symbol_create(name), value_make(type, LOC_ADDRESS, (int32_t)address));
    };
    bind("gd", type_Atom(TYPE_DOUBLE), 0x3000);
    bind("gld", type_Atom(TYPE_LONG_DOUBLE), 0x3008);
    bind("rd", type_make_function(type_Atom(TYPE_DOUBLE), nullptr), 0x1000);
    bind("rld", type_make_function(type_Atom(TYPE_LONG_DOUBLE), nullptr), 0x1010);
    const std::string condition = "error: comparing a float with 0 is not supported\n";
    expect({
        {"float gf", "<void>\n"},
        {"float gf2", "<void>\n"},
        {"gd", "error: reading a double object is not supported\n"},
        {"gd > gf", "error: reading a double object is not supported\n"},
        {"gd = gd", "error: reading a double object is not supported\n"},
        {"gf = gd", "error: reading a double object is not supported\n"},
        {"{typeof(gd) d; d;}", "error: reading a double object is not supported\n"},
        {"gld", "error: reading a long double object is not supported\n"},
        {"rd()", "error: calling a function returning double is not supported\n"},
        {"rld()", "error: calling a function returning long double is not supported\n"},
        {"union W {int w[2];} uw", "<void>\n"},
        {"uw", "error: reading a union of 8 bytes is not supported\n"},
        {"struct P8 {int a; int b;} p8", "<void>\n"},
        {"typedef int fn(); ((fn *)0x1000)(p8)", "error: passing a struct of 8 bytes is not supported\n"},
        {"((fn *)0x1000)(1 ? p8 : p8)", "error: passing a struct of 8 bytes is not supported\n"},
        {"gf == gf2", "error: comparing floats is not supported\n"},
        {"gf != gf2", "error: comparing floats is not supported\n"},
        {"gf < gf2", "error: comparing floats is not supported\n"},
        {"gf >= gf2", "error: comparing floats is not supported\n"},
        {"gf + gf2", "error: adding floats is not supported\n"},
        {"gf - gf2", "error: subtracting floats is not supported\n"},
        {"gf * gf2", "error: multiplying floats is not supported\n"},
        {"gf / gf2", "error: dividing floats is not supported\n"},
        {"gf += gf2", "error: adding floats is not supported\n"},
        {"gf -= gf2", "error: subtracting floats is not supported\n"},
        {"gf *= gf2", "error: multiplying floats is not supported\n"},
        {"gf /= gf2", "error: dividing floats is not supported\n"},
        {"-gf", "error: negating a float is not supported\n"},
        {"gf++", "error: incrementing a float is not supported\n"},
        {"++gf", "error: incrementing a float is not supported\n"},
        {"gf--", "error: decrementing a float is not supported\n"},
        {"--gf", "error: decrementing a float is not supported\n"},
        {"!gf", condition},
        {"gf && 1", condition},
        {"0 || gf", condition},
        {"gf ? 1 : 2", condition},
        {"if (gf) 1", condition},
        {"while (gf) break", condition},
        {"{int i; for (i = 0; gf; i++) 1;}", condition},
        // What C refuses for any float.
        {"~gf", "error: can't use ~ on Type <float>\n"},
        {"gf % 2", "error: can't compile int binop <float> % <int>\n"},
        {"1 << gf", "error: can't compile int binop <int> << <float>\n"},
        {"(&gf)[gf]", "error: array subscript is not an integer\n"},
        // What the byte machine does with a float: moves its word.
        {"{float f; float g; *(int *)&g = 0x3fa00000; f = g; f;}", "<float> 1.25\n"},
        {"{float f; *(int *)&f = 0xbfa00000; 1 ? f : f;}", "<float> -1.25\n"},
        {"{float f; *(int *)&f = 0x3fa00000; +f;}", "<float> 1.25\n"},
        {"{struct FS {float a; int b;} s; *(int *)&s.a = 0x40200000; s.b = 2; s;}",
         "{ a=2.5, b=2} \n"},
    });
}

} // namespace
