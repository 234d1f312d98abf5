// Variables and arrays as the store, load and count services reach them.
#include <gtest/gtest.h>

#include "pelion/hostkit/variables.h"

namespace pelion::hostkit {
namespace {

// Each test starts with one variable of each sort: a scalar holding text, an array of three
// elements and a name declared without a value.
class VariablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scalar = vars.set("Line", Value::text("hello")).id;
        keys = vars.dimension("keys", 3).id;
        empty = vars.declare("nothing").id;
    }

    Variables vars;
    std::uint16_t scalar = 0, keys = 0, empty = 0;
};

TEST_F(VariablesTest, NamesAreCaseInsensitiveAndIdsStable)
{
    EXPECT_EQ(vars.declare("LINE").id, scalar);
    EXPECT_EQ(vars.find("line"), vars.find(scalar));
    EXPECT_NE(scalar, keys);
    // No variable gets identifier 0, and looking it up finds nothing.
    EXPECT_NE(scalar, 0);
    EXPECT_EQ(vars.find(std::uint16_t(0)), nullptr);
    // Making a name an array keeps its identifier.
    EXPECT_EQ(vars.dimension("line", 2).id, scalar);
}

TEST_F(VariablesTest, AnArrayStartsWithFalseElements)
{
    for (std::size_t k = 1; k <= 3; ++k)
        EXPECT_EQ(vars.element("keys", k), Value::logical(false));
    // Subscripts count from 1, so 4 is the first one past the end. An array as a whole has no
    // single value for get to return.
    EXPECT_THROW(vars.element("keys", 4), HostKitError);
    EXPECT_THROW(vars.get("keys"), HostKitError);
}

TEST_F(VariablesTest, StoreAndLoadThroughReferences)
{
    // With 1 in the middle the last number picks an element; with 0 there the reference names the
    // whole variable.
    EXPECT_EQ(vars.store({keys, 1, 2}, Value::integer(27)), 0);
    EXPECT_EQ(vars.element("keys", 2), Value::integer(27));
    EXPECT_EQ(vars.element("keys", 1), Value::logical(false));

    Value v;
    EXPECT_EQ(vars.load({keys, 1, 2}, v), 0);
    EXPECT_EQ(v, Value::integer(27));
    EXPECT_EQ(vars.load({scalar, 0, 0}, v), 0);
    EXPECT_EQ(v, Value::text("hello"));

    // The length is given because a plain literal would end at its zero byte, which the store has
    // to keep.
    EXPECT_EQ(vars.store({scalar, 0, 0}, Value::text(std::string("a\0b", 3))), 0);
    EXPECT_EQ(vars.get("line").asText(), std::string("a\0b", 3));
}

TEST_F(VariablesTest, AWholeArrayStoresIntoEveryElementAndLoadsItsFirst)
{
    EXPECT_EQ(vars.store({keys, 0, 0}, Value::integer(5)), 0);
    for (std::size_t k = 1; k <= 3; ++k)
        EXPECT_EQ(vars.element("keys", k), Value::integer(5));
    // Only element 1 becomes 9 while the others still hold 5, so the load shows which element it
    // took.
    vars.setElement("keys", 1, Value::integer(9));
    Value v;
    EXPECT_EQ(vars.load({keys, 0, 0}, v), 0);
    EXPECT_EQ(v, Value::integer(9));
}

TEST_F(VariablesTest, FailedLoadsAnswerAnErrorAndLeaveTheValue)
{
    struct Case {
        const char *what;
        VariableRef ref;
        int error;
    };
    const Case cases[] = {
        {"unknown id", {999, 0, 0}, kErrorVariableNotFound},
        {"variable without a value", {empty, 0, 0}, kErrorVariableNotFound},
        {"subscript past the end", {keys, 1, 4}, kErrorBadSubscript},
        {"subscript 0", {keys, 1, 0}, kErrorBadSubscript},
        {"subscript on a scalar", {scalar, 1, 1}, kErrorBadSubscript},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The -1 is a marker that a failed load must leave in place.
        Value v = Value::integer(-1);
        EXPECT_EQ(vars.load(c.ref, v), c.error);
        EXPECT_EQ(v, Value::integer(-1));
        // The variable without a value is the one case where the store succeeds, since storing is
        // what gives it a value. Its load has to come first for that reason.
        EXPECT_EQ(vars.store(c.ref, Value::integer(1)), c.ref.id == empty ? 0 : c.error);
    }
}

TEST_F(VariablesTest, CountIsTheNumberOfElementsOrZero)
{
    EXPECT_EQ(vars.count(keys), 3u);
    EXPECT_EQ(vars.count(scalar), 0u);
    EXPECT_EQ(vars.count(999), 0u);
    // Setting a plain value on the name ends the array, so the count under the old identifier
    // falls from 3 to 0.
    vars.set("keys", Value::integer(1));
    EXPECT_EQ(vars.count(keys), 0u);
}

} // namespace
} // namespace pelion::hostkit
