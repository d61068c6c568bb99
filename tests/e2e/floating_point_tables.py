"""Writes the expected results that three programs of cpu32_programs/ check, of
the board's floating-point arithmetic: long_double_cases.h, of sums,
differences, products, quotients and order of pairs of long doubles and of
conversions to and from float, double and integers; complex_cases.h, of
products and quotients of complex float, double and long double values, all of
finite operands; and float_double_cases.h, of sums, differences, products,
quotients and order of pairs of floats and of doubles, infinities and NaNs
among them, and of complex products that gcc computes with those.

Values are computed exactly as fractions on the host and rounded to the nearest
(ties to even) into the m68k's 96-bit extended format, where exponent 0 is no
different from the others (2^-16383 with the integer bit set, down to the
denormal 2^-16446), and into IEEE float and double. The long double operands mix
random bits with the cases rounding turns on: ties either way, carries into the
next exponent, cancellation, results below the least normal, overflow. The
x87's long double has the same mantissa and range but for that lowest exponent;
the tables' normal cases agree with it. A complex result is given exact, to 64
bits, for the program to hold the board's within its error bound. A float or
double result is IEEE's, with a NaN operand quieted (the left one first) and
gcc's default NaN for an invalid operation; the double ones without NaNs are
checked against the host's own binary64 arithmetic as they are written.

    python3 tests/e2e/floating_point_tables.py   (from anywhere; rewrites all three)
"""
import os
import random
import struct
from fractions import Fraction

PROGRAMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cpu32_programs")
BIAS = 16383
QUANTUM = 16446  # a mantissa's unit at exponent e is 2^(e - 16446)
TOP = 1 << 63
INF = "inf"


def decode(x):
    """A finite extended (sign and exponent word, mantissa) as a fraction."""
    se, m = x
    e = se & 0x7FFF
    assert e != 0x7FFF
    value = Fraction(m) * Fraction(2) ** (e - QUANTUM)
    return -value if se >> 15 else value


def round_even(value):
    """A nonnegative fraction rounded to the nearest integer, ties to even."""
    whole, rest = divmod(value.numerator, value.denominator)
    twice = 2 * rest
    if twice > value.denominator or (twice == value.denominator and whole & 1):
        whole += 1
    return whole


def exponent_of(value):
    """floor(log2(value)) of a positive fraction."""
    e = value.numerator.bit_length() - value.denominator.bit_length()
    if Fraction(2) ** e > value:
        e -= 1
    return e


def encode(value, negative_zero=False):
    """The extended nearest to a fraction; its sign for 0 from negative_zero."""
    negative = value < 0 or (value == 0 and negative_zero)
    magnitude = abs(value)
    sign = 0x8000 if negative else 0
    if magnitude == 0:
        return (sign, 0)
    e = max(exponent_of(magnitude) + BIAS, 0)
    m = round_even(magnitude / Fraction(2) ** (e - QUANTUM))
    if m >> 64:
        m >>= 1
        e += 1
    if e >= 0x7FFF:
        return (sign | 0x7FFF, 0)
    return (sign | e, m)


def encode_ieee(value, fraction_bits, exponent_bits, negative_zero=False):
    """The IEEE float or double nearest to a fraction, as its bits."""
    bias = (1 << (exponent_bits - 1)) - 1
    sign = 1 << (fraction_bits + exponent_bits) if value < 0 or (value == 0 and negative_zero) else 0
    magnitude = abs(value)
    if magnitude == 0:
        return sign
    e = max(exponent_of(magnitude) + bias, 1)
    m = round_even(magnitude / Fraction(2) ** (e - bias - fraction_bits))
    if m >> (fraction_bits + 1):
        m >>= 1
        e += 1
    if m >> fraction_bits == 0:  # a subnormal
        e = 0
    if e >= (1 << exponent_bits) - 1:
        return sign | ((1 << exponent_bits) - 1) << fraction_bits
    return sign | e << fraction_bits | (m & ((1 << fraction_bits) - 1))


def decode_ieee(bits, fraction_bits, exponent_bits):
    bias = (1 << (exponent_bits - 1)) - 1
    e = bits >> fraction_bits & ((1 << exponent_bits) - 1)
    m = bits & ((1 << fraction_bits) - 1)
    value = Fraction(m | (1 << fraction_bits if e else 0)) * Fraction(2) ** (max(e, 1) - bias - fraction_bits)
    return -value if bits >> (fraction_bits + exponent_bits) else value


