#include "compile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arena.h"
#include "bm_common.h"
#include "board_mem.h"
#include "code.h"
#include "compile_internal.h"
#include "errors.h"
#include "iob_wn.h"
#include "rpc.h"
#include "symtab.h"
#include "type.h"

namespace {

constexpr uint32_t FRAME_LIMIT = 10000000;

arena *frame_arena = nullptr;
std::vector<Symbol *> temp_symbols; // kept across lines; numbered from 0 each line
int32_t temp_count = 0;

// What a compilation has done that outlives it: taken back when it is abandoned,
// kept (and the bytes written to the board) when it ends with code.
struct board_bytes {
    uint32_t address;
    std::vector<uint8_t> bytes;
};
int32_t globals_mark = 0;
uint32_t scratch_start = 0;
std::vector<board_bytes> pending_writes;

} // namespace

// --- State ---

static void loop_and_label_reset()
{
    code_labels_reset();
    loop_labels_reset();
}

static void compile_reset()
{
    loop_and_label_reset();
    temp_count = 0;
    if (frame_arena)
        arena_free(frame_arena);
    frame_arena = arena_new(0, FRAME_LIMIT);
}

// _Bool is a type name of typed C from the start, as a typedef is.
void compiler_init()
{
    temp_symbols.clear();
    compile_reset();
    type_of_expression = compile_typeof;
    symbol_create("_Bool")->typedef_type = type_bool();
}

static void effects_begin()
{
    globals_mark = symtab_global_mark();
    scratch_start = scratch_mark();
    pending_writes.clear();
}

static void effects_undo()
{
    symtab_pop_to_global();
    symtab_global_release(globals_mark);
    scratch_release(scratch_start);
    pending_writes.clear();
}

// --- Writing the line's bytes ---

// The pieces of the line's writes go out one after another, each queued when the
// one before has been answered (pieces queued back to back would each wait out
// the resend interval); a refused piece drops the step that queues the next.
namespace {
struct write_chain {
    std::vector<board_bytes> pieces;
    size_t next = 0;
    byte_machine *then_run = nullptr;
    intptr_t generation = 0;
} chain;
} // namespace

static void queue_next_piece();

// Step: its one word is the generation of the chain that queued it; a later
// line's chain has started since when it differs.
static void piece_written(const intptr_t *args)
{
    intptr_t generation = args[0];
    if (generation == chain.generation)
        queue_next_piece();
}

static void queue_next_piece()
{
    if (chain.next == chain.pieces.size()) {
        if (chain.then_run)
            bm_go(chain.then_run);
        return;
    }
    const board_bytes &piece = chain.pieces[chain.next++];
    download_write_memory(nullptr, piece.address, (uint32_t)piece.bytes.size(), piece.bytes.data(),
                          make_continuation(piece_written, -1, chain.generation));
}

// The queue is opened first: a Ctrl-C may have blocked it since the last line.
void compile_write_line_data(byte_machine *then_run)
{
    if (pending_writes.empty()) {
        if (then_run)
            bm_go(then_run);
        return;
    }
    chain.pieces.clear();
    chain.next = 0;
    chain.then_run = then_run;
    chain.generation++;
    size_t most = download_chunk_size > 0 ? (size_t)download_chunk_size : 1;
    for (const board_bytes &write : pending_writes)
        for (size_t at = 0; at < write.bytes.size(); at += most) {
            size_t n = std::min(most, write.bytes.size() - at);
            chain.pieces.push_back(
                {write.address + (uint32_t)at,
                 std::vector<uint8_t>(write.bytes.begin() + (long)at,
                                      write.bytes.begin() + (long)(at + n))});
        }
    pending_writes.clear();
    rpc_unblock();
    queue_next_piece();
}

// n bytes of the scratch heap for what; a line that needs them when the heap is
// not known, or full, is refused (and its other allocations given back).
static uint32_t line_scratch_alloc(uint32_t n, const std::string &what)
{
    if (!scratch_heap_known())
        compile_error("%s needs the board's scratch heap, which is not known yet", what.c_str());
    uint32_t address = scratch_alloc(n);
    if (address == 0)
        compile_error("no room left in the board's scratch heap for %s", what.c_str());
    return address;
}

