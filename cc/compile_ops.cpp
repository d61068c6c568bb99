// Operators: the binary and unary operators on compiled operands, and the
// op-assignments and increments, rewritten into small blocks with temporaries
// that hold the target's address (and, for the post forms, the old value).
#include <algorithm>
#include <string>

#include "code.h"
#include "compile.h"
#include "compile_internal.h"
#include "errors.h"
#include "symtab.h"
#include "type.h"

namespace {

bool one_of(const std::string &op, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char *name) { return op == name; });
}

bool integral(const code_fragment *f)
{
    return type_is_integral(resolved(f->type));
}

bool floating(const code_fragment *f)
{
    return type_is_floating(resolved(f->type));
}

bool pointer(const code_fragment *f)
{
    return type_is_pointer(resolved(f->type));
}

bool is_unsigned(const code_fragment *f)
{
    return type_is_unsigned(resolved(f->type));
}

// Both operands as values with the usual conversions applied.
void promote(code_fragment *a, code_fragment *b)
{
    promote_integers(a, b);
    promote_floating(a, b);
}

[[noreturn]] void refuse(const char *what, const std::string &op, const code_fragment *a,
                         const code_fragment *b)
{
    compile_error("can't compile %s %s %s %s", what, type_name(a->type).c_str(), op.c_str(),
                  type_name(b->type).c_str());
}

code_fragment *emit_both(code_fragment *first, code_fragment *second, bm_opcode op)
{
    code_append(first, second);
    emit_op(first, op);
    return first;
}

// The byte machine computes nothing with a floating value: an operator on two
// is refused by name ("adding floats is not supported").
[[noreturn]] void floating_operation(const char *doing, const code_fragment *a)
{
    compile_error("%s %ss is not supported", doing, c_type_name(a->type).c_str());
}

} // namespace

// --- Classes ---

bool is_logical_op(const std::string &op)
{
    return one_of(op, {"&&", "||"});
}

bool is_relop(const std::string &op)
{
    return one_of(op, {"!=", "<", "<=", "==", ">", ">="});
}

bool is_int_binop(const std::string &op)
{
    return one_of(op, {"%", "&", "^", "|", "<<", ">>"});
}

bool is_additive_op(const std::string &op)
{
    return one_of(op, {"+", "-"});
}

bool is_mult_op(const std::string &op)
{
    return one_of(op, {"*", "/"});
}

bool is_unary_op(const std::string &op)
{
    return one_of(op, {"!", "~", "neg", "plus"});
}

bool is_incdec_op(const std::string &op)
{
    return one_of(op, {"postinc", "postdec", "preinc", "predec"});
}

bool is_opassign_op(const std::string &op)
{
    return one_of(op, {"%=", "&=", "*=", "+=", "-=", "/=", "<<=", ">>=", "^=", "|="});
}

// --- The usual conversions ---

namespace {

// int and long are both 32 bits, long of the higher rank.
int rank(Type *type)
{
    int32_t id = type_id_of(resolved(type));
    return id == TYPE_LONG || id == TYPE_SIGNED_LONG || id == TYPE_UNSIGNED_LONG ? 2 : 1;
}

// The common Type of two promoted integer Types: the higher rank when both are
// signed or both unsigned; else the unsigned one when its rank is not lower, else
// (long can hold no unsigned int that int cannot) unsigned long.
Type *common_integer_type(Type *a, Type *b)
{
    bool ua = type_is_unsigned(resolved(a)), ub = type_is_unsigned(resolved(b));
    if (ua == ub)
        return rank(b) > rank(a) ? b : a;
    Type *u = ua ? a : b, *s = ua ? b : a;
    return rank(u) >= rank(s) ? u : type_Atom(TYPE_UNSIGNED_LONG);
}

} // namespace

// The operands are made values first: a reference relabelled before it is read
// would be read with the new Type's size.
void promote_integers(code_fragment *a, code_fragment *b)
{
    compile_rvalue(a);
    compile_rvalue(b);
    if (!integral(a) || !integral(b))
        return;
    if (type_sizeof(a->type) > 4 || type_sizeof(b->type) > 4)
        compile_error("sorry, can't deal with long long int yet");
    compile_promote(a);
    compile_promote(b);
    a->type = b->type = common_integer_type(a->type, b->type);
}

// An integer operand takes the floating Type of the other, which the byte
// machine cannot compute (a compile error); two floating operands the larger
// of their Types.
void promote_floating(code_fragment *a, code_fragment *b)
{
    if (!floating(a) && !floating(b))
        return;
    if (integral(a))
        compile_coerce(a, b->type);
    if (integral(b))
        compile_coerce(b, a->type);
    for (code_fragment *x : {a, b})
        if (type_sizeof(x->type) > 8)
            compile_error("sorry, can't deal with long double yet");
    if (floating(a) && floating(b)) {
        Type *wider = type_sizeof(b->type) > type_sizeof(a->type) ? b->type : a->type;
        a->type = b->type = wider;
    }
}

