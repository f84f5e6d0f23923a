#include "shader/es_compat.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

namespace duskloom::shader {
namespace {

// Keywords of Vulkan GLSL 450 that GLSL ES 1.00 leaves free for names.
constexpr std::array<std::string_view, 20> reserved_words = {
    "sample",   "smooth",    "centroid",  "noperspective", "patch",   "filter",      "active",
    "common",   "partition", "resource",  "buffer",        "shared",  "precise",     "coherent",
    "restrict", "readonly",  "writeonly", "subroutine",    "sampler", "atomic_uint",
};

// Built-in functions of GLSL 450 that GLSL ES 1.00 lacks, so shaders define their own.
constexpr std::array<std::string_view, 50> built_in_functions = {
    "sinh",
    "cosh",
    "tanh",
    "asinh",
    "acosh",
    "atanh",
    "trunc",
    "round",
    "roundEven",
    "modf",
    "isnan",
    "isinf",
    "fma",
    "frexp",
    "ldexp",
    "outerProduct",
    "transpose",
    "determinant",
    "inverse",
    "bitfieldExtract",
    "bitfieldInsert",
    "bitfieldReverse",
    "bitCount",
    "findLSB",
    "findMSB",
    "texture",
    "textureSize",
    "textureLod",
    "textureProj",
    "textureGrad",
    "texelFetch",
    "textureOffset",
    "textureGather",
    "noise1",
    "noise2",
    "noise3",
    "noise4",
    "max3",
    "min3",
    "mid3",
    "dFdxFine",
    "dFdyFine",
    "dFdxCoarse",
    "dFdyCoarse",
    "fwidthFine",
    "fwidthCoarse",
    "packHalf2x16",
    "unpackHalf2x16",
    "floatBitsToInt",
    "intBitsToFloat",
};

// GLSL ES texture functions and their GLSL 450 names.
struct TextureFunction {
    std::string_view es;
    std::string_view core;
};
constexpr std::array<TextureFunction, 9> texture_functions = {{
    {"texture2D", "texture"},
    {"textureCube", "texture"},
    {"texture2DProj", "textureProj"},
    {"texture2DLod", "textureLod"},
    {"textureCubeLod", "textureLod"},
    {"texture2DProjLod", "textureProjLod"},
    {"texture2DLodEXT", "textureLod"},
    {"textureCubeLodEXT", "textureLod"},
    {"texture2DGradEXT", "textureGrad"},
}};

// Dawn's SPIR-V reader takes no IsNan or IsInf instruction, which glslang makes of isnan and
// isinf: these test the bits instead, for every float type.
struct BitTest {
    std::string_view name;
    std::string_view comparison;  // of the magnitude's bits with an infinity's
    std::string_view vector_comparison;
};
constexpr std::array<BitTest, 2> bit_tests = {{
    {"isnan", ">", "greaterThan"},
    {"isinf", "==", "equal"},
}};

std::string bit_test_functions(const BitTest& test) {
    std::string out = fmt::format(
        "bool duskloom_bits_{0}(float x) {{ return (floatBitsToUint(x) & 0x7FFFFFFFu) {1} "
        "0x7F800000u; }}\n",
        test.name, test.comparison);
    for (int size = 2; size <= 4; ++size)
        out += fmt::format(
            "bvec{1} duskloom_bits_{0}(vec{1} x) {{ return {2}(floatBitsToUint(x) & "
            "uvec{1}(0x7FFFFFFFu), uvec{1}(0x7F800000u)); }}\n",
            test.name, size, test.vector_comparison);
    return out + fmt::format("#define {0} duskloom_bits_{0}\n", test.name);
}

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

std::string es_aliases(std::string_view source, const std::vector<Token>& tokens,
                       const GlslOutline& outline, std::size_t from) {
    std::set<std::string_view> macros;
    for (auto token : outline.macros)
        macros.insert(tokens[token].text(source));

    std::set<std::string_view> used;
    for (const auto& token : tokens) {
        if (token.offset >= from && token.kind == TokenKind::Identifier)
            used.insert(token.text(source));
    }
    std::set<std::string_view> own_functions;
    for (auto token : outline.functions) {
        if (tokens[token].offset >= from)
            own_functions.insert(tokens[token].text(source));
    }

    std::string out;
    for (auto word : used) {
        if (macros.contains(word))
            continue;
        if (is_one_of(reserved_words, word) ||
            (is_one_of(built_in_functions, word) && own_functions.contains(word))) {
            out += fmt::format("#define {0} duskloom_{0}\n", word);
            continue;
        }
        for (const auto& function : texture_functions) {
            if (function.es == word && !own_functions.contains(word))
                out += fmt::format("#define {} {}\n", function.es, function.core);
        }
        for (const auto& test : bit_tests) {
            if (test.name == word && !own_functions.contains(word))
                out += bit_test_functions(test);
        }
    }
    return out;
}

}  // namespace duskloom::shader