static void write_after_compiling(uint32_t address, const void *bytes, uint32_t count)
{
    const auto *first = (const uint8_t *)bytes;
    pending_writes.push_back({address, std::vector<uint8_t>(first, first + count)});
}

// --- The entry ---

static void trace_tree(const char *label, lt_value tree)
{
    io_stream *out = compile_stream();
    io_printf(out, "%s: %s\n", label, lt_to_string(tree).c_str());
    io_flush(out);
}

// The statements of the line, and its type when it names one.
static lt_value gather(lt_value items, Type **line_type)
{
    lt_value statements = nullptr;
    for (lt_value rest = items; rest != nullptr; rest = lt_cdr(rest)) {
        lt_value item = lt_car(rest);
        std::string head = lt_node_head(item);
        if (head == "defun")
            compile_error("function definitions are not supported");
        if (lt_tag(item) == LT_TYPE)
            *line_type = lt_type_of(item);
        else if (head != "void")
            statements = lt_append(statements, lt_list({item}));
    }
    return statements;
}

static code_fragment *compile_wrap_frame(code_fragment *f)
{
    if (type_id_of(resolved(f->type)) != TYPE_VOID)
        f = compile_rvalue(f);
    code_fragment *framed = code_new();
    framed->type = f->type;
    emit_link(framed, (int32_t)arena_used(frame_arena));
    code_append(framed, f);
    emit_unlink(framed, type_sizeof(f->type));
    return framed;
}

code_fragment *compile_toplevel(lt_value items, int print, Type **lone_type)
{
    *lone_type = nullptr;
    symtab_pop_to_global();
    effects_begin();
    try {
        if (compile_debug)
            trace_tree("before gather", items);
        Type *line_type = nullptr;
        lt_value statements = gather(items, &line_type);
        if (line_type != nullptr && statements == nullptr) {
            *lone_type = type_resolve_typeof(line_type);
            effects_undo();
            return nullptr;
        }
        lt_value tree = lt_node("transblock", {statements});
        if (print)
            tree = lt_node("print", {tree});
        if (compile_debug)
            trace_tree("toplevel", tree);
        compile_reset();
        // The tree's compile_exp, but for its levels: the line's statements are
        // at its top.
        code_fragment *value = compile_transblock(statements);
        if (print)
            value = compile_print(value, true);
        code_fragment *code = reloc(compile_wrap_frame(value));
        // A size that is not known is reported, counted and taken as 4, so that
        // the rest of the line is checked too; the line itself does not run.
        if (compile_error_count != 0) {
            effects_undo();
            return nullptr;
        }
        return code;
    } catch (const compile_abandon &) {
        effects_undo();
        return nullptr;
    }
}

// --- Nesting ---

static int compile_levels = 0;

compile_nesting::compile_nesting()
{
    if (compile_levels >= COMPILE_NESTING_LIMIT)
        nesting_refused();
    compile_levels++;
}

compile_nesting::~compile_nesting()
{
    compile_levels--;
}

// --- Frame and temporaries ---

int32_t alloc_local(int32_t n)
{
    if ((uint32_t)n > FRAME_LIMIT - arena_used(frame_arena))
        compile_error("the line's frame has no room for %d more bytes", (int)n);
    int32_t p = (int32_t)arena_alloc(frame_arena, (uint32_t)n);
    int32_t offset = -p - n;
    if (compile_debug) {
        printf("alloc_local(%d)= %ld\n", (int)n, (long)offset);
        fflush(stdout);
    }
    return offset;
}

Symbol *temp_symbol_alloc()
{
    if ((size_t)temp_count == temp_symbols.size())
        temp_symbols.push_back(symbol_create("_l" + std::to_string(temp_count)));
    return temp_symbols[temp_count++];
}

void temp_symbol_free(Symbol *symbol)
{
    temp_count--;
    if (temp_count < 0)
        internal_error("freed too many temp symbols");
    if (temp_symbols[temp_count] != symbol)
        internal_error("didn't free temp Symbol in reverse order");
}

// --- Leaves ---

code_fragment *compile_void()
{
    code_fragment *f = code_new();
    f->type = type_void();
    return f;
}

