/*
 * Runs a table of JSON texts through readVec2FromJson and checks both results of each call: the
 * returned flag and the output vector, which holds the first two numbers on success and its old
 * content on refusal.
 */
#include "scene/JsonValues.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

struct JsonCase {
    const char* name;
    const char* text;
    bool ok;
    Scene::Vec2f value;
};

class JsonValuesTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonValuesTest, ReadsTwoNumbersOrLeavesTheOutputAlone) {
    const JsonCase& c = GetParam();
    // No row expects -7, so a refused read that had already stored one component, such as the 1 of
    // [1, true], fails the comparison with untouched below.
    Scene::Vec2f out{-7.0f, -7.0f};
    EXPECT_EQ(readVec2FromJson(nlohmann::json::parse(c.text), out), c.ok) << c.text;
    const Scene::Vec2f untouched{-7.0f, -7.0f};
    EXPECT_EQ(out, c.ok ? c.value : untouched);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonValuesTest,
    ::testing::Values(JsonCase{"TwoNumbers", "[1, 2.5]", true, {1.0f, 2.5f}}, JsonCase{"OneNumber", "[1]", false, {}},
                      JsonCase{"BooleanSecond", "[1, true]", false, {}},
                      JsonCase{"ThreeNumbersGiveTwo", "[1, 2, 3]", true, {1.0f, 2.0f}},
                      JsonCase{"HugeUnsigned", "[-1, 18446744073709551615]", true, {-1.0f, 1.8446744e19f}},
                      JsonCase{"StringSecond", "[1, \"2\"]", false, {}}, JsonCase{"Object", "{\"a\": 1}", false, {}},
                      JsonCase{"Scalar", "3", false, {}}, JsonCase{"NullThird", "[1, 2, null]", false, {}}),
    [](const ::testing::TestParamInfo<JsonCase>& row) { return std::string(row.param.name); });

}  // namespace