def words(x):
    se, m = x
    return "{0x%08XU, 0x%08XU, 0x%08XU}" % (se << 16, m >> 32, m & 0xFFFFFFFF)


rng = random.Random(51)


def mantissa():
    """64 bits with the integer bit set, often with runs of 0s or 1s below."""
    m = rng.getrandbits(64) | TOP
    kind = rng.randrange(6)
    k = rng.randrange(1, 64)
    if kind == 0:
        m &= ~((1 << k) - 1)
    elif kind == 1:
        m |= (1 << k) - 1
    elif kind == 2:
        m = TOP | rng.randrange(4)
    elif kind == 3:
        m = (1 << 64) - 1 - rng.randrange(4)
    return m


def operand(exponent):
    return (rng.randrange(2) << 15 | exponent, mantissa())


def clamp(e):
    return min(max(e, 1), 0x7FFE)


def pairs():
    """Operand pairs of every kind the rounding turns on."""
    found = []
    for _ in range(24):  # anywhere, and near each other
        a = operand(rng.randrange(1, 0x7FFF))
        found.append((a, operand(clamp((a[0] & 0x7FFF) + rng.randrange(-70, 70)))))
    for gap in (0, 1, 2, 63, 64, 65, 66, 130):  # alignment of sums and differences
        a = operand(rng.randrange(100, 0x7F00))
        b = (a[0] ^ rng.randrange(2) << 15) - gap, mantissa()
        found.append((a, b))
    for _ in range(6):  # sums that tie, the kept bit odd and even
        a = (rng.randrange(2) << 15 | rng.randrange(100, 0x7F00), mantissa())
        half = (a[0] & 0x8000 | (a[0] & 0x7FFF) - 64, TOP)
        found.append((a, half))
    for _ in range(4):  # close values that cancel
        a = operand(rng.randrange(100, 0x7F00))
        found.append((a, (a[0], a[1] ^ rng.getrandbits(rng.randrange(1, 40)))))
    found.append(((0x3FFF, TOP), (0x3FFF, TOP)))  # x - x
    ties = 0
    while ties < 6:  # products of 33-bit numbers that round at a tie
        x, y = rng.getrandbits(33) | 1 << 32 | 1, rng.getrandbits(33) | 1 << 32 | 1
        if (x * y).bit_length() == 65:
            found.append(((0x3FFF, x << 31), (rng.randrange(2) << 15 | 0x4000, y << 31)))
            ties += 1
    for target in (-70, -64, -30, -1, 0, 1):  # products and quotients near the bottom
        a = operand(rng.randrange(1, 0x3FFF))
        found.append((a, operand(clamp(target + BIAS - 1 - (a[0] & 0x7FFF)))))
        found.append((a, operand(clamp((a[0] & 0x7FFF) + BIAS - target))))
    for target in (0x7FFD, 0x7FFE, 0x7FFF):  # products and quotients near the top
        a = operand(rng.randrange(0x4000, 0x7FFF))
        found.append((a, operand(clamp(target - (a[0] & 0x7FFF) + BIAS - 1))))
        found.append((a, operand(clamp((a[0] & 0x7FFF) - target + BIAS))))
    least, largest = (0, 1), (0x7FFE, (1 << 64) - 1)
    found += [
        ((0, 3), (0x4000, TOP)),              # a denormal tie: 3 * 2^-16446 / 2
        ((0, 5), (0x4000, TOP)),
        ((0, TOP - 1), (0, 1)),               # denormals summing to the least normal
        ((0, TOP | 12345), (0x8000, TOP)),    # a normal of exponent 0 less its integer bit
        (least, (0x3FFE, TOP)),               # half the least denormal: a tie, to 0
        (least, (0x3FFE, TOP | 1)),
        (largest, (0x7FBE, TOP)),             # the largest plus half its unit: a tie, to infinity
        (largest, (0x7FBD, (1 << 64) - 1)),   # a little less: the largest
        ((0x0001, TOP), (0x8000, TOP)),       # the least of exponent 1 less one of exponent 0
    ]
    return found


def binary_results(a, b):
    x, y = decode(a), decode(b)
    product_negative = (a[0] ^ b[0]) >> 15 == 1
    results = [encode(x + y), encode(x - y), encode(x * y, product_negative),
               encode(x / y, product_negative)]
    return results, (x > y) - (x < y)


