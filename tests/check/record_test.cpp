/*
 * Round-trips shader check outcomes through their text record and pins the resource limits of a
 * check. encode_outcome turns a success or an error with its causes into one string, and
 * decode_outcome must give back an equal outcome, or nothing when the string is not exactly one
 * whole record.
 */
#include "check/record.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/shader_check.hpp"

namespace duskloom::check {
namespace {

TEST(CheckRecord, OutcomesComeBackAsTheyWent) {
    const std::vector<Result<void>> outcomes = {
        {},
        std::unexpected(Error("failed to compile")),
        std::unexpected(Error("a\nmessage over lines\n", {"one", "", "three\n12\n"})),
    };
    for (const auto& outcome : outcomes) {
        // Two layers: the outer value says that a record was read, the inner one whether the check
        // passed.
        const auto back = decode_outcome(encode_outcome(outcome));
        ASSERT_TRUE(back.has_value());
        ASSERT_EQ(back->has_value(), outcome.has_value());
        if (outcome)
            continue;
        EXPECT_EQ(back->error().message(), outcome.error().message());
        EXPECT_EQ(back->error().causes(), outcome.error().causes());
    }
}

// A check that died half-way leaves part of a record, or none: that is no outcome.
TEST(CheckRecord, APartOfARecordIsNone) {
    const std::string whole = encode_outcome(std::unexpected(Error("message", {"cause"})));
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(decode_outcome(whole.substr(0, size)).has_value()) << size;
    EXPECT_FALSE(decode_outcome(whole + "x").has_value());
    // Twenty nines exceed the 64-bit maximum of 18446744073709551615, so the number must not wrap
    // round.
    EXPECT_FALSE(decode_outcome("99999999999999999999\nx").has_value());
}

TEST(CheckLimits, HalfTheMachinesMemoryAtMostTwoGibibytes) {
    constexpr std::uint64_t gib = 1024ULL * 1024 * 1024;
    EXPECT_EQ(check_limits(24 * gib).memory_bytes, 2 * gib);
    // Half of 3 GiB is 1.5 GiB, below the cap.
    EXPECT_EQ(check_limits(3 * gib).memory_bytes, 3 * gib / 2);
    EXPECT_EQ(check_limits(0).memory_bytes, 2 * gib);
    EXPECT_EQ(check_limits(24 * gib).time, std::chrono::seconds(30));
}

}  // namespace
}  // namespace duskloom::check