code_fragment *compile_symbol_ref(Symbol *symbol)
{
    symbol_value *value = symbol_current_value(symbol);
    // A frame slot may well sit at offset -1; elsewhere -1 means no storage.
    if (value == nullptr || value->type == nullptr || value->loctype == LOC_NONE ||
        (value->loctype != LOC_FRAME && value->address == -1))
        compile_error("%s undefined", symbol_name(symbol));
    // An enum constant is an int (an unsigned int beyond INT_MAX), not of its enum.
    if (value->loctype == LOC_CONSTANT)
        return compile_exp(value->constant);
    code_fragment *f = code_new();
    f->type = value->type;
    f->is_ref = 1;
    if (value->loctype == LOC_ADDRESS)
        emit_push_const(f, value->address);
    else if (value->loctype == LOC_FRAME)
        emit_fprel(f, value->address);
    else
        internal_error("don't know Loctype %d", (int)value->loctype);
    return f;
}

code_fragment *compile_int_const(int32_t n)
{
    code_fragment *f = code_new();
    f->type = type_int();
    emit_push_const(f, n);
    return f;
}

code_fragment *compile_unsigned_const(uint32_t n)
{
    code_fragment *f = compile_int_const(static_cast<int32_t>(n));
    f->type = type_Atom(TYPE_UNSIGNED_INT);
    return f;
}

code_fragment *compile_string(const char *text)
{
    uint32_t n = (uint32_t)strlen(text) + 1;
    uint32_t address = line_scratch_alloc(n, "a string constant");
    write_after_compiling(address, text, n);
    code_fragment *f = code_new();
    f->type = type_make_pointer(type_char());
    emit_push_const(f, (int32_t)address);
    return f;
}

// --- Declarations ---

namespace {

// Where an initialised object lies: on the board, or in the frame.
struct place {
    int32_t loctype;
    int32_t address; // board address or frame offset
};

int32_t initializer_count(lt_value initializer)
{
    if (lt_tag(initializer) == LT_STRING)
        return (int32_t)strlen(lt_string_of(initializer)) + 1;
    if (lt_tag(initializer) == LT_CONS)
        return lt_length(initializer);
    compile_error("illegal initializer for array");
}

code_fragment *compile_memcpy(code_fragment *to, code_fragment *from, code_fragment *count)
{
    code_fragment *f = compile_void();
    Type *void_pointer = type_make_pointer(type_void());
    code_append(f, compile_coerce(to, void_pointer));
    code_append(f, compile_coerce(from, void_pointer));
    code_append(f, compile_coerce(count, type_int()));
    emit_op(f, bm_opcode::memcpy);
    return f;
}

code_fragment *compile_initializer(code_fragment *target, lt_value initializer, place where);

code_fragment *initialize_array(code_fragment *target, lt_value items, place where)
{
    Type *array = target->type;
    int32_t count = lt_length(items);
    if (type_array_count(array) < 0)
        compile_error("array declaration is missing required dimension specification");
    if (count > type_array_count(array))
        compile_error("array too small for initializers given");
    int32_t element_size = type_sizeof(type_array_element(array));
    code_fragment *f = compile_void();
    for (int32_t i = 0; i < count; i++) {
        code_fragment *element = mach_aref(code_copy(target), compile_int_const(i));
        place at{where.loctype, where.address + i * element_size};
        code_append(f, compile_initializer(element, lt_nth(items, i), at));
    }
    return f;
}

// The members in order, as C initialises a struct from a brace list.
code_fragment *initialize_struct(code_fragment *target, lt_value items, place where)
{
    Type *compound = resolved(target->type);
    int32_t count = lt_length(items);
    if (count > type_member_count(compound))
        compile_error("too many initializers for %s", type_name(compound).c_str());
    code_fragment *f = compile_void();
    for (int32_t i = 0; i < count; i++) {
        code_fragment *member = compile_member(code_copy(target), type_member_name(compound, i));
        place at{where.loctype, where.address + type_member_first_bit(compound, i) / 8};
        code_append(f, compile_initializer(member, lt_nth(items, i), at));
    }
    return f;
}

// The string's bytes go into the array's own storage: written with the memory
// writer for an array on the board, copied from a host object into the frame.
code_fragment *initialize_char_array(code_fragment *target, const char *text, place where)
{
    int32_t length = (int32_t)strlen(text);
    int32_t count = type_array_count(target->type);
    int32_t c = count == length ? length : length + 1;
    if (count < c)
        compile_error("string initializer too large for array");
    if (where.loctype == LOC_ADDRESS) {
        write_after_compiling((uint32_t)where.address, text, (uint32_t)c);
        return compile_void();
    }
    uint32_t bytes = bm_host_object(text, (size_t)c);
    if (bytes == 0)
        compile_error("no room left for the line's host data");
    code_fragment *source = code_new();
    source->type = type_make_pointer(type_char());
    emit_push_const(source, (int32_t)bytes);
    return compile_memcpy(target, source, compile_int_const(c));
}

code_fragment *compile_initializer(code_fragment *target, lt_value initializer, place where)
{
    if (initializer == nullptr)
        return compile_void();
    Type *type = resolved(target->type);
    if (lt_tag(initializer) == LT_CONS) {
        if (type_is_array(type))
            return initialize_array(target, initializer, where);
        if (type_id_of(type) == TYPE_STRUCT)
            return initialize_struct(target, initializer, where);
        compile_error("a brace initializer needs an array or a struct, not %s",
                      type_name(type).c_str());
    }
    if (lt_tag(initializer) == LT_STRING && type_is_char_array(type))
        return initialize_char_array(target, lt_string_of(initializer), where);
    return compile_initialize(target, compile_exp_for(initializer, target->type));
}

// The name bound to new storage for an object of the Type: none for a function.
place define_local(Type *type, Symbol *symbol)
{
    place where{LOC_NONE, -1};
    if (!type_is_function(type)) {
        int32_t n = type_sizeof(type);
        if (symtab_level() > 0)
            where = {LOC_FRAME, alloc_local(n)};
        else
            where = {LOC_ADDRESS, (int32_t)line_scratch_alloc((uint32_t)n, symbol_name(symbol))};
    }
    if (!symbol_define_local(symbol, value_make(type, where.loctype, where.address)))
        compile_error("%s is already defined", symbol_name(symbol));
    return where;
}

} // namespace