def conversion_values():
    """Long doubles to convert to float, double and integers."""
    found = [operand(rng.randrange(0x3F00, 0x4100)) for _ in range(8)]
    found += [(rng.randrange(2) << 15 | BIAS + p, mantissa()) for p in (0, 1, 30, 31, 32, 62, 63, 64)]
    for value in (Fraction(1, 2), Fraction(-3, 2), Fraction(5, 2), Fraction(2 ** 31 - 1),
                  Fraction(2 ** 31), -Fraction(2 ** 31), -Fraction(2 ** 31 + 1), Fraction(2 ** 32),
                  Fraction(2 ** 32 - 1) + Fraction(1, 4), -Fraction(1, 4),
                  Fraction(2 ** 63 - 1), Fraction(2 ** 63), -Fraction(2 ** 63),
                  Fraction(2 ** 64 - 1), Fraction(2 ** 64)):
        found.append(encode(value))
    for exponent_bits, fraction_bits in ((8, 23), (11, 52)):
        bias = (1 << (exponent_bits - 1)) - 1
        for e in (1 - bias, -bias - fraction_bits, -bias - fraction_bits - 1, bias, bias + 1):
            found.append((rng.randrange(2) << 15 | BIAS + e, mantissa()))
        # halfway between neighbours, both parities, and just off halfway
        for parity, above in ((0, 0), (1, 0), (0, 1)):
            last = 1 << (63 - fraction_bits)  # the least bit kept
            kept = (TOP | rng.getrandbits(fraction_bits) * last) & ~last | parity * last
            found.append((BIAS + rng.randrange(-20, 20), kept | last >> 1 | above))
        found.append((BIAS - bias - fraction_bits, TOP))           # half the least subnormal: to 0
        found.append((BIAS - bias - fraction_bits, TOP + 1))       # a little more: the least
        found.append((BIAS + bias, (1 << 64) - 1))                 # past the largest: infinity
    found.append((0x0000, 1))                                      # denormals become 0
    found.append((0x8000, TOP))
    return found


def saturated(value, bits, signed):
    truncated = int(value)  # towards zero
    low, high = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    return min(max(truncated, low), high)


def long_double_cases():
    lines = []
    lines.append("static const struct binary_case binary_cases[] = {")
    for a, b in pairs():
        results, order = binary_results(a, b)
        lines.append("    {%s, %s,\n     {%s}, %d}," % (words(a), words(b), ", ".join(words(r) for r in results), order))
    lines.append("};")
    lines.append("")
    lines.append("static const struct narrowing_case narrowing_cases[] = {")
    for x in conversion_values():
        value = decode(x)
        negative = x[0] >> 15 == 1
        lines.append("    {%s, 0x%016XULL, 0x%08XU,\n     0x%08XU, 0x%08XU, 0x%016XULL, 0x%016XULL}," % (
            words(x), encode_ieee(value, 52, 11, negative), encode_ieee(value, 23, 8, negative),
            saturated(value, 32, True) & 0xFFFFFFFF, saturated(value, 32, False),
            saturated(value, 64, True) & (1 << 64) - 1, saturated(value, 64, False)))
    lines.append("};")
    lines.append("")
    lines.append("static const struct widening_case widening_cases[] = {")
    for _ in range(6):
        d = rng.getrandbits(64) & ~(0x7FF << 52) | rng.choice((0, 1, 0x3FF, 0x400, 0x7FE, rng.randrange(1, 0x7FE))) << 52
        f = rng.getrandbits(32) & ~(0xFF << 23) | rng.choice((0, 1, 0x7F, 0xFE, rng.randrange(1, 0xFE))) << 23
        lines.append("    {0x%016XULL, %s, 0x%08XU, %s}," % (
            d, words(encode(decode_ieee(d, 52, 11), d >> 63 == 1)),
            f, words(encode(decode_ieee(f, 23, 8), f >> 31 == 1))))
    lines.append("};")
    lines.append("")
    lines.append("static const struct integer_case integer_cases[] = {")
    for v in (0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x123456789ABCDEF0, 0x8000000000000000,
              0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF80000000, rng.getrandbits(64), rng.getrandbits(40),
              0xFF, 0x1000001, 0x20000000000001, 0x7FFFFFFFFFFFFFFF, 0x100000001, 0xFFFFFFFF00000001):
        low = v & 0xFFFFFFFF
        lines.append("    {0x%016XULL, %s,\n     %s, %s, %s}," % (
            v, words(encode(Fraction(low - (1 << 32) if low >> 31 else low))), words(encode(Fraction(low))),
            words(encode(Fraction(v - (1 << 64) if v >> 63 else v))), words(encode(Fraction(v)))))
    lines.append("};")
    return lines


