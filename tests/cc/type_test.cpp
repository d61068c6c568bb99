// The type system: the atom table, the board's layouts as type_print shows them,
// the printed names, compatibility, declarators, sizes and the errors of each.
#include <string>
#include <vector>

#include "cc_fixture.h"
#include "errors.h"
#include "type.h"

using testing::ExitedWithCode;

namespace {

// Adds a way to capture type_print's text.
struct TypeTest : CcTest {
    // What type_print writes.
    std::string printed(Type *type)
    {
        type_print(&out.stream, type);
        // Returns the text written to the fixture's stream, as a string.
        return out.all();
    }
};

// Member items as the parser hands them over.
lt_value member(Type *type, const char *name)
{
    // A plain member is a vector of [type, name].
    return lt_vector({lt_type_new(type), sym(name)});
}

lt_value bits(Type *type, const char *name, int32_t width)
{
    // A bit-field member adds its width in bits as a third element.
    return lt_vector({lt_type_new(type), sym(name), lt_int_new(width)});
}

lt_value members(std::initializer_list<lt_value> items)
{
    // An empty list starts as nullptr. Each item is wrapped in a one-element list and appended, so
    // the items keep their given order.
    lt_value list = nullptr;
    for (lt_value item : items)
        list = lt_append(list, lt_list({item}));
    return list;
}

Type *make_struct(const char *tag, std::initializer_list<lt_value> items)
{
    // A size of -1 asks type_make_compound to compute the layout itself. The "given" struct below
    // instead passes 8 along with explicit bit ranges.
    return type_make_compound(TYPE_STRUCT, sym(tag), -1, members(items));
}

TEST_F(TypeTest, AtomTableIsTheBoardsOwn)
{
    struct Row {
        int32_t id;
        const char *name;
        int32_t size, align;
    } rows[] = {
        {0, "illegal", 0, 0},
        {1, "void", 0, 1},
        {2, "signed char", 1, 1},
        {3, "signed short", 2, 1},
        {4, "signed int", 4, 1},
        {5, "signed long", 4, 1},
        {6, "signed long long", 8, 1},
        {7, "char", 1, 1},
        {8, "short int", 2, 2},
        {9, "int", 4, 2},
        {10, "long int", 4, 2},
        {11, "long long int", 8, 2},
        {12, "unsigned char", 1, 1},
        {13, "short unsigned int", 2, 2},
        {14, "unsigned int", 4, 2},
        {15, "long unsigned int", 4, 2},
        {16, "long long unsigned int", 8, 2},
        {17, "float", 4, 2},
        {18, "double", 8, 2},
        {19, "long double", 8, 2},
    };
    // The table must have one row per atom, TYPE_ATOMS in all, ids 0 through 19.
    ASSERT_EQ(std::size(rows), (size_t)TYPE_ATOMS);
    for (const Row &row : rows) {
        // The stab-named signed types align to 1, while the plain C names align to 2. That
        // difference drives the "stab" layout below.
        Type &atom = atom_types[row.id];
        EXPECT_EQ(atom.id, row.id);
        EXPECT_STREQ(atom.name, row.name);
        EXPECT_EQ(atom.size, row.size) << row.name;
        EXPECT_EQ(atom.align, row.align) << row.name;
        // Id 0 is only checked for its fields, because type_Atom(0) stops the program, as the
        // death case shows.
        if (row.id == 0)
            continue;
        EXPECT_EQ(type_Atom(row.id), &atom);
        EXPECT_EQ(type_from_stab_name(row.name), &atom);
        EXPECT_EQ(type_name(&atom), std::string("<") + row.name + ">");
        EXPECT_EQ(type_sizeof(&atom), row.size);
        EXPECT_EQ(type_alignof(&atom), row.align);
    }
    EXPECT_EQ(type_void(), &atom_types[1]);
    EXPECT_EQ(type_char(), &atom_types[7]);
    EXPECT_EQ(type_short(), &atom_types[8]);
    EXPECT_EQ(type_int(), &atom_types[9]);
    EXPECT_EQ(type_long(), &atom_types[10]);
    EXPECT_EQ(type_float(), &atom_types[17]);
    // The check passes on the untouched table. The death case breaks one id to see it fail.
    type_check_atoms();
}

// Walking the struct x case: char a takes bits 0-7. int b aligns to 2 bytes, so it starts at byte
// 2 and takes bits 16-47, for a size of 6. A lone char struct still sizes to 2.
TEST_F(TypeTest, LayoutsAsListed)
{
    Type *inner = make_struct("inner", {member(type_char(), "a")});
    Type *stab_int = type_from_stab_name("signed int");
    Type *explicit_layout = type_make_compound(
        TYPE_STRUCT, sym("given"), 8,
        members({lt_vector({lt_type_new(type_int()), sym("x"), lt_int_new(0), lt_int_new(31)}),
                 lt_vector({lt_type_new(type_int()), sym("y"), lt_int_new(32), lt_int_new(63)})}));
    struct Case {
        Type *type;
        std::string listing;
    } cases[] = {
        {make_struct("x", {member(type_char(), "a"), member(type_int(), "b")}),
         "<struct x (size 6): \n    <char> a (bits 0-7)\n    <int> b (bits 16-47)\n>"},
        {inner, "<struct inner (size 2): \n    <char> a (bits 0-7)\n>"},
        {make_struct("bf", {bits(type_int(), "a", 3), bits(type_int(), "b", 5), member(type_char(), "c")}),
         "<struct bf (size 2): \n    <int> a (bits 0-2)\n    <int> b (bits 3-7)\n"
         "    <char> c (bits 8-15)\n>"},
        {make_struct("across", {bits(type_int(), "a", 12), bits(type_int(), "b", 12), bits(type_int(), "c", 12)}),
         "<struct across (size 6): \n    <int> a (bits 0-11)\n    <int> b (bits 12-23)\n"
         "    <int> c (bits 24-35)\n>"},
        {make_struct("mixed", {member(type_char(), "a"), bits(type_int(), "b", 20), member(type_short(), "c")}),
         "<struct mixed (size 6): \n    <char> a (bits 0-7)\n    <int> b (bits 8-27)\n"
         "    <short int> c (bits 32-47)\n>"},
        {make_struct("outer", {member(type_char(), "c"), member(inner, "i"), member(type_char(), "d")}),
         "<struct outer (size 6): \n    <char> c (bits 0-7)\n    <struct inner> i (bits 16-31)\n"
         "    <char> d (bits 32-39)\n>"},
        {make_struct("arrays", {member(type_make_array(inner, 3), "arr"), member(type_char(), "z"),
                                member(type_make_array(type_char(), 3), "s"), member(type_int(), "n")}),
         "<struct arrays (size 14): \n    <array[3] of <struct inner> > arr (bits 0-47)\n"
         "    <char> z (bits 48-55)\n    <array[3] of <char> > s (bits 56-79)\n"
         "    <int> n (bits 80-111)\n>"},
        {make_struct("stab", {member(type_char(), "a"), member(stab_int, "b")}),
         "<struct stab (size 6): \n    <char> a (bits 0-7)\n    <signed int> b (bits 8-39)\n>"},
        {make_struct("ptr", {member(type_char(), "a"), member(type_make_pointer(type_char()), "p")}),
         "<struct ptr (size 6): \n    <char> a (bits 0-7)\n    <pointer to <char> > p (bits 16-47)\n>"},
        {explicit_layout, "<struct given (size 8): \n    <int> x (bits 0-31)\n    <int> y (bits 32-63)\n>"},
        {type_make_compound(TYPE_UNION, sym("u3"), -1, members({member(type_make_array(type_char(), 3), "a")})),
         "<union u3 (size 3): \n    <array[3] of <char> > a\n>"},
        {type_make_compound(TYPE_UNION, sym("u"), -1, members({member(type_char(), "a"), member(type_int(), "b")})),
         "<union u (size 4): \n    <char> a\n    <int> b\n>"},
        {type_make_compound(TYPE_ENUM, sym("e"), -1,
                            members({lt_vector({sym("A")}), lt_vector({sym("B"), lt_int_new(5)}), lt_vector({sym("C")})})),
         "<enum e (size 4): \n    A=0\n    B=5\n    C=6\n>"},
        {type_make_function(type_int(), members({member(type_int(), "a"), member(type_make_pointer(type_char()), "b")})),
         "<function returning <int>, args:    <int> a\n    <pointer to <char> > b\n>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(printed(c.type), c.listing);
    EXPECT_EQ(type_sizeof(cases[0].type), 6);
    EXPECT_EQ(type_sizeof(inner), 2);
    // A struct aligns to 2, the widest alignment among its members.
    EXPECT_EQ(type_alignof(cases[0].type), 2);
    EXPECT_EQ(printed(type_make_pointer(inner)), "<pointer to <struct inner> >");
}

TEST_F(TypeTest, TagsAndConstantsAreBoundWhereTheTypeIsMade)
{
    // Making the enum binds each enumerator as a LOC_CONSTANT of the enum type. It also binds the
    // tag under the symbol "enum color" as a LOC_TYPENAME.
    Type *e = type_make_compound(TYPE_ENUM, sym("color"), -1,
                                 members({lt_vector({sym("RED")}), lt_vector({sym("BLUE"), lt_int_new(-1)})}));
    symbol_value *blue = symbol_current_value(sym("BLUE"));
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(blue->loctype, LOC_CONSTANT);
    EXPECT_EQ(blue->type, e);
    EXPECT_EQ(lt_int_of(blue->constant), -1);
    EXPECT_EQ(symbol_current_value(sym("enum color"))->type, e);
    EXPECT_EQ(symbol_current_value(sym("enum color"))->loctype, LOC_TYPENAME);
    // Member 1 is BLUE, whose explicit value is -1.
    EXPECT_EQ(type_member_value(e, 1), -1);

    // A second enum in the block binding RED again: refused, RED keeps its value.
    type_make_compound(TYPE_ENUM, sym("other"), -1, members({lt_vector({sym("GREEN")}), lt_vector({sym("RED")})}));
    // GREEN is bound with value 0. RED is already bound in this block, so it keeps the first
    // enum's type.
    EXPECT_EQ(symbol_current_value(sym("RED"))->type, e);
    EXPECT_EQ(lt_int_of(symbol_current_value(sym("GREEN"))->constant), 0);

    // A second struct foo at the global level is built, but the tag keeps the first.
    Type *first = make_struct("foo", {member(type_int(), "a")});
    // The second struct is laid out on its own, size 2 from its single char, but the global tag
    // lookup still returns the first.
    Type *second = make_struct("foo", {member(type_char(), "b")});
    EXPECT_NE(second, first);
    EXPECT_EQ(type_sizeof(second), 2);
    EXPECT_EQ(type_tag_lookup(TYPE_STRUCT, sym("foo")), first);

    // Inside a block a tag may be bound anew and is gone after it.
    symtab_begin_block();
    // Inside a block the tag binds anew. Ending the block removes that binding and uncovers the
    // global one.
    Type *local = make_struct("foo", {member(type_char(), "c")});
    EXPECT_EQ(type_tag_lookup(TYPE_STRUCT, sym("foo")), local);
    symtab_end_block();
    EXPECT_EQ(type_tag_lookup(TYPE_STRUCT, sym("foo")), first);
}

TEST_F(TypeTest, AnIncompleteTagIsResolvedOnceDefined)
{
    // Looking up a tag before its definition yields an incomplete placeholder.
    Type *early = type_tag_lookup(TYPE_STRUCT, sym("node"));
    EXPECT_EQ(type_id_of(early), TYPE_INCOMPLETE);
    EXPECT_EQ(type_name(early), "<struct node (undefined)>");
    EXPECT_EQ(printed(early), "<struct node (undefined)>");
    Type *link = type_make_pointer(early);
    Type *node = make_struct("node", {member(link, "next"), member(type_int(), "v")});
    // Defining the struct resolves the placeholder, so the earlier pointer's target follows to the
    // real type. early then takes the defined name and size 8.
    EXPECT_EQ(type_resolve(early), node);
    EXPECT_EQ(type_name(early), "<struct node>");
    EXPECT_EQ(printed(node), "<struct node (size 8): \n    <pointer to <struct node> > next (bits 0-31)\n"
                             "    <int> v (bits 32-63)\n>");
    EXPECT_EQ(type_sizeof(early), 8);
    EXPECT_EQ(type_tag_lookup(TYPE_STRUCT, sym("node")), node);
    // Struct and union tags are separate: "union node" is still incomplete. Tag symbols are named
    // by kind and tag, as in "enum node".
    EXPECT_EQ(type_id_of(type_tag_lookup(TYPE_UNION, sym("node"))), TYPE_INCOMPLETE);
    EXPECT_EQ(symbol_name(make_compound_symbol(TYPE_ENUM, sym("node"))), std::string("enum node"));
}

TEST_F(TypeTest, AnUndefinedTagIsSizedFourAndCounted)
{
    compile_error_count = 0;
    lexer_line = 3;
    Type *ghost = type_tag_lookup(TYPE_STRUCT, sym("ghost"));
    testing::internal::CaptureStdout();
    // An undefined tag is reported and given size 4. The layout of holder sizes it again, hence
    // two messages and a count of 2.
    EXPECT_EQ(type_sizeof(ghost), 4);
    Type *holder = make_struct("holder", {member(type_char(), "c"), member(ghost, "g")});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error in User Interaction around line 3:\n\t"
              "<struct ghost> has not been declared, so its storage size is unknown\n"
              "Error in User Interaction around line 3:\n\t"
              "<struct ghost> has not been declared, so its storage size is unknown\n");
    EXPECT_EQ(compile_error_count, 2);
    // g aligns as a struct to 2 bytes, so it starts at bit 16 after c. The holder's size is 2 + 4
    // = 6.
    EXPECT_EQ(type_member_first_bit(holder, 1), 16); // aligned as a struct
    EXPECT_EQ(type_sizeof(holder), 6);
    EXPECT_EQ(type_alignof(ghost), 2);
    compile_error_count = 0;
    lexer_line = 1;
}

TEST_F(TypeTest, Names)
{
    // type_name uses "func" for functions, while type_print spells out "function". An array of
    // count -1 prints as "[]".
    Type *function = type_make_function(type_int(), nullptr);
    struct Case {
        Type *type;
        std::string name;
    } cases[] = {
        {nullptr, "<<null type>>"},
        {type_make_pointer(type_int()), "<pointer to <int> >"},
        {type_make_array(type_char(), 3), "<array[3] of <char> >"},
        {type_make_array(type_int(), -1), "<array[] of <int> >"},
        {function, "<func returning <int>>"},
        {type_make_pointer(function), "<pointer to <func returning <int>> >"},
        {type_make_pointer(nullptr), "<pointer to <<null type>> >"},
        {type_undefined(), "<undefined>"},
        {type_make_abstract_decl(sym("x")), "<abstract declarator x>"},
        {type_make_typeof(lt_int_new(5)), "<typeof 5>"},
        {type_make_typeof(lt_type_new(type_char())), "<typeof <char>>"},
        {make_struct("s", {member(type_int(), "a")}), "<struct s>"},
        {type_make_compound(TYPE_UNION, sym("u"), -1, members({member(type_int(), "a")})), "<union u>"},
        {type_make_compound(TYPE_ENUM, sym("e"), -1, members({lt_vector({sym("E0")})})), "<enum e>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(type_name(c.type), c.name);
    // A 300-character tag appears whole in the name.
    std::string tag(300, 't');
    EXPECT_EQ(type_name(type_make_pointer(make_struct(tag.c_str(), {member(type_int(), "a")}))),
              "<pointer to <struct " + tag + "> >");
}

TEST_F(TypeTest, Compatibility)
{
    Type *pointer_int = type_make_pointer(type_int());
    Type *s = make_struct("s", {member(type_int(), "a")});
    Type *t = make_struct("t", {member(type_int(), "a")});
    // Builds a function whose parameters all share the name p, so only their types and count
    // differ.
    auto fn = [](Type *result, std::initializer_list<Type *> params) {
        lt_value list = nullptr;
        for (Type *p : params)
            list = lt_append(list, lt_list({member(p, "p")}));
        return type_make_function(result, list);
    };
    struct Case {
        Type *a, *b;
        int compatible;
    } cases[] = {
        {type_int(), type_int(), 1},
        {type_int(), type_long(), 0},
        {pointer_int, type_make_pointer(type_undefined()), 1},
        {pointer_int, type_make_pointer(type_char()), 0},
        {type_make_array(type_int(), 2), type_make_array(type_int(), 7), 1},
        {fn(type_int(), {type_int()}), fn(type_int(), {type_char()}), 0},
        {fn(type_int(), {type_int(), type_char()}), fn(type_int(), {type_int(), type_char()}), 1},
        {fn(type_int(), {type_int()}), fn(type_int(), {}), 0},
        {fn(type_int(), {}), fn(type_char(), {}), 0},
        {s, s, 1},
        {s, t, 0},
        {type_tag_lookup(TYPE_STRUCT, sym("s")), s, 1},
        {type_tag_lookup(TYPE_STRUCT, sym("later")), type_tag_lookup(TYPE_STRUCT, sym("later")), 1},
        {type_tag_lookup(TYPE_STRUCT, sym("later")), type_tag_lookup(TYPE_STRUCT, sym("other")), 0},
        {type_undefined(), s, 1},
        {type_make_pointer(nullptr), pointer_int, 1},
    };
    // Each pair is checked in both orders, so the relation must be symmetric.
    for (const Case &c : cases) {
        EXPECT_EQ(type_compatible(c.a, c.b), c.compatible) << type_name(c.a) << " " << type_name(c.b);
        EXPECT_EQ(type_compatible(c.b, c.a), c.compatible) << type_name(c.b) << " " << type_name(c.a);
    }
    // An unresolved typeof, id 34, is an internal error rather than a mismatch.
    EXPECT_EQ(abandoned([] { type_compatible(type_make_typeof(lt_int_new(1)), type_make_typeof(lt_int_new(1))); }),
              "internal error: Illegal type id 34 to type_compatible\n");
}

TEST_F(TypeTest, SpecifiersAndPredicates)
{
    // signed turns plain char into signed char and leaves short, int, long and long long (ids
    // 8-11) unchanged. It refuses an already unsigned type.
    EXPECT_EQ(type_signed(type_char()), type_Atom(TYPE_SIGNED_CHAR));
    for (int32_t id : {8, 9, 10, 11})
        EXPECT_EQ(type_signed(type_Atom(id)), type_Atom(id));
    EXPECT_EQ(type_unsigned(type_char()), type_Atom(TYPE_UNSIGNED_CHAR));
    EXPECT_EQ(type_unsigned(type_short()), type_Atom(TYPE_UNSIGNED_SHORT));
    EXPECT_EQ(type_unsigned(type_int()), type_Atom(TYPE_UNSIGNED_INT));
    EXPECT_EQ(type_unsigned(type_long()), type_Atom(TYPE_UNSIGNED_LONG));
    EXPECT_EQ(type_unsigned(type_Atom(TYPE_LONG_LONG)), type_Atom(TYPE_UNSIGNED_LONG_LONG));
    EXPECT_EQ(abandoned([] { type_signed(type_Atom(TYPE_UNSIGNED_INT)); }),
              "error: signed specifier used for non-integer type\n");
    EXPECT_EQ(abandoned([] { type_unsigned(type_float()); }),
              "error: unsigned specifier used for non-integer type\n");

    // An enum computes as unsigned int unless an enumerator is negative, as the
    // board's gcc has it; _Bool is an unsigned integer.
    Type *e = type_make_compound(TYPE_ENUM, sym("e"), -1, members({lt_vector({sym("K")})}));
    EXPECT_TRUE(type_is_integral(e) && type_is_unsigned(e) && !type_is_signed(e) && type_is_enum(e));
    // The negative enumerator arrives as a "neg" node around 1, which is enough to make the enum
    // signed.
    Type *n = type_make_compound(TYPE_ENUM, sym("n"), -1,
                                 members({lt_vector({sym("N"), lt_node("neg", {lt_int_new(1)})})}));
    EXPECT_TRUE(type_is_integral(n) && type_is_signed(n) && !type_is_unsigned(n));
    EXPECT_TRUE(type_is_integral(type_bool()) && type_is_unsigned(type_bool()));
    EXPECT_EQ(type_sizeof(type_bool()), 1);
    EXPECT_EQ(type_name(type_bool()), "<_Bool>");
    // Plain char counts as signed. type_is_char accepts char and unsigned char but not signed
    // char, and type_is_char_array follows the same rule.
    EXPECT_TRUE(type_is_signed(type_char()) && type_is_char(type_char()) &&
                type_is_char(type_Atom(TYPE_UNSIGNED_CHAR)));
    EXPECT_FALSE(type_is_char(type_Atom(TYPE_SIGNED_CHAR)));
    EXPECT_TRUE(type_is_unsigned(type_Atom(TYPE_UNSIGNED_LONG_LONG)) &&
                !type_is_signed(type_Atom(TYPE_UNSIGNED_CHAR)));
    EXPECT_TRUE(type_is_floating(type_Atom(TYPE_LONG_DOUBLE)) && !type_is_integral(type_float()));
    EXPECT_TRUE(type_is_char_array(type_make_array(type_Atom(TYPE_UNSIGNED_CHAR), 2)));
    EXPECT_FALSE(type_is_char_array(type_make_array(type_Atom(TYPE_SIGNED_CHAR), 2)));
    EXPECT_TRUE(type_is_atom(type_void()) && !type_is_atom(e));
    EXPECT_TRUE(type_is_function(type_make_function(type_int(), nullptr)));
    EXPECT_TRUE(type_is_pointer(type_make_pointer(e)) && type_is_array(type_make_array(e, 1)));
    // Predicates look at the Type's own id, not through a tag.
    Type *tag = type_tag_lookup(TYPE_ENUM, sym("e"));
    // An incomplete type made straight from the tag symbol keeps its own id, so it is not seen as
    // an enum. The tag lookup returns the enum itself.
    EXPECT_FALSE(type_is_enum(type_make_incomplete(make_compound_symbol(TYPE_ENUM, sym("e")))));
    EXPECT_TRUE(type_is_enum(tag));
}

TEST_F(TypeTest, DeclaratorsAreAppliedFromTheOutsideIn)
{
    Symbol *name = nullptr;
    // int *x[3]: the pointer node holds the array node, which holds x.
    Type *x = type_make_pointer(type_make_array(type_make_abstract_decl(sym("x")), 3));
    EXPECT_EQ(type_name(type_apply_abstractdecl(&name, type_int(), x)), "<array[3] of <pointer to <int> > >");
    EXPECT_EQ(name, sym("x"));
    // int (*f)(int): the function node's return slot holds the pointer node.
    Type *f = type_make_function(type_make_pointer(type_make_abstract_decl(sym("f"))),
                                 members({member(type_int(), "a")}));
    Type *declared = type_apply_abstractdecl(&name, type_int(), f);
    EXPECT_EQ(type_name(declared), "<pointer to <func returning <int>> >");
    EXPECT_EQ(name, sym("f"));
    // The function node keeps its single parameter after it is moved under the pointer.
    EXPECT_EQ(type_member_count(type_pointer_target(declared)), 1);
    // A declarator chain with no abstract-declarator leaf is an internal error that names both
    // sides.
    EXPECT_EQ(abandoned([] {
                  Symbol *n;
                  type_apply_abstractdecl(&n, type_int(), type_make_pointer(type_int()));
              }),
              "internal error: Problem in parse abstractdecl: l=<pointer to <int> > r=<int>\n");
}

TEST_F(TypeTest, MembersAndTheirList)
{
    Type *s = make_struct("m", {member(type_char(), "a"), bits(type_int(), "b", 3)});
    EXPECT_EQ(type_member_count(s), 2);
    EXPECT_EQ(type_member_index(s, sym("b")), 1);
    EXPECT_EQ(type_member_index(s, sym("zz")), -1);
    EXPECT_EQ(type_member_type(s, 1), type_int());
    EXPECT_EQ(type_member_name(s, 0), sym("a"));
    // The 3-bit field b follows the char a, so it spans bits 8-10.
    EXPECT_EQ(type_member_first_bit(s, 1), 8);
    EXPECT_EQ(type_member_last_bit(s, 1), 10);
    EXPECT_EQ(type_member_at(s, 0)->last, 7);
    // The member list prints as a list of [type name] vectors.
    EXPECT_EQ(lt_to_string(type_member_list(s)), "([<char> a] [<int> b])");
    Type *array = type_make_array(type_char(), -1);
    EXPECT_EQ(type_array_count(array), -1);
    // An unsized array becomes sizable once its count is set: 4 chars give size 4.
    type_array_set_count(array, 4);
    EXPECT_EQ(type_sizeof(array), 4);
    EXPECT_EQ(type_array_element(array), type_char());
}

TEST_F(TypeTest, TypeofIsReplacedInPlace)
{
    Type *pointer = type_make_pointer(type_make_typeof(lt_type_new(type_char())));
    // Resolution rewrites the typeof node in place and returns the same object, so the pointer now
    // reads as pointer to char. Nested typeofs inside struct members are rewritten too.
    EXPECT_EQ(type_resolve_typeof(pointer), pointer);
    EXPECT_EQ(type_name(pointer), "<pointer to <char> >");
    Type *s = make_struct("holder", {member(type_make_pointer(type_make_typeof(lt_type_new(type_int()))), "p")});
    type_resolve_typeof(s);
    EXPECT_EQ(type_name(type_member_type(s, 0)), "<pointer to <int> >");

    // Expression typeofs go through the type_of_expression hook. The old hook is saved here and
    // put back at the end.
    Type *(*saved)(lt_value) = type_of_expression;
    type_of_expression = [](lt_value expression) { return lt_int_of(expression) == 7 ? type_long() : nullptr; };
    EXPECT_EQ(type_resolve_typeof(type_make_typeof(lt_int_new(7))), type_long());
    // With no hook installed, an expression typeof is a compile error.
    type_of_expression = nullptr;
    EXPECT_EQ(abandoned([] { type_resolve_typeof(type_make_typeof(lt_int_new(7))); }),
              "error: can't take typeof of an expression here\n");
    type_of_expression = saved;
}

TEST_F(TypeTest, LayoutsThatCannotBeSizedAreCompileErrors)
{
    Type *function = type_make_function(type_int(), nullptr);
    EXPECT_EQ(abandoned([] { type_sizeof(type_make_array(type_int(), -1)); }),
              "error: Array declaration is missing required dimension specification\n");
    EXPECT_EQ(abandoned([] { make_struct("a", {member(type_make_array(type_int(), -1), "z")}); }),
              "error: Array declaration is missing required dimension specification\n");
    EXPECT_EQ(abandoned([&] { make_struct("b", {member(function, "f")}); }),
              "error: can't lay out member f of type <func returning <int>>\n");
    EXPECT_EQ(abandoned([] { make_struct("c", {member(type_make_typeof(lt_int_new(1)), "t")}); }),
              "error: can't lay out member t of type <typeof 1>\n");
    EXPECT_EQ(abandoned([] { type_make_compound(TYPE_UNION, sym("d"), -1, members({member(type_undefined(), "u")})); }),
              "error: can't lay out member u of type <undefined>\n");
    // 2^30 ints need 4 * 2^30 bytes, which the sizing refuses as too large.
    EXPECT_EQ(abandoned([] { type_sizeof(type_make_array(type_int(), 0x40000000)); }),
              "error: <array[1073741824] of <int> > is too large\n");
    // A function type, id 21, cannot be sized. alignof reports the same type_sizeof message.
    EXPECT_EQ(abandoned([&] { type_sizeof(function); }), "internal error: type_sizeof called with type 21\n\n");
    EXPECT_EQ(abandoned([&] { type_alignof(function); }), "internal error: type_sizeof called with type 21\n\n");
    // A struct whose layout failed leaves its tag unbound.
    EXPECT_EQ(type_id_of(type_tag_lookup(TYPE_STRUCT, sym("a"))), TYPE_INCOMPLETE);

    // Parameters are not laid out: the ones without a size to give are passed over.
    Type *prototype = type_make_function(
        type_int(), members({member(type_make_array(type_char(), -1), "s"), member(function, "g"),
                             lt_vector({nullptr, sym("untyped")})}));
    EXPECT_EQ(type_member_count(prototype), 3);
    EXPECT_EQ(type_member_type(prototype, 2), nullptr);
    EXPECT_EQ(type_compatible(prototype, prototype), 1);
}

TEST_F(TypeTest, StabNames)
{
    // The three complex types quietly map to undefined. An unknown name also maps to undefined but
    // writes two lines to stderr.
    EXPECT_EQ(type_from_stab_name("long unsigned int"), type_Atom(TYPE_UNSIGNED_LONG));
    testing::internal::CaptureStderr();
    EXPECT_EQ(type_from_stab_name("complex double"), type_undefined());
    EXPECT_EQ(type_from_stab_name("complex float"), type_undefined());
    EXPECT_EQ(type_from_stab_name("complex long double"), type_undefined());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(type_from_stab_name("__int128"), type_undefined());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "couldn't find type_name __int128\nwhat a silly type that must be\n");
}

using TypeDeathTest = TypeTest;

TEST_F(TypeDeathTest, ChecksStopTheProgram)
{
    Type *s = make_struct("s", {member(type_int(), "a")});
    // Failed type checks exit with code 255 and name the checking line.
    const std::string checked = "^type assertion failed, line [0-9]+\n$";
    EXPECT_EXIT((both_streams_seen(), type_id_of(nullptr)), ExitedWithCode(255), checked);
    EXPECT_EXIT((both_streams_seen(), type_member_count(type_int())), ExitedWithCode(255), checked);
    EXPECT_EXIT((both_streams_seen(), type_member_at(s, 1)), ExitedWithCode(255), checked);
    EXPECT_EXIT((both_streams_seen(), type_member_index(type_make_pointer(s), sym("a"))),
                ExitedWithCode(255), checked);
    EXPECT_EXIT((both_streams_seen(), type_sizeof(nullptr)), ExitedWithCode(255), checked);
    // type_Atom accepts only ids 1 through 19.
    EXPECT_EXIT((both_streams_seen(), type_Atom(0)), ExitedWithCode(255), "^bad id to type_Atom\n$");
    EXPECT_EXIT((both_streams_seen(), type_Atom(20)), ExitedWithCode(255), "^bad id to type_Atom\n$");
    // Changing the stored id of row 5 puts the table out of step with its index, which
    // type_check_atoms catches.
    EXPECT_EXIT((both_streams_seen(), atom_types[5].id = 6, type_check_atoms()), ExitedWithCode(255),
                "^atom_types array out of sync\n$");
    // make_compound_symbol takes only the tag kinds; a pointer id, 26, is refused.
    EXPECT_EXIT((both_streams_seen(), make_compound_symbol(TYPE_POINTER, sym("x"))), ExitedWithCode(255),
                "^illegal type_id 26 to make_compound_symbol\n$");
    EXPECT_EXIT((both_streams_seen(), type_pointer_target(type_int())), ExitedWithCode(255),
                "Assertion failed");
}

} // namespace
