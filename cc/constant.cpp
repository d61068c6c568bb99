/*
 * Evaluates integer constant expressions from the parser's tree into 32-bit values marked signed
 * or unsigned. evaluate walks the tree recursively. It sends literals to constant_literal and
 * symbols to named, which evaluates the tree bound to a LOC_CONSTANT symbol again. Operator nodes
 * go to unary, binary or cast. Any node without a constant value throws the private not_constant,
 * which constant_evaluate turns into a compile error naming the enumerator. The depth counter
 * bounds the recursion, chains of named constants included.
 */
#include "constant.h"

#include <string>

#include "errors.h"
#include "symtab.h"
#include "type.h"

namespace {

// Thrown from any depth for an expression with no constant value; only constant_evaluate catches
// it.
struct not_constant {};

// A signed result is kept as its low 32 bits: signed_int(-1) has bits 0xFFFFFFFF and is_unsigned
// false.
constant_value signed_int(int64_t value)
{
    return {static_cast<uint32_t>(value), false};
}

// Sign-extends the bits into 64 bits so that callers compare and divide as signed.
int64_t as_signed(constant_value v)
{
    return static_cast<int32_t>(v.bits);
}

constant_value evaluate(lt_value node, int depth);

// A value converted to an integer Type, then promoted as an operand is.
constant_value cast(constant_value v, Type *type)
{
    // Typedefs and typeof are resolved first; a pointer, floating or wider-than-4-byte Type is no
    // constant. A narrow result is promoted to int: (signed char)300 gives 44, (unsigned char)-1
    // gives 255, both signed.
    Type *t = type_resolve(type_resolve_typeof(type));
    if (!type_is_integral(t) || type_sizeof(t) > 4)
        throw not_constant{};
    int32_t size = type_sizeof(t);
    if (type_id_of(t) == TYPE_BOOL)
        return signed_int(v.bits != 0);
    if (size == 1)
        return signed_int(type_is_signed(t) ? (int64_t)(int8_t)v.bits : (int64_t)(uint8_t)v.bits);
    if (size == 2)
        return signed_int(type_is_signed(t) ? (int64_t)(int16_t)v.bits : (int64_t)(uint16_t)v.bits);
    return {v.bits, type_is_unsigned(t)};
}

constant_value unary(const std::string &op, constant_value v)
{
    // Negation is done on the unsigned bits, so -(-2147483648) stays 0x80000000 with no signed
    // overflow.
    if (op == "neg")
        return {0u - v.bits, v.is_unsigned};
    if (op == "plus")
        return v;
    if (op == "~")
        return {~v.bits, v.is_unsigned};
    // evaluate only calls this with the four unary ops, so what is left here is "!".
    return signed_int(v.bits == 0); // "!"
}

bool is_binary(const std::string &op)
{
    static const char *const operators[] = {"*", "/", "%",  "+",  "-",  "<<", ">>", "<", ">",
                                            "<=", ">=", "==", "!=", "&", "^",  "|"};
    for (const char *o : operators)
        if (op == o)
            return true;
    return false;
}

constant_value binary(const std::string &op, constant_value a, constant_value b)
{
    // Both operands are already 32 bits, so one unsigned operand makes the whole operation
    // unsigned.
    bool u = a.is_unsigned || b.is_unsigned;
    // The count is masked to 5 bits (1 << 33 gives 2), and the result keeps the left operand's
    // signedness.
    if (op == "<<")
        return {a.bits << (b.bits & 31), a.is_unsigned};
    if (op == ">>")
        return a.is_unsigned ? constant_value{a.bits >> (b.bits & 31), true}
                             : signed_int(as_signed(a) >> (b.bits & 31));
    if (op == "*")
        return {a.bits * b.bits, u};
    if (op == "/" || op == "%") {
        // A zero divisor makes the expression not constant rather than failing at compile time.
        if (b.bits == 0)
            throw not_constant{};
        if (u)
            return {op == "/" ? a.bits / b.bits : a.bits % b.bits, true};
        // Division in 64 bits gives INT_MIN / -1 as 2147483648, which signed_int wraps back to
        // 0x80000000.
        return signed_int(op == "/" ? as_signed(a) / as_signed(b) : as_signed(a) % as_signed(b));
    }
    if (op == "+")
        return {a.bits + b.bits, u};
    if (op == "-")
        return {a.bits - b.bits, u};
    if (op == "&")
        return {a.bits & b.bits, u};
    if (op == "^")
        return {a.bits ^ b.bits, u};
    if (op == "|")
        return {a.bits | b.bits, u};
    // Both relations are computed once; "<=" is not-more and ">=" is not-less. Example: -1 < 1u is
    // unsigned, 0xFFFFFFFF < 1, giving 0.
    bool less = u ? a.bits < b.bits : as_signed(a) < as_signed(b);
    bool more = u ? a.bits > b.bits : as_signed(a) > as_signed(b);
    if (op == "<")
        return signed_int(less);
    if (op == ">")
        return signed_int(more);
    if (op == "<=")
        return signed_int(!more);
    if (op == ">=")
        return signed_int(!less);
    // Equality compares the bits, which gives the same answer under either signedness.
    if (op == "==")
        return signed_int(a.bits == b.bits);
    if (op == "!=")
        return signed_int(a.bits != b.bits);
    throw not_constant{};
}

constant_value named(Symbol *name, int depth)
{
    // Only a symbol currently bound as a constant counts; a variable or an unbound name is not
    // constant.
    symbol_value *value = symbol_current_value(name);
    if (value == nullptr || value->loctype != LOC_CONSTANT)
        throw not_constant{};
    return evaluate(value->constant, depth);
}

constant_value evaluate(lt_value node, int depth)
{
    // nesting_refused throws compile_abandon through compile_error, which escapes
    // constant_evaluate's catch of not_constant.
    if (depth > COMPILE_NESTING_LIMIT)
        nesting_refused();
    switch (lt_tag(node)) {
    case LT_INT:
        return constant_literal(node);
    case LT_SYMBOL:
        return named(lt_symbol_of(node), depth + 1);
    case LT_VECTOR:
        break;
    default:
        throw not_constant{};
    }
    std::string op = lt_node_head(node);
    auto item = [&](int32_t i) { return evaluate(lt_nth(node, i), depth + 1); };
    if (op == "neg" || op == "plus" || op == "~" || op == "!")
        return unary(op, item(1));
    // A long long literal would be a compile error in constant_literal, so constant_narrowed takes
    // its low 32 bits first, and cast then narrows them further.
    if (op == "coerce") {
        Type *type = lt_type_of(lt_nth(node, 2));
        constant_value narrowed;
        if (constant_narrowed(lt_nth(node, 1), type_resolve_typeof(type), &narrowed))
            return cast(narrowed, type);
        return cast(item(1), type);
    }
    if (op == "sizeof")
        return {static_cast<uint32_t>(type_sizeof(type_resolve_typeof(lt_type_of(lt_nth(node, 1))))),
                true};
    // Only the chosen branch is evaluated, so a division by zero in the other does not spoil the
    // value.
    if (op == "?:")
        return item(1).bits != 0 ? item(2) : item(3);
    if (op == "&&" || op == "||") { // the right operand only when the left does not decide
        bool left = item(1).bits != 0;
        // The left decides when it is true for || or false for &&: 0 && (1/0) gives 0.
        if (left == (op == "||"))
            return signed_int(left);
        return signed_int(item(2).bits != 0);
    }
    if (is_binary(op)) {
        constant_value right = item(2);
        return binary(op, item(1), right);
    }
    throw not_constant{};
}

} // namespace