def random_real(fraction_bits, exponent_range):
    """A random value of fraction_bits + 1 significant bits, its sign random."""
    m = rng.getrandbits(fraction_bits) | 1 << fraction_bits
    value = Fraction(m) * Fraction(2) ** (rng.randrange(-exponent_range, exponent_range) - fraction_bits)
    return -value if rng.randrange(2) else value


def complex_operands(fraction_bits, exponent_range, scales):
    """Random operands, some scaled by 2^scale for each of scales on the left
    and its negation on the right, and pairs whose products nearly cancel."""
    found = []
    for _ in range(8):
        found.append([random_real(fraction_bits, exponent_range) for _ in range(4)])
    for scale in scales:
        a, b, c, d = (random_real(fraction_bits, 4) for _ in range(4))
        up, down = Fraction(2) ** scale, Fraction(2) ** -scale
        found.append([a * up, b * up, c * down, d * down])
    for _ in range(3):  # (a + bi)(c + di) with ac close to bd, and ad close to -bc
        a, b, c = (random_real(fraction_bits, 4) for _ in range(3))
        d = encode_real(a * c / b, fraction_bits)
        found.append([a, b, c, d])
        found.append([a, b, encode_real(-b * d / a, fraction_bits), d])
    return found


def encode_real(value, fraction_bits):
    """value rounded to fraction_bits + 1 significant bits."""
    e = exponent_of(abs(value)) - fraction_bits
    return Fraction(round_even(abs(value) / Fraction(2) ** e)) * Fraction(2) ** e * (1 if value > 0 else -1)


def c_real(value, fraction_bits):
    """A C constant of the value, exact in its type."""
    suffix = {23: "f", 52: "", 63: "L"}[fraction_bits]
    e = exponent_of(abs(value)) - fraction_bits
    m = abs(value) / Fraction(2) ** e
    assert m.denominator == 1
    return "%s0x%Xp%d%s" % ("-" if value < 0 else "", m.numerator, e, suffix)


