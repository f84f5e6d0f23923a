/*
 * Exercises the two steps that settle a WGSL shader's fragment entry point: one call collects
 * function names from the text, the other turns such a list into one name or an error, and each
 * step gets hand-written input here.
 */
#include "compiler/wgsl_entry.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace duskloom::compiler {
namespace {

using Names = std::vector<std::string>;

TEST(WgslEntryPoints, FindsTheFragmentFunctionsWhateverTheirNames) {
    struct Case {
        const char* text;
        Names names;
    };
    // Names are expected in text order, so `a` comes before `b`, and the vertex and plain
    // functions are passed over. The last text stops right after `fn`: with no name to read, the
    // list stays empty.
    const Case cases[] = {
        {"@fragment fn main() -> @location(0) vec4<f32> { return vec4(1.0); }", {"main"}},
        {"@fragment\nfn fs_main(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {}",
         {"fs_main"}},
        {"@vertex fn vs() {}\n@fragment fn a() {}\nfn helper() {}\n@fragment @must_use fn b() {}",
         {"a", "b"}},
        // Comments, also nested ones, and attributes that end with their declaration.
        {"// @fragment fn old() {}\n/* @fragment /* fn x() */ fn y() */ @fragment fn real() {}",
         {"real"}},
        {"@fragment; fn not_one() {}", {}},
        {"fn plain() {}", {}},
        {"@fragment fn", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wgsl_fragment_entry_points(c.text), c.names) << c.text;
}

TEST(WgslEntryPoints, MainFirstThenTheOnlyOneElseTheNamesAreGiven) {
    EXPECT_EQ(choose_fragment_entry_point({}).value_or("?"), "main");
    EXPECT_EQ(choose_fragment_entry_point({"fs", "main"}).value_or("?"), "main");
    EXPECT_EQ(choose_fragment_entry_point({"fs_main"}).value_or("?"), "fs_main");
    const auto several = choose_fragment_entry_point({"a", "b"});
    // Stops the test if a name came back, since the next line reads the error.
    ASSERT_FALSE(several);
    EXPECT_EQ(several.error().message(),
              "the shader has several fragment entry points (a, b) and none is called \"main\"");
}

}  // namespace
}  // namespace duskloom::compiler