constant_value constant_evaluate(lt_value expression, const char *name)
{
    try {
        return evaluate(expression, 0);
    } catch (const not_constant &) {
        // compile_error throws, so control never leaves this function without a value.
        compile_error("enumerator value for %s is not an integer constant", name);
    }
}

constant_value constant_literal(lt_value constant)
{
    const char *text = lt_int_text(constant);
    switch (lt_int_type_of(constant)) {
    case LT_INT_INT:
        return signed_int(lt_int_of(constant));
    case LT_INT_UNSIGNED:
        return {static_cast<uint32_t>(lt_int_of(constant)), true};
    case LT_INT_LONG_LONG:
        compile_error("the constant %s is a long long, which is not supported", text);
    case LT_INT_UNSIGNED_LONG_LONG:
        compile_error("the constant %s is an unsigned long long, which is not supported", text);
    case LT_INT_TOO_LARGE:
        break;
    }
    compile_error("the constant %s is too large for any integer type", text);
}

bool constant_is_long_long(lt_value node)
{
    if (lt_tag(node) != LT_INT)
        return false;
    lt_int_type type = lt_int_type_of(node);
    return type == LT_INT_LONG_LONG || type == LT_INT_UNSIGNED_LONG_LONG;
}

bool constant_narrowed(lt_value node, Type *to, constant_value *value)
{
    Type *target = to ? type_resolve(to) : nullptr;
    // Only a long long literal converted to an integer Type of at most 4 bytes is narrowed. A
    // _Bool gets 1 because such a literal is never zero.
    if (!constant_is_long_long(node) || target == nullptr || !type_is_integral(target) ||
        type_sizeof(target) > 4)
        return false;
    *value = {type_id_of(target) == TYPE_BOOL ? 1u : static_cast<uint32_t>(lt_int_of(node)), true};
    return true;
}

lt_value constant_tree(constant_value value)
{
    // An unsigned value above INT_MAX, such as 0x80000000u, becomes coerce(-2147483648, unsigned
    // int), whose cast restores the bits.
    if (!value.is_unsigned || value.bits <= INT32_MAX)
        return lt_int_new(static_cast<int32_t>(value.bits));
    return lt_node("coerce", {lt_int_new(static_cast<int32_t>(value.bits)),
                              lt_type_new(type_Atom(TYPE_UNSIGNED_INT))});
}