def clear_of_ties(value):
    """Whether a nonzero fraction lies more than 2^-40 of a unit of its last bit
    away from a tie between two long doubles: the board's quotients are within
    2^-58 of a unit of the exact ones before they are rounded."""
    magnitude = abs(value)
    e = max(exponent_of(magnitude) + BIAS, 0)
    m = magnitude / Fraction(2) ** (e - QUANTUM)
    return abs(m - m.numerator // m.denominator - Fraction(1, 2)) > Fraction(1, 2 ** 40)


def complex_cases():
    lines = []
    for name, fraction_bits, exponent_range, scales in (
            ("float", 23, 30, (60,)), ("double", 52, 300, (500,)),
            ("long_double", 63, 100, (8000, -8000))):
        lines.append("static const struct %s_complex_case %s_complex_cases[] = {" % (name, name))
        for a, b, c, d in complex_operands(fraction_bits, exponent_range, scales):
            product = (a * c - b * d, a * d + b * c)
            denominator = c * c + d * d
            quotient = ((a * c + b * d) / denominator, (b * c - a * d) / denominator)
            if any(v and not Fraction(2) ** -16382 < abs(v) < Fraction(2) ** 16383
                   for v in product + quotient + (a, b, c, d)):
                continue  # out of range, or among the denormals
            if name == "long_double" and not all(clear_of_ties(v) for v in quotient if v):
                continue
            lines.append("    {%s,\n     {%s, %s}, {%s, %s}}," % (
                ", ".join(c_real(v, fraction_bits) for v in (a, b, c, d)),
                words(encode(product[0])), words(encode(product[1])),
                words(encode(quotient[0])), words(encode(quotient[1]))))
        lines.append("};")
        lines.append("")
    lines.append("static const struct long_double_quotient_case long_double_quotient_cases[] = {")
    for a, b, c, d in long_double_quotient_operands():
        denominator = c * c + d * d
        quotient = ((a * c + b * d) / denominator, (b * c - a * d) / denominator)
        if any(v and not (Fraction(2) ** -16382 < abs(v) < Fraction(2) ** 16383 and clear_of_ties(v))
               for v in quotient):
            continue  # out of range, among the denormals, or at a hair from a tie
        lines.append("    {%s,\n     {%s, %s}}," % (
            ", ".join(c_real(v, 63) for v in (a, b, c, d)), words(encode(quotient[0])), words(encode(quotient[1]))))
    lines.append("};")
    lines.append("")
    return lines


def long_double_quotient_operands():
    """Long double quotients whose operands' squares or products leave the
    range, among them denormals and values near the largest, and quotients
    whose parts' sums cancel."""
    least, largest = Fraction(2) ** -16446, decode((0x7FFE, (1 << 64) - 1))
    found = [
        [-14 * least, 14 * least, 11 * least, 10 * least],
        [encode_real(largest * Fraction(7, 8), 63), -encode_real(largest * Fraction(3, 4), 63), Fraction(3), Fraction(2)],
        [Fraction(1), Fraction(2), encode_real(largest * Fraction(7, 10), 63), encode_real(largest * Fraction(3, 10), 63)],
        [Fraction(3) * Fraction(2) ** -16000, Fraction(5) * Fraction(2) ** -16000, 7 * least * 2 ** 6, least],
        [Fraction(0), Fraction(2) ** 8000, Fraction(2) ** 100, Fraction(2) ** -16000],
    ]
    for _ in range(6):  # a*c + b*d, or b*c - a*d, nearly 0
        a, b, c = (random_real(63, 40) for _ in range(3))
        found.append([a, b, c, encode_real(-a * c / b, 63)])
        found.append([a, b, c, encode_real(b * c / a, 63)])
    for _ in range(30):  # anywhere
        found.append([random_real(63, 8000) for _ in range(4)])
    # b / d just short of -1, the real part of (0 + bi) / (0 + di), which
    # rounds to the mantissa below all ones; dividing rounded sums alone gave
    # one 2 units further off.
    found.append([Fraction(0), -Fraction(0x88031C809A50E0A1, 2 ** 63), Fraction(0),
                  Fraction(0x88031C809A50E0A2, 2 ** 63)])
    for _ in range(24):  # parts at and just below powers of two: a + bi = t(c + di)
        c, d = (random_real(63, 40) for _ in range(2))
        t = Fraction(2) ** rng.randrange(-30, 30) * (1 - Fraction(rng.randrange(8), 2 ** 64))
        a, b = encode_real(t * c, 63), encode_real(t * d, 63)
        found.append([a, b, c, d] if rng.randrange(2) else [-b, a, c, d])
    for _ in range(12):  # b / d or a / c just short of a power of two
        d = random_real(63, 40)
        b = encode_real(-d * (1 - Fraction(rng.randrange(1, 6), 2 ** 64)), 63)
        found.append([Fraction(0), b, Fraction(0), d] if rng.randrange(2) else [b, Fraction(0), d, Fraction(0)])
    return found


class Ieee:
    """An IEEE format of fraction_bits and exponent_bits: its special bits, and
    each operation as the board's routines compute it."""

    def __init__(self, name, fraction_bits, exponent_bits):
        self.name, self.fraction_bits, self.exponent_bits = name, fraction_bits, exponent_bits
        self.width = 1 + exponent_bits + fraction_bits
        self.sign = 1 << (self.width - 1)
        self.all_ones = (1 << exponent_bits) - 1
        self.bias = self.all_ones >> 1
        self.infinity = self.all_ones << fraction_bits
        self.quiet = 1 << (fraction_bits - 1)
        self.default_nan = self.sign - 1  # what gcc writes for __builtin_nan
        self.largest = self.infinity - 1

    def bits(self, exponent, fraction, negative=False):
        return (self.sign if negative else 0) | exponent << self.fraction_bits | fraction

    def is_nan(self, x):
        return x & ~self.sign > self.infinity

    def is_infinite(self, x):
        return x & ~self.sign == self.infinity

    def is_zero(self, x):
        return x & ~self.sign == 0

    def value(self, x):
        return decode_ieee(x, self.fraction_bits, self.exponent_bits)

    def nearest(self, value, negative_zero=False):
        return encode_ieee(value, self.fraction_bits, self.exponent_bits, negative_zero)

    def operate(self, op, a, b):
        """a op b: IEEE's, rounded to the nearest; a NaN operand comes out quieted,
        the left one first, and an invalid operation gives the default NaN."""
        if self.is_nan(a) or self.is_nan(b):
            return (a if self.is_nan(a) else b) | self.quiet
        if op == "-":
            op, b = "+", b ^ self.sign
        sign = (a ^ b) & self.sign
        if op == "+":
            if self.is_infinite(a) and self.is_infinite(b) and sign:
                return self.default_nan
            if self.is_infinite(a) or self.is_infinite(b):
                return a if self.is_infinite(a) else b
            if self.is_zero(a) and self.is_zero(b):
                return a & b
            return self.nearest(self.value(a) + self.value(b))  # an exact 0 is +0
        if op == "*":
            if self.is_infinite(a) or self.is_infinite(b):
                return self.default_nan if self.is_zero(a) or self.is_zero(b) else sign | self.infinity
            return self.nearest(self.value(a) * self.value(b), sign != 0)
        if self.is_infinite(a):
            return self.default_nan if self.is_infinite(b) else sign | self.infinity
        if self.is_infinite(b):
            return sign
        if self.is_zero(b):
            return self.default_nan if self.is_zero(a) else sign | self.infinity
        return self.nearest(self.value(a) / self.value(b), sign != 0)

    def order(self, a, b):
        """-1, 0 or 1 as a < b, a == b, a > b; 2 for unordered."""
        if self.is_nan(a) or self.is_nan(b):
            return 2
        x, y = (self.value(v) if not self.is_infinite(v) else (-1 if v & self.sign else 1) * Fraction(2) ** 99999
                for v in (a, b))
        return (x > y) - (x < y)

    def hex(self, x):
        return "0x%0*XU%s" % (self.width // 4, x, "LL" if self.width == 64 else "")


FLOAT = Ieee("float", 23, 8)
DOUBLE = Ieee("double", 52, 11)


def checked_against_the_host(f, op, a, b, result):
    """A double result without NaNs as the host's binary64 arithmetic gives it."""
    if f is not DOUBLE or f.is_nan(result) or (op == "/" and f.is_zero(b)):
        return
    x, y = (struct.unpack(">d", struct.pack(">Q", v))[0] for v in (a, b))
    host = x + y if op == "+" else x - y if op == "-" else x * y if op == "*" else x / y
    assert struct.unpack(">Q", struct.pack(">d", host))[0] == result, (op, hex(a), hex(b))


ieee_rng = random.Random(54)


def ieee_fraction(f):
    """A random fraction, often with runs of 0s or 1s at its bottom."""
    fraction = ieee_rng.getrandbits(f.fraction_bits)
    k = ieee_rng.randrange(1, f.fraction_bits)
    kind = ieee_rng.randrange(5)
    if kind == 0:
        fraction &= ~((1 << k) - 1)
    elif kind == 1:
        fraction |= (1 << k) - 1
    elif kind == 2:
        fraction = ieee_rng.randrange(4)
    elif kind == 3:
        fraction = (1 << f.fraction_bits) - 1 - ieee_rng.randrange(4)
    return fraction


def ieee_operand(f, exponent):
    return f.bits(min(max(exponent, 0), f.all_ones - 1), ieee_fraction(f), ieee_rng.randrange(2) == 1)


def ieee_special_values(f):
    """Zeros, infinities, NaNs (quiet and signaling, the payload in either word
    of a double), the least and largest values and a few plain ones."""
    top = f.fraction_bits - 32 if f.width == 64 else 0
    found = [0, f.sign, f.infinity, f.sign | f.infinity, f.infinity | f.quiet, f.infinity | 1,
             f.sign | f.infinity | f.quiet | 5, f.default_nan, 1, f.sign | 1, f.largest,
             f.sign | f.largest, f.bits(1, 0), f.bits(0, (1 << f.fraction_bits) - 1),
             f.bits(f.bias, 0), f.bits(f.bias, 1 << (f.fraction_bits - 1), True)]
    if top > 0:
        found += [f.infinity | 1 << top, f.sign | f.infinity | 1 << (top - 1), f.infinity | 0x80000000]
    return found


def ieee_pairs(f):
    """Operand pairs of every kind that rounding turns on, and the special
    values against each other."""
    n, top = f.fraction_bits, f.all_ones - 1
    found = []
    for _ in range(24):  # anywhere, and near each other
        a = ieee_operand(f, ieee_rng.randrange(1, top + 1))
        found.append((a, ieee_operand(f, (a >> n & f.all_ones) + ieee_rng.randrange(-n - 8, n + 8))))
    for gap in (0, 1, 2, 3, n, n + 1, n + 2, n + 3, 2 * n):  # alignment of sums
        a = ieee_operand(f, ieee_rng.randrange(2 * n + 4, top))
        found.append((a, f.bits((a >> n & f.all_ones) - gap, ieee_fraction(f), ieee_rng.randrange(2) == 1)))
    for parity in (0, 1, 0, 1):  # sums that tie, the kept bit even and odd
        a = f.bits(ieee_rng.randrange(n + 2, top), ieee_fraction(f) & ~1 | parity)
        found.append((a, f.bits((a >> n & f.all_ones) - n - 1, 0, ieee_rng.randrange(2) == 1)))
    for _ in range(4):  # close values that cancel
        a = ieee_operand(f, ieee_rng.randrange(1, top))
        found.append((a, a ^ f.sign ^ ieee_rng.getrandbits(ieee_rng.randrange(1, n))))
    ties = 0
    while ties < 8:  # products that tie: odd factors whose product has n + 2 bits
        half = n // 2 + 1
        x, y = ieee_rng.getrandbits(half) | 1 << (half - 1) | 1, ieee_rng.getrandbits(half + 1) | 1 << half | 1
        if (x * y).bit_length() == n + 2:
            found.append((f.bits(f.bias, (x << (n + 1 - half)) & ((1 << n) - 1), ieee_rng.randrange(2) == 1),
                          f.bits(f.bias + 3, (y << (n - half)) & ((1 << n) - 1), ieee_rng.randrange(2) == 1)))
            ties += 1
    for _ in range(4):  # divisors and dividends of all ones
        all_ones = (1 << n) - 1
        found.append((ieee_operand(f, ieee_rng.randrange(1, top)), f.bits(ieee_rng.randrange(1, top), all_ones)))
        found.append((f.bits(ieee_rng.randrange(1, top), all_ones, True), ieee_operand(f, ieee_rng.randrange(1, top))))
    for target in (-n - 2, -n - 1, -n, -3, -1, 0, 1, 2):  # products and quotients near the bottom
        a = ieee_operand(f, ieee_rng.randrange(1, f.bias))
        e = a >> n & f.all_ones
        found.append((a, ieee_operand(f, target + f.bias - e)))
        found.append((a, ieee_operand(f, e - target + f.bias)))
    for target in (top - 1, top, top + 1):  # products and quotients near the top
        a = ieee_operand(f, ieee_rng.randrange(f.bias + 1, top))
        e = a >> n & f.all_ones
        found.append((a, ieee_operand(f, target - e + f.bias)))
        found.append((a, ieee_operand(f, e - target + f.bias)))
    for _ in range(6):  # subnormals with subnormals and with normals
        found.append((ieee_operand(f, 0), ieee_operand(f, ieee_rng.choice((0, 1, 2, n, f.bias)))))
    least_normal, largest = f.bits(1, 0), f.largest
    found += [
        (f.bits(0, (1 << n) - 1), 1),                       # subnormals summing to the least normal
        (least_normal, f.bits(f.bias - 1, 0)),              # the least normal halved: exact
        (f.bits(1, 1), f.bits(f.bias - 1, 0, True)),        # ... and a tie of it
        (1, f.bits(f.bias - 1, 0)),                         # half the least subnormal: a tie, to 0
        (3, f.bits(f.bias - 1, 0)),                         # 1.5 of it: to 2
        (largest, f.bits(top - n - 1, 0)),                  # the largest plus half its unit: infinity
        (largest, f.bits(top - n - 2, (1 << n) - 1)),       # a little less: the largest
        (largest, largest),                                 # overflow of a sum
        (f.bits(f.bias, 1 << (n - 1), True), f.bits(f.bias, 1 << (n - 1), True)),  # -1.5 - -1.5 is +0
        (f.sign | 3, 0), (f.sign, 1),                       # -subnormal + 0, -0 - subnormal keep their sign
        (f.sign | least_normal, 1), (1, f.sign | least_normal),  # products that underflow keep their sign
    ]
    specials = ieee_special_values(f)
    found += [(a, b) for a in specials for b in specials]
    return found


def ieee_cases():
    """The tables of float_double.c."""
    lines = []
    issue_pairs = {
        FLOAT: [(0xD660A000, 0xC79A2400)],
        DOUBLE: [(0xC000000000000000, 0xC10FFFFFFFFFFFFF), (0x3FF0000000000001, 0)],
    }
    for f in (FLOAT, DOUBLE):
        lines.append("static const struct %s_case %s_cases[] = {" % (f.name, f.name))
        for a, b in ieee_pairs(f) + issue_pairs[f]:
            results = []
            for op in "+-*/":
                results.append(f.operate(op, a, b))
                checked_against_the_host(f, op, a, b, results[-1])
            lines.append("    {%s, %s, {%s}, %d}," % (f.hex(a), f.hex(b), ", ".join(f.hex(r) for r in results),
                                                     f.order(a, b)))
        lines.append("};")
        lines.append("")
    for f in (FLOAT, DOUBLE):
        lines.append("static const struct %s_complex_product %s_complex_products[] = {" % (f.name, f.name))
        for a, b, c, d in complex_product_operands(f):
            x = f.operate("-", f.operate("*", a, c), f.operate("*", b, d))
            y = f.operate("+", f.operate("*", a, d), f.operate("*", b, c))
            lines.append("    {%s, %s}," % (", ".join(f.hex(v) for v in (a, b, c, d)), ", ".join(f.hex(v) for v in (x, y))))
        lines.append("};")
        lines.append("")
    return lines


def complex_product_operands(f):
    """Operands of complex products whose four products the type holds exactly
    and whose parts long double holds exactly before they are rounded, so that
    gcc's own evaluation of the parts in the type (at -O and -O2) and the
    board's __mulsc3 and __muldc3 (at -O0 and -Os), which compute through long
    double, give the same bits; among them parts that cancel to 0, subnormal
    parts and parts that round."""
    one, half = f.bias, f.bits(f.bias, 1 << (f.fraction_bits - 1))
    tiny = f.bias - (f.bias + f.fraction_bits - 3) // 2  # whose products are small subnormals
    found = [
        [f.bits(one, 0), f.bits(one, 0), f.bits(f.bias + 1, 1 << (f.fraction_bits - 2), True),
         f.bits(f.bias + 1, 1 << (f.fraction_bits - 2), True)],  # (1+i)(-2.5-2.5i) = +0 - 5i
        [f.bits(tiny, 1 << (f.fraction_bits - 1), True), 0, f.bits(tiny, 0), 0],
        [f.bits(tiny, 0), f.bits(tiny, 1 << (f.fraction_bits - 1)), f.bits(tiny, 0, True), f.bits(tiny, 0)],
        [half, f.sign, half, 0],
    ]
    assert all(exact_in_both(f, operands) for operands in found)
    short = f.fraction_bits // 2 - 1
    while len(found) < 16:
        e = ieee_rng.choice((f.bias, tiny + 2, f.bias + f.bias // 2))
        operands = [f.bits(e + ieee_rng.randrange(-3, 4), ieee_rng.getrandbits(short) << (f.fraction_bits - short),
                           ieee_rng.randrange(2) == 1) for _ in range(4)]
        if exact_in_both(f, operands):
            found.append(operands)
    return found


def exact_in_both(f, operands):
    """Whether the type holds the four products exactly and long double the two
    parts."""
    a, b, c, d = (f.value(v) for v in operands)
    return all(f.value(f.nearest(p)) == p for p in (a * c, b * d, a * d, b * c)) and \
        all(decode(encode(v)) == v for v in (a * c - b * d, a * d + b * c))


def write(name, lines):
    with open(os.path.join(PROGRAMS, name), "w") as out:
        out.write("/* Made by tests/e2e/floating_point_tables.py; do not edit. */\n\n")
        out.write("\n".join(lines).rstrip("\n") + "\n")


def main():
    write("long_double_cases.h", long_double_cases())
    write("complex_cases.h", complex_cases())
    write("float_double_cases.h", ieee_cases())


if __name__ == "__main__":
    main()
