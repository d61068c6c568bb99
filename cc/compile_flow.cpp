// Control flow (if, ?:, for, while, break, continue) and calls of board
// functions through "j".
#include <cstdio>
#include <utility>
#include <vector>

#include "code.h"
#include "compile.h"
#include "compile_internal.h"
#include "errors.h"
#include "type.h"

namespace {

// The loops being compiled, innermost last: (continue label, break label).
std::vector<std::pair<int, int>> loop_labels;

void loop_push(int continue_label, int break_label)
{
    loop_labels.emplace_back(continue_label, break_label);
}

void loop_pop()
{
    loop_labels.pop_back();
}

code_fragment *as_void(lt_value node)
{
    return compile_coerce(compile_exp(node), type_void());
}

code_fragment *as_condition(lt_value node)
{
    return compile_condition(compile_exp(node));
}

code_fragment *void_code()
{
    return compile_void();
}

code_fragment *branch(int label)
{
    code_fragment *f = compile_void();
    emit_br(f, label);
    return f;
}

// A for loop runs every clause; one left out would need code of its own.
void require_for_clause(lt_value clause)
{
    if (clause == nullptr)
        compile_error("an empty for clause is not supported");
}

} // namespace

// --- Conditionals ---

code_fragment *compile_if(lt_value condition, lt_value then_part, lt_value else_part)
{
    code_fragment *c = as_condition(condition);
    code_fragment *t = as_void(then_part);
    code_fragment *e = else_part != nullptr ? as_void(else_part) : nullptr;
    code_fragment *f = void_code();
    code_append(f, c);
    if (e == nullptr) {
        int end = new_label();
        emit_brfalse(f, end);
        code_append(f, t);
        emit_label(f, end);
        return f;
    }
    int end = new_label(), otherwise = new_label();
    emit_brfalse(f, otherwise);
    code_append(f, t);
    emit_br(f, end);
    emit_label(f, otherwise);
    code_append(f, e);
    emit_label(f, end);
    return f;
}

code_fragment *compile_cond(code_fragment *c, code_fragment *a, code_fragment *b)
{
    compile_condition(c);
    promote_integers(a, b);
    promote_floating(a, b);
    if (!type_compatible(a->type, b->type))
        compile_error("different types in ? :");
    int end = new_label(), otherwise = new_label();
    code_fragment *f = code_new();
    f->type = a->type;
    code_append(f, c);
    emit_brfalse(f, otherwise);
    code_append(f, a);
    emit_br(f, end);
    emit_label(f, otherwise);
    code_append(f, b);
    emit_label(f, end);
    return f;
}

// --- Loops ---

void loop_labels_reset()
{
    loop_labels.clear();
}

code_fragment *compile_for(lt_value init, lt_value condition, lt_value step, lt_value body)
{
    for (lt_value clause : {init, condition, step})
        require_for_clause(clause);
    int top = new_label(), exit = new_label(), next = new_label();
    code_fragment *i = as_void(init);
    code_fragment *c = as_condition(condition);
    loop_push(next, exit);
    code_fragment *b = as_void(body);
    loop_pop();
    code_fragment *s = as_void(step);
    code_fragment *f = void_code();
    code_append(f, i);
    emit_label(f, top);
    code_append(f, c);
    emit_brfalse(f, exit);
    code_append(f, b);
    emit_label(f, next);
    code_append(f, s);
    emit_br(f, top);
    emit_label(f, exit);
    return f;
}

code_fragment *compile_while(lt_value condition, lt_value body)
{
    int top = new_label(), exit = new_label();
    code_fragment *c = as_condition(condition);
    loop_push(top, exit);
    code_fragment *b = as_void(body);
    loop_pop();
    code_fragment *f = void_code();
    emit_label(f, top);
    code_append(f, c);
    emit_brfalse(f, exit);
    code_append(f, b);
    emit_br(f, top);
    emit_label(f, exit);
    return f;
}

code_fragment *compile_break()
{
    if (loop_labels.empty())
        compile_error("break not within while or for body");
    return branch(loop_labels.back().second);
}