// --- Binary operators ---

code_fragment *compile_logical(const std::string &op, code_fragment *a, code_fragment *b)
{
    int label = new_label();
    compile_rvalue(a);
    compile_rvalue(b);
    if (stacksize(type_sizeof(a->type)) > 4 || stacksize(type_sizeof(b->type)) > 4)
        compile_error("sorry, can't do && or || with size larger than int yet");
    compile_condition(a);
    compile_condition(b);
    if (op == "&&")
        emit_sc_and(a, label);
    else
        emit_sc_or(a, label);
    code_append(a, b);
    emit_op(a, bm_opcode::logidn4);
    emit_label(a, label);
    return a;
}

code_fragment *add_binop(const std::string &op, code_fragment *a, code_fragment *b)
{
    if (op != "+" && op != "-")
        internal_error("op %s in add_binop", op.c_str());
    promote(a, b);
    if (integral(a) && pointer(b) && op == "+")
        std::swap(a, b);
    bm_opcode add = op == "+" ? bm_opcode::add4 : bm_opcode::sub4;
    if (pointer(a) && integral(b)) {
        compile_coerce(b, type_int());
        Type *target = type_pointer_target(resolved(a->type));
        if (type_is_function(resolved(target)))
            compile_error("can't do pointer aritmetic with Type %s", type_name(a->type).c_str());
        emit_mul_const(b, type_sizeof(target));
        return emit_both(a, b, add);
    }
    if (integral(a) && integral(b))
        return emit_both(a, b, add);
    if (floating(a) && floating(b))
        floating_operation(op == "+" ? "adding" : "subtracting", a);
    refuse("additive binop", op, a, b);
}

code_fragment *mult_binop(const std::string &op, code_fragment *a, code_fragment *b)
{
    if (op != "*" && op != "/")
        internal_error("op %s in mult_binop", op.c_str());
    promote(a, b);
    bool times = op == "*";
    if (integral(a) && integral(b)) {
        bool u = is_unsigned(a);
        return emit_both(a, b, times ? (u ? bm_opcode::mulu4 : bm_opcode::mul4)
                                     : (u ? bm_opcode::divu4 : bm_opcode::div4));
    }
    if (floating(a) && floating(b))
        floating_operation(times ? "multiplying" : "dividing", a);
    refuse("multiplicitive binop", op, a, b);
}

// A shift has the Type of its promoted left operand; its right one is promoted
// on its own.
code_fragment *c_int_binop(const std::string &op, code_fragment *a, code_fragment *b)
{
    // A float operand is C's error, not a conversion to refuse.
    compile_rvalue(a);
    compile_rvalue(b);
    if (floating(a) || floating(b))
        refuse("int binop", op, a, b);
    if (op == "<<" || op == ">>") {
        compile_promote(a);
        compile_promote(b);
    } else {
        promote(a, b);
    }
    code_append(a, b);
    if (!integral(a) || !integral(b))
        refuse("int binop", op, a, b);
    bool u = is_unsigned(a);
    bm_opcode code;
    if (op == "%")
        code = u ? bm_opcode::modu4 : bm_opcode::mod4;
    else if (op == "&")
        code = bm_opcode::bitand4;
    else if (op == "^")
        code = bm_opcode::bitxor4;
    else if (op == "|")
        code = bm_opcode::bitior4;
    else if (op == "<<")
        code = bm_opcode::lsh4;
    else if (op == ">>")
        code = u ? bm_opcode::rshu4 : bm_opcode::rsh4;
    else
        internal_error("op %s to c_int_binop", op.c_str());
    emit_op(a, code);
    return a;
}

code_fragment *c_relop(const std::string &op, code_fragment *a, code_fragment *b)
{
    promote(a, b);
    if (floating(a) && floating(b))
        floating_operation("comparing", a);
    if (!(pointer(a) && pointer(b)) && !(integral(a) && integral(b)))
        refuse("relop", op, a, b);
    bm_opcode eq = bm_opcode::eq4;
    bm_opcode lt = is_unsigned(a) ? bm_opcode::ltu4 : bm_opcode::lt4;
    // The code goes on the end of the operand whose code comes first: in a chain
    // of comparisons that is the chain so far, which is then not copied.
    code_fragment *f;
    if (op == "==" || op == "!=") {
        f = code_append(a, b);
        emit_op(f, eq);
    } else if (op == "<" || op == ">=") {
        f = code_append(a, b);
        emit_op(f, lt);
    } else if (op == ">" || op == "<=") {
        f = code_append(b, a);
        code_release(a);
        emit_op(f, lt);
    } else {
        internal_error("op %s to c_relop", op.c_str());
    }
    if (op == "!=" || op == "<=" || op == ">=")
        emit_op(f, bm_opcode::lognot4);
    f->type = type_int();
    f->is_ref = 0;
    f->first_bit = f->last_bit = -1;
    return f;
}

