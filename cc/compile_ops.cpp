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

Type *unsigned_int()
{
    return type_Atom(TYPE_UNSIGNED_INT);
}

Type *double_type()
{
    return type_Atom(TYPE_DOUBLE);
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
    return one_of(op, {"!", "~", "neg"});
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
    for (code_fragment *x : {a, b}) {
        if (promotes_to_int(x))
            x->type = type_int();
        x->field_width = 0;
    }
    if (is_unsigned(a) || is_unsigned(b))
        a->type = b->type = unsigned_int();
}

void promote_floating(code_fragment *a, code_fragment *b)
{
    if (!floating(a) && !floating(b))
        return;
    for (code_fragment *x : {a, b}) {
        if (integral(x))
            compile_coerce(x, double_type());
        if (type_sizeof(x->type) > 8)
            compile_error("sorry, can't deal with long double yet");
    }
    a->type = b->type = double_type();
}

// --- Binary operators ---

code_fragment *compile_logical(const std::string &op, code_fragment *a, code_fragment *b)
{
    int label = new_label();
    compile_rvalue(a);
    compile_rvalue(b);
    if (stacksize(type_sizeof(a->type)) > 4 || stacksize(type_sizeof(b->type)) > 4)
        compile_error("sorry, can't do && or || with size larger than int yet");
    compile_coerce(a, type_int());
    compile_coerce(b, type_int());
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
        return emit_both(a, b, op == "+" ? bm_opcode::addd : bm_opcode::subd);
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
        return emit_both(a, b, times ? bm_opcode::muld : bm_opcode::divd);
    refuse("multiplicitive binop", op, a, b);
}

code_fragment *c_int_binop(const std::string &op, code_fragment *a, code_fragment *b)
{
    promote(a, b);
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
    bm_opcode eq, lt;
    if ((pointer(a) && pointer(b)) || (integral(a) && integral(b))) {
        eq = bm_opcode::eq4;
        lt = is_unsigned(a) ? bm_opcode::ltu4 : bm_opcode::lt4;
    } else if (floating(a) && floating(b)) {
        eq = bm_opcode::eqd;
        lt = bm_opcode::ltd;
    } else {
        refuse("relop", op, a, b);
    }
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

code_fragment *compile_unary(const std::string &op, code_fragment *x)
{
    // A char, short or narrow bit-field operand is promoted to int first:
    // -(unsigned char)200 is -200.
    bool keep = (integral(x) && !promotes_to_int(x)) || (op == "neg" && floating(x));
    if (!keep)
        compile_coerce(x, type_int());
    compile_rvalue(x);
    if (op == "!")
        emit_op(x, bm_opcode::lognot4);
    else if (op == "~")
        emit_op(x, bm_opcode::bitnot4);
    else
        emit_op(x, integral(x) ? bm_opcode::neg4 : bm_opcode::negd);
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
