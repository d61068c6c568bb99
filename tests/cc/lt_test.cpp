// Tagged values: the printed forms, the list and vector operations, the builders'
// limits, and the checks that stop the program on a value of the wrong kind.
#include <string>
#include <vector>

#include "cc_fixture.h"
#include "type.h"

using testing::ExitedWithCode;

namespace {

// Adds nothing to CcTest; LtDeathTest below is the same fixture under a name ending in DeathTest,
// which gtest runs before the other suites.
struct LtTest : CcTest {};

// Starts from nullptr, the empty list; the first lt_append turns it into a one-item list and each
// later call adds one item at the end, so ints({}) returns nullptr.
lt_value ints(std::initializer_list<int32_t> values)
{
    lt_value list = nullptr;
    for (int32_t v : values)
        list = lt_append(list, lt_int_new(v));
    return list;
}

TEST_F(LtTest, PrintedForms)
{
    // A cell whose cdr is a symbol rather than a list; the printer shows that tail as a last item,
    // without a dot, so it reads "(a b)".
    lt_cell *dotted = lt_cons_new();
    dotted->car = sym("a");
    dotted->cdr = sym("b");
    struct Case {
        lt_value value;
        std::string text;
    } cases[] = {
        {nullptr, "_"},
        {lt_int_new(-5), "-5"},
        {lt_long_new(7), "7"},
        {lt_string_new("ab"), "ab"},
        {lt_double_new(1.5), "1.500000"},
        {sym("x"), "x"},
        {lt_type_new(type_int()), "<int>"},
        {lt_type_new(nullptr), "<<null type>>"},
        {lt_vector({}), "[]"},
        {lt_node("while", {sym("c"), sym("b")}), "[while c b]"},
        {lt_vector({sym("if"), ints({1, 2}), nullptr}), "[if (1 2) _]"},
        {lt_list({nullptr}), "(_)"},
        {lt_list({lt_list({sym("a")}), lt_vector({lt_int_new(1)})}), "((a) [1])"},
        {dotted, "(a b)"},
        {lt_node("void"), "[void]"},
    };
    // Nil prints as "_" wherever it appears, and a double prints with six decimals.
    for (const Case &c : cases)
        EXPECT_EQ(lt_to_string(c.value), c.text);
}

TEST_F(LtTest, PrintedTextsHaveNoLengthLimit)
{
    std::string word(700, 'w');
    lt_value list = nullptr;
    for (int i = 0; i < 4; i++)
        list = lt_append(list, lt_string_new(word));
    // The four words with their parentheses and three blanks make 2805 characters, and the
    // vector's brackets make 2807, all expected whole.
    std::string expected = "(" + word + " " + word + " " + word + " " + word + ")";
    EXPECT_EQ(lt_to_string(lt_vector({list})), "[" + expected + "]");
    // With six decimals, 1e300 prints as 301 digits plus ".000000", seven characters, for 308.
    EXPECT_EQ(lt_to_string(lt_double_new(1e300)).size(), 308u); // 301 digits, ".000000"
}

TEST_F(LtTest, DeepTreesPrintAndATextCanBeCutShort)
{
    // [+ [+ ... [+ 1 1] ... 1] 1], as a long sum parses: deeper than any stack.
    const int depth = 200000;
    lt_value sum = lt_int_new(1);
    for (int i = 0; i < depth; i++)
        sum = lt_node("+", {sum, lt_int_new(1)});
    std::string text = lt_to_string(sum);
    // Each level adds "[+ " before and " 1]" after, six characters, around the innermost "1":
    // 200000 * 6 + 1 = 1200001.
    EXPECT_EQ(text.size(), (size_t)depth * 6 + 1);
    EXPECT_EQ(text.substr(0, 9), "[+ [+ [+ ");
    EXPECT_EQ(text.substr(text.size() - 9), " 1] 1] 1]");
    // The second argument caps the text's length: "[+ " three times is 9 characters, and the tenth
    // is the next "[".
    EXPECT_EQ(lt_to_string(sum, 10), "[+ [+ [+ [");

    // The innermost list holds nil and prints as "(_)"; each of the 200000 levels wraps it once
    // more, and a cap of 8 keeps eight "(".
    lt_value nested = nullptr;
    for (int i = 0; i < depth; i++)
        nested = lt_list({nested});
    EXPECT_EQ(lt_to_string(nested, 8), "((((((((");
}

TEST_F(LtTest, LengthsAndItems)
{
    lt_value ab = lt_list({sym("a"), sym("b")});
    EXPECT_EQ(lt_length(nullptr), 0);
    EXPECT_EQ(lt_length(lt_vector({})), 0);
    EXPECT_EQ(lt_length(ab), 2);
    EXPECT_EQ(lt_nth(ab, 1), sym("b"));
    EXPECT_EQ(lt_nth(lt_vector({sym("a"), nullptr, sym("c")}), 2), sym("c"));
    EXPECT_EQ(lt_list({}), nullptr);
    // A node's name counts as an item, so a node with no children has length 1.
    EXPECT_EQ(lt_length(lt_node("x")), 1);

    lt_value five = lt_int_new(5);
    // lt_car of an atom returns the atom itself, and its lt_cdr is nil.
    EXPECT_EQ(lt_car(five), five);
    EXPECT_EQ(lt_cdr(five), nullptr);
    EXPECT_EQ(lt_car(nullptr), nullptr);
    EXPECT_EQ(lt_last_cell(ab)->car, sym("b"));

    lt_value items[] = {sym("p"), sym("q"), sym("r")};
    EXPECT_EQ(lt_to_string(lt_list_from_array(3, items)), "(p q r)");
    EXPECT_EQ(lt_list_from_array(0, items), nullptr);
    // The vector takes its items when built: changing the array afterwards leaves the printed
    // vector as it was.
    lt_value vector = lt_vector_from_array(3, items);
    items[0] = sym("changed");
    EXPECT_EQ(lt_to_string(vector), "[p q r]");
}

TEST_F(LtTest, SymbolsAreInternedAndValuesOfTheirOwnKind)
{
    EXPECT_EQ(lt_symbol_new("name"), lt_symbol_new("name"));
    EXPECT_EQ(lt_from_symbol(sym("name")), lt_symbol_new("name"));
    EXPECT_EQ(lt_symbol_of(lt_symbol_new("name")), sym("name"));
    EXPECT_EQ(lt_tag(sym("name")), LT_SYMBOL);
    EXPECT_EQ(lt_tag(nullptr), LT_NIL);
    EXPECT_EQ(lt_int_of(lt_int_new(-3)), -3);
    EXPECT_EQ(lt_long_of(lt_long_new(9)), 9);
    EXPECT_EQ(lt_double_of(lt_double_new(2.5)), 2.5);
    EXPECT_STREQ(lt_string_of(lt_string_new("text")), "text");
    EXPECT_EQ(lt_type_of(lt_type_new(type_char())), type_char());
}

TEST_F(LtTest, AppendInPlace)
{
    lt_value x = sym("x");
    EXPECT_EQ(lt_to_string(lt_append(nullptr, x)), "(x)");
    // Nil appended to nil becomes an item, not an empty tail, giving a one-item list.
    EXPECT_EQ(lt_to_string(lt_append(nullptr, nullptr)), "(_)");

    lt_value cd = lt_list({sym("c"), sym("d")});
    lt_value ab = lt_list({sym("a"), sym("b")});
    // A list argument is spliced: the last cell of ab is pointed at the first cell of cd, and ab
    // itself is returned.
    lt_value joined = lt_append(ab, cd);
    EXPECT_EQ(joined, ab);
    EXPECT_EQ(lt_to_string(joined), "(a b c d)");
    EXPECT_EQ(lt_cdr(lt_cdr(joined)), cd); // the cells of (c d) are shared

    // Nil appended to a list is added as one item, length 2, unlike a spliced list.
    EXPECT_EQ(lt_to_string(lt_append(lt_list({sym("a")}), nullptr)), "(a _)");
    EXPECT_EQ(lt_length(lt_append(lt_list({sym("a")}), nullptr)), 2);
    // A vector is not spliced; it becomes a single item.
    EXPECT_EQ(lt_to_string(lt_append(lt_list({sym("a")}), lt_vector({x}))), "(a [x])");
    // An atom given as the first argument is first made a one-item list.
    EXPECT_EQ(lt_to_string(lt_append(lt_int_new(1), x)), "(1 x)");
    EXPECT_EQ(lt_to_string(lt_append(lt_int_new(1), ints({2, 3}))), "(1 2 3)");

    // Lists appended to in turn, and one grown through a list spliced into it.
    lt_value first = lt_list({sym("a")});
    lt_value second = lt_list({sym("b")});
    lt_value tail = lt_list({sym("t")});
    for (int i = 0; i < 3; i++) {
        lt_append(first, lt_int_new(i));
        lt_append(second, lt_int_new(i));
    }
    // After this splice the cells of tail are the end of first, so u appended to tail shows in
    // first, and v appended to first lands after u and shows in tail too.
    lt_append(first, tail);
    lt_append(tail, sym("u"));
    lt_append(first, sym("v"));
    EXPECT_EQ(lt_to_string(first), "(a 0 1 2 t u v)");
    EXPECT_EQ(lt_to_string(second), "(b 0 1 2)");
    EXPECT_EQ(lt_to_string(tail), "(t u v)");
}

// Each builder keeps its first 19 items and drops the rest; lt_node's name takes one of the 19
// places, so it keeps 18 of the 20 given values and item 18 is twenty[17].
TEST_F(LtTest, BuildersTakeAtMostNineteenItems)
{
    std::vector<lt_value> twenty;
    for (int i = 0; i < 20; i++)
        twenty.push_back(lt_int_new(i));
    auto all = [&](auto build) {
        return build({twenty[0], twenty[1], twenty[2], twenty[3], twenty[4], twenty[5],
                      twenty[6], twenty[7], twenty[8], twenty[9], twenty[10], twenty[11],
                      twenty[12], twenty[13], twenty[14], twenty[15], twenty[16], twenty[17],
                      twenty[18], twenty[19]});
    };
    lt_value vector = all([](std::initializer_list<lt_value> items) { return lt_vector(items); });
    lt_value list = all([](std::initializer_list<lt_value> items) { return lt_list(items); });
    lt_value node = all([](std::initializer_list<lt_value> items) { return lt_node("n", items); });
    EXPECT_EQ(lt_length(vector), 19);
    EXPECT_EQ(lt_int_of(lt_nth(vector, 18)), 18);
    EXPECT_EQ(lt_length(list), 19);
    EXPECT_EQ(lt_length(node), 19);
    EXPECT_EQ(lt_int_of(lt_nth(node, 18)), 17);
}

using LtDeathTest = LtTest;

// A wrong kind prints the expected kind and the value as lt_to_string shows it, then "lt assertion
// failed" with a line number, and exits with code 255; the brackets of "[]" are escaped because
// the message is a regular expression.
TEST_F(LtDeathTest, AccessorsStopOnTheWrongTag)
{
    struct Case {
        void (*access)(lt_value);
        lt_value value;
        std::string message;
    } cases[] = {
        {[](lt_value v) { lt_int_of(v); }, nullptr, "Error: expected int, got _"},
        {[](lt_value v) { lt_long_of(v); }, lt_int_new(4), "Error: expected long, got 4"},
        {[](lt_value v) { lt_double_of(v); }, sym("d"), "Error: expected double, got d"},
        {[](lt_value v) { lt_string_of(v); }, lt_vector({}), "Error: expected string, got \\[\\]"},
        {[](lt_value v) { lt_symbol_of(v); }, lt_string_new("s"), "Error: expected symbol, got s"},
        {[](lt_value v) { lt_type_of(v); }, lt_long_new(2), "Error: expected type got 2"},
    };
    // The same value-printing rules apply inside the message: nil appears as "_" and an int as its
    // digits.
    for (const Case &c : cases)
        EXPECT_EXIT((both_streams_seen(), c.access(c.value)), ExitedWithCode(255),
                    "^" + c.message + "\nlt assertion failed, line [0-9]+\n$");
}

TEST_F(LtDeathTest, ListOperationsStopOnWhatIsNoList)
{
    lt_value ab = lt_list({sym("a"), sym("b")});
    lt_cell *dotted = lt_cons_new();
    dotted->car = sym("a");
    dotted->cdr = sym("b");
    // Tag 9 matches no kind, so builders stop on it, while lt_to_string prints ">unknown<" instead
    // of stopping.
    static lt_object bad_tag{9};
    const std::string checked = "^lt assertion failed, line [0-9]+\n$";
    EXPECT_EXIT((both_streams_seen(), lt_length(lt_int_new(1))), ExitedWithCode(255), checked);
    EXPECT_EXIT((both_streams_seen(), lt_length(dotted)), ExitedWithCode(255), checked);
    // lt_nth stops on nil, on an index past the end or below zero, and on an atom.
    EXPECT_EXIT((both_streams_seen(), lt_nth(nullptr, 0)), ExitedWithCode(255), checked);
    EXPECT_EXIT((both_streams_seen(), lt_nth(ab, 2)), ExitedWithCode(255), checked);
    EXPECT_EXIT((both_streams_seen(), lt_nth(ab, -1)), ExitedWithCode(255), checked);
    // The vector holds one item, ab, so index 1 is past its end even though ab has two items.
    EXPECT_EXIT((both_streams_seen(), lt_nth(lt_vector({ab}), 1)), ExitedWithCode(255), checked);
    EXPECT_EXIT((both_streams_seen(), lt_nth(sym("a"), 0)), ExitedWithCode(255), checked);
    EXPECT_EXIT((both_streams_seen(), lt_vector({&bad_tag})), ExitedWithCode(255), checked);
    EXPECT_EXIT((both_streams_seen(), lt_list({ab, &bad_tag})), ExitedWithCode(255), checked);
    EXPECT_EQ(lt_to_string(&bad_tag), ">unknown<");
}

} // namespace