code_fragment *compile_continue()
{
    if (loop_labels.empty())
        compile_error("continue not within while or for body");
    return branch(loop_labels.back().first);
}

// --- Calls ---

namespace {

// The parameter Types of a function that has a prototype (declared with them, or
// given them by a program's stabs); none for one without: f() or an old-style
// list of names. f(void) has a prototype with no parameters.
bool prototype_of(Type *function, std::vector<Type *> *parameters)
{
    for (int32_t i = 0; i < type_member_count(function); i++) {
        Type *type = type_member_type(function, i);
        if (type == nullptr)
            return false;
        parameters->push_back(type);
    }
    if (parameters->size() == 1 && type_id_of(resolved(parameters->front())) == TYPE_VOID)
        parameters->clear();
    return !parameters->empty() || type_member_count(function) == 1;
}

// An argument converted to its parameter's Type, as a call with a prototype
// converts it; one beyond the parameters, or to a function without a prototype,
// gets the default promotions, which would make a float a double. The byte
// machine converts no floating value, so those are refused by name.
void convert_argument(code_fragment *argument, Type *parameter)
{
    Type *from = resolved(argument->type);
    if (parameter == nullptr) {
        if (type_id_of(from) == TYPE_FLOAT)
            compile_error("passing a float where no parameter type is known is not supported");
        return;
    }
    Type *to = resolved(parameter);
    if (!is_scalar_type(from) || !is_scalar_type(to))
        return;
    if ((type_is_floating(from) || type_is_floating(to)) &&
        (type_is_floating(from) != type_is_floating(to) || type_sizeof(from) != type_sizeof(to)))
        compile_error("passing %s to %s parameter is not supported", c_type_words(from).c_str(),
                      c_type_words(to).c_str());
    compile_coerce(argument, parameter);
}

} // namespace

code_fragment *compile_call(code_fragment *function, lt_value arguments)
{
    Type *type = resolved(function->type);
    if (type_is_pointer(type) && type_is_function(resolved(type_pointer_target(type)))) {
        compile_rvalue(function);
        type = resolved(type_pointer_target(type));
    }
    if (!type_is_function(type))
        compile_error("Type %s cannot be used as a function", type_name(function->type).c_str());
    Type *result_type = type->target;
    int32_t n = lt_length(arguments);
    if (compile_debug) {
        printf("%d args\n", (int)n);
        fflush(stdout);
    }
    std::vector<Type *> parameters;
    bool prototyped = prototype_of(type, &parameters);
    code_fragment *f = code_new();
    int32_t bytes = 0;
    for (int32_t i = n - 1; i >= 0; i--) {
        bool known = prototyped && (size_t)i < parameters.size();
        code_fragment *argument = compile_exp_for(lt_nth(arguments, i), known ? parameters[i] : nullptr);
        if (compile_debug) {
            printf("did arg %d\n", (int)i);
            fflush(stdout);
        }
        // A struct goes by value in as many words as it fills; the byte machine
        // reads one word at most.
        Type *argument_type = resolved(argument->type);
        if (type_id_of(argument_type) == TYPE_STRUCT && type_sizeof(argument_type) > 4)
            compile_error("passing a struct of %d bytes is not supported",
                          (int)type_sizeof(argument_type));
        compile_rvalue(argument);
        convert_argument(argument, known ? parameters[i] : nullptr);
        code_append(f, argument);
        bytes += stacksize(type_sizeof(argument->type));
    }
    code_append(f, function);
    int32_t size = type_sizeof(result_type);
    // A result the reply's one word cannot hold is legal C this compiler does not take.
    Type *result = resolved(result_type);
    if (size > 4 && (type_is_integral(result) || type_is_floating(result)))
        compile_error("calling a function returning %s is not supported",
                      type_is_integral(result) ? "long long" : c_type_name(result).c_str());
    if (size > 4)
        compile_error("can't funcall with ret size %d", (int)size);
    emit_op(f, size == 0 ? bm_opcode::funcall0 : bm_opcode::funcall4);
    emit_imm16(f, bytes);
    // gcc leaves the bits of %d0 above a narrower result as they happen to be.
    extend_to_type(f, result_type, false);
    f->type = result_type;
    return f;
}