// --- Unary operators ---

// "-", "~" and "+" promote an integer operand (-(unsigned char)200 is -200);
// "!" tests its operand and gives an int. "+" takes only arithmetic operands, "~"
// no float; the others convert any other scalar to int first. Of a float only
// "+" is computed: it leaves the float as it is.
code_fragment *compile_unary(const std::string &op, code_fragment *x)
{
    if (op == "!") {
        emit_op(compile_condition(x), bm_opcode::lognot4);
        return x;
    }
    compile_rvalue(x);
    if (integral(x)) {
        compile_promote(x);
    } else if (floating(x)) {
        if (op == "~")
            compile_error("can't use ~ on Type %s", type_name(x->type).c_str());
        if (op == "neg")
            compile_error("negating %s is not supported", c_type_words(x->type).c_str());
    } else if (op == "plus") {
        compile_error("can't use unary + on Type %s", type_name(x->type).c_str());
    } else {
        compile_coerce(x, type_int());
    }
    if (op == "~")
        emit_op(x, bm_opcode::bitnot4);
    else if (op == "neg")
        emit_op(x, bm_opcode::neg4);
    return x;
}

// --- Rewrites ---

static std::string opassign2op(const std::string &op)
{
    if (!is_opassign_op(op))
        internal_error("%s to opassign2op", op.c_str());
    return op.substr(0, op.size() - 1);
}

// How a rewrite reaches its target: through the temporary P, declared in the
// rewrite's block to hold the target's address. The target is compiled once,
// into P's initial value, and each use of it reads P, so that a target holding
// rewrites of its own (a[a[i] += 1] += 1) costs its code once however deep. A
// bit-field's address is that of the word that holds it, and a use through P
// has the field's bits.
struct target_access {
    code_fragment *binding; // P declared and set
    Symbol *p;
    Type *type; // the target's
    int16_t first_bit, last_bit;
};

// What cannot be assigned is refused with the message given. The block is
// opened after the target is compiled: the target sees no temporary of its own.
static target_access access_through(Symbol *p, lt_value target, const std::string &refusal)
{
    code_fragment *address = compile_exp(target);
    if (!address->is_ref)
        compile_error("%s", refusal.c_str());
    target_access t{nullptr, p, address->type, address->first_bit, address->last_bit};
    address->type = type_make_pointer(t.type);
    address->is_ref = 0;
    address->first_bit = address->last_bit = -1;
    symtab_begin_block();
    t.binding = compile_symdef_value(address->type, p, address);
    return t;
}

// The target as a reference, read from P.
static code_fragment *target_use(const target_access &t)
{
    code_fragment *f = compile_deref(compile_symbol_ref(t.p));
    f->first_bit = t.first_bit;
    f->last_bit = t.last_bit;
    return f;
}

// target = target op value: the value is compiled first, as an assignment's is.
static code_fragment *store_with(const target_access &t, const std::string &op, code_fragment *value)
{
    code_fragment *result = binary_operator(op)(op, target_use(t), value);
    return compile_assign(target_use(t), result);
}

code_fragment *compile_opassign(const std::string &op, lt_value target, lt_value value)
{
    Symbol *p = temp_symbol_alloc();
    target_access t = access_through(p, target, "left side of " + op + " can't be assigned to");
    code_fragment *f = compile_then(t.binding, store_with(t, opassign2op(op), compile_exp(value)));
    symtab_end_block();
    temp_symbol_free(p);
    return f;
}

// The post forms keep the old value in the temporary V and leave it.
code_fragment *incdec(const std::string &op, lt_value operand)
{
    if (!is_incdec_op(op))
        internal_error("%s in incdec?", op.c_str());
    bool post = op == "postinc" || op == "postdec";
    const char *step = op == "postinc" || op == "preinc" ? "+" : "-";
    Symbol *p = temp_symbol_alloc();
    Symbol *v = post ? temp_symbol_alloc() : nullptr;
    target_access t = access_through(p, operand, std::string(step) + step +
                                                     " needs something that can be assigned");
    if (type_is_floating(resolved(t.type)))
        compile_error("%s %s is not supported", *step == '+' ? "incrementing" : "decrementing",
                      c_type_words(t.type).c_str());
    code_fragment *f = t.binding;
    if (post)
        compile_then(f, compile_symdef_value(t.type, v, target_use(t)));
    compile_then(f, store_with(t, step, compile_int_const(1)));
    if (post) {
        compile_rvalue(compile_then(f, compile_symbol_ref(v)));
        // The old value of a bit-field promotes as the field does.
        f->field_width = t.first_bit == -1 ? 0 : (int16_t)(t.last_bit - t.first_bit + 1);
    }
    symtab_end_block();
    if (post)
        temp_symbol_free(v);
    temp_symbol_free(p);
    return f;
}
