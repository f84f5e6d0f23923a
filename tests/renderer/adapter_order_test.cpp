#include "gpu/adapter_order.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace duskloom::gpu {
namespace {

AdapterDescription vulkan(std::string name, DeviceType type, std::uint32_t device_id = 0) {
    return {std::move(name), type, Backend::Vulkan, 0x1000, device_id};
}

AdapterDescription gl(std::string name, std::uint32_t device_id = 0) {
    return {std::move(name), DeviceType::Other, Backend::Gl, 0x1000, device_id};
}

AdapterDescription other(std::string name) {
    return {std::move(name), DeviceType::Cpu, Backend::Other, 0, 0};
}

// The names of the adapters in the order they are tried.
std::vector<std::string> tried(const std::vector<AdapterDescription>& adapters) {
    std::vector<std::string> names;
    for (auto index : candidate_order(adapters))
        names.push_back(adapters.at(index).name);
    return names;
}

struct OrderCase {
    const char* what;
    std::vector<AdapterDescription> adapters;
    std::vector<std::string> expected;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.what;
}

class CandidateOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CandidateOrder, TriesAdaptersInOrder) {
    EXPECT_EQ(tried(GetParam().adapters), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CandidateOrder,
    ::testing::Values(
        OrderCase{"an integrated GPU enumerated first still comes after the discrete one",
                  {vulkan("igpu", DeviceType::IntegratedGpu, 1),
                   vulkan("dgpu", DeviceType::DiscreteGpu, 2)},
                  {"dgpu", "igpu"}},
        OrderCase{"two discrete GPUs keep their enumeration order",
                  {vulkan("first", DeviceType::DiscreteGpu, 1),
                   vulkan("second", DeviceType::DiscreteGpu, 2)},
                  {"first", "second"}},
        OrderCase{
            "every non-discrete type shares one key and keeps enumeration order",
            {vulkan("cpu", DeviceType::Cpu, 1), vulkan("virtual", DeviceType::VirtualGpu, 2),
             vulkan("d1", DeviceType::DiscreteGpu, 3),
             vulkan("integrated", DeviceType::IntegratedGpu, 4),
             vulkan("unknown", DeviceType::Other, 5), vulkan("d2", DeviceType::DiscreteGpu, 6)},
            {"d1", "d2", "cpu", "virtual", "integrated", "unknown"}},
        OrderCase{"a software Vulkan adapter comes before any GL adapter",
                  {gl("gles", 1), vulkan("lavapipe", DeviceType::Cpu, 2)},
                  {"lavapipe", "gles"}},
        OrderCase{"GL adapters follow in enumeration order and are not sorted by type",
                  {gl("gl-a", 1), vulkan("v", DeviceType::IntegratedGpu, 2),
                   AdapterDescription{"gl-discrete", DeviceType::DiscreteGpu, Backend::Gl, 1, 3},
                   gl("gl-c", 4)},
                  {"v", "gl-a", "gl-discrete", "gl-c"}},
        OrderCase{"adapters of other back ends are never candidates",
                  {other("Null backend"), vulkan("v", DeviceType::Cpu), other("metal")},
                  {"v"}},
        OrderCase{"only other back ends leaves nothing to try",
                  {other("Null backend"), other("d3d12")},
                  {}},
        OrderCase{"nothing enumerated leaves nothing to try", {}, {}},
        OrderCase{"repeated answers about one adapter are tried once, at the first place",
                  {vulkan("lavapipe", DeviceType::Cpu, 7), gl("gles"),
                   vulkan("lavapipe", DeviceType::Cpu, 7), gl("gles"),
                   vulkan("dgpu", DeviceType::DiscreteGpu, 9)},
                  {"dgpu", "lavapipe", "gles"}},
        OrderCase{"same name on different back ends or devices are different adapters",
                  {vulkan("llvmpipe", DeviceType::Cpu, 1), gl("llvmpipe", 1),
                   vulkan("llvmpipe", DeviceType::Cpu, 2)},
                  {"llvmpipe", "llvmpipe", "llvmpipe"}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(CandidateOrder, ReturnsIndicesIntoTheEnumeration) {
    std::vector<AdapterDescription> adapters{gl("gles"), vulkan("igpu", DeviceType::IntegratedGpu),
                                             other("null"),
                                             vulkan("dgpu", DeviceType::DiscreteGpu)};
    EXPECT_EQ(candidate_order(adapters), (std::vector<std::size_t>{3, 1, 0}));
}

TEST(Quoted, EscapesQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", R"q("llvmpipe (LLVM 15.0.6, 256 bits)")q"},
        {"", R"q("")q"},
        {R"q(The "Best" GPU)q", R"q("The \"Best\" GPU")q"},
        {R"q(C:\gpu\)q", R"q("C:\\gpu\\")q"},
        {"line\nbreak\ttab\rret", R"q("line\nbreak\ttab\rret")q"},
        {std::string("nul\0end", 7), R"q("nul\0end")q"},
        {"bell\x07 esc\x1b del\x7f", R"q("bell\u{7} esc\u{1b} del\u{7f}")q"},
        {"Radeon™ Grafik", "\"Radeon™ Grafik\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoted_name(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace duskloom::gpu