code_fragment *compile_initialize(code_fragment *target, code_fragment *value)
{
    code_fragment *f = compile_assign(target, value);
    emit_pop(f, stacksize(type_sizeof(f->type)));
    f->type = type_void();
    return f;
}

code_fragment *compile_symdef(Type *type, Symbol *symbol, lt_value initializer)
{
    if (type_is_array(type) && type_array_count(type) < 0) {
        if (initializer == nullptr)
            compile_error("array declaration is missing dimension specification");
        type_array_set_count(type, initializer_count(initializer));
    }
    place where = define_local(type, symbol);
    if (type_is_function(type))
        return compile_void();
    return compile_initializer(compile_symbol_ref(symbol), initializer, where);
}

code_fragment *compile_symdef_value(Type *type, Symbol *symbol, code_fragment *value)
{
    // A count is taken from a brace list or a string only.
    if (type_is_array(type) && type_array_count(type) < 0)
        compile_error("illegal initializer for array");
    define_local(type, symbol);
    if (type_is_function(type))
        return compile_void();
    return compile_initialize(compile_symbol_ref(symbol), value);
}

// --- Statement lists and blocks ---

static code_fragment *compile_stmt_list(lt_value list, bool keep_reference)
{
    code_fragment *result = compile_void();
    for (lt_value rest = list; rest != nullptr; rest = lt_cdr(rest)) {
        lt_value item = lt_car(rest);
        if (lt_node_head(item) == "void") {
            fprintf(stderr, "skipped void\n");
            continue;
        }
        compile_then(result, compile_exp(item));
    }
    // A struct stays a reference: its storage outlives the block (the frame is
    // the whole line's), and only so can it be printed as a struct.
    Type *type = resolved(result->type);
    if (keep_reference || type_id_of(type) == TYPE_VOID || (type_id_of(type) == TYPE_STRUCT && result->is_ref))
        return result;
    return compile_rvalue(result);
}

code_fragment *compile_then(code_fragment *so_far, code_fragment *next)
{
    compile_coerce(so_far, type_void());
    code_append(so_far, next);
    code_take_value_of(so_far, next);
    return so_far;
}

code_fragment *compile_transblock(lt_value list)
{
    return compile_stmt_list(list, true);
}

code_fragment *compile_retblock(lt_value list)
{
    symtab_begin_block();
    code_fragment *f = compile_stmt_list(list, false);
    symtab_end_block();
    return f;
}

code_fragment *compile_block(lt_value list)
{
    return compile_coerce(compile_retblock(list), type_void());
}
