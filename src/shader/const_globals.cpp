#include "shader/const_globals.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace duskloom::shader {
namespace {

// The built-in functions that glslang folds when their arguments are constant.
constexpr std::array<std::string_view, 48> folded_functions = {
    "radians",
    "degrees",
    "sin",
    "cos",
    "tan",
    "asin",
    "acos",
    "atan",
    "pow",
    "exp",
    "log",
    "exp2",
    "log2",
    "sqrt",
    "inversesqrt",
    "abs",
    "sign",
    "floor",
    "trunc",
    "round",
    "roundEven",
    "ceil",
    "fract",
    "mod",
    "min",
    "max",
    "clamp",
    "mix",
    "step",
    "smoothstep",
    "length",
    "distance",
    "dot",
    "cross",
    "normalize",
    "faceforward",
    "reflect",
    "refract",
    "outerProduct",
    "lessThan",
    "lessThanEqual",
    "greaterThan",
    "greaterThanEqual",
    "equal",
    "notEqual",
    "any",
    "all",
    "not",
};

// The most tokens looked at for one shader: many times what any real shader needs, few enough
// that a file written to make the look take long does not.
constexpr std::size_t max_visits = 1 << 22;

bool is_digits(std::string_view text, std::string_view allowed) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [&](char c) { return allowed.contains(c); });
}

// A built-in type, whose name called is a constructor: float, ivec3, mat2x4, dmat3, ...
bool is_built_in_type(std::string_view name) {
    if (name == "float" || name == "int" || name == "uint" || name == "bool" || name == "double")
        return true;
    if (name.size() == 5 && std::string_view("ibud").contains(name[0]))
        name.remove_prefix(1);
    if (name.starts_with("vec"))
        return name.size() == 4 && is_digits(name.substr(3), "234");
    if (name.starts_with("dmat"))
        name.remove_prefix(1);
    if (!name.starts_with("mat"))
        return false;
    name.remove_prefix(3);
    return (name.size() == 1 && is_digits(name, "234")) ||
           (name.size() == 3 && is_digits(name.substr(0, 1), "234") && name[1] == 'x' &&
            is_digits(name.substr(2), "234"));
}

class Folding {
  public:
    Folding(std::string_view source, const std::vector<Token>& tokens)
        : source_(source), tokens_(tokens) {}

    void note_macro(std::size_t name) { macros_.emplace(text(name), name); }
    void note_struct(std::string_view name) { structs_.insert(name); }
    void note_lost(std::string_view name) {
        // What a macro leads to may read the global that lost its const.
        if (lost_.insert(name).second)
            macro_verdicts_.clear();
    }

    // Whether the tokens [begin, end) (directives' tokens left out) hold something glslang
    // does not fold.
    bool unfoldable(std::size_t begin, std::size_t end) const {
        std::set<std::string_view> expanding;
        return unfoldable(begin, end, false, expanding);
    }

  private:
    std::string_view text(std::size_t token) const { return tokens_[token].text(source_); }

    bool unfoldable(std::size_t begin, std::size_t end, bool in_directive,
                    std::set<std::string_view>& expanding) const {
        for (std::size_t i = begin; i < end && i < tokens_.size(); ++i) {
            // Past the budget the rest is taken as it is written: a constant glslang cannot
            // fold is then its error, as it always was.
            if (++visits_ > max_visits)
                return false;
            if ((tokens_[i].directive != 0) != in_directive ||
                tokens_[i].kind != TokenKind::Identifier)
                continue;
            // A swizzle, a member or the length() method.
            if (i > 0 && text(i - 1) == ".")
                continue;
            const auto name = text(i);
            if (lost_.contains(name))
                return true;
            if (macros_.contains(name)) {
                if (macro_unfoldable(name, expanding))
                    return true;
                continue;
            }
            const bool called = i + 1 < end && text(i + 1) == "(";
            if (called && !is_built_in_type(name) && !structs_.contains(name) &&
                std::find(folded_functions.begin(), folded_functions.end(), name) ==
                    folded_functions.end())
                return true;
        }
        return false;
    }

    // Whether any definition of the macro `name` leads to something glslang does not fold. Each
    // macro is followed once, however often it is named, and the tokens followed in all are
    // bounded: macros that name each other twice over must not take time doubling at each step.
    bool macro_unfoldable(std::string_view name, std::set<std::string_view>& expanding) const {
        if (const auto known = macro_verdicts_.find(name); known != macro_verdicts_.end())
            return known->second;
        if (!expanding.insert(name).second)
            return false;
        bool verdict = false;
        auto [from, to] = macros_.equal_range(name);
        for (auto it = from; it != to && !verdict; ++it)
            verdict = body_unfoldable(it->second, expanding);
        expanding.erase(name);
        macro_verdicts_[name] = verdict;
        return verdict;
    }

    // The replacement list of the macro named at token `name`.
    bool body_unfoldable(std::size_t name, std::set<std::string_view>& expanding) const {
        const auto directive = tokens_[name].directive;
        std::size_t end = name + 1;
        while (end < tokens_.size() && tokens_[end].directive == directive)
            ++end;
        std::size_t begin = name + 1;
        // A function-like macro: its parameters are no calls.
        if (begin < end && text(begin) == "(" &&
            tokens_[begin].offset == tokens_[name].offset + tokens_[name].length) {
            while (begin < end && text(begin) != ")")
                ++begin;
            ++begin;
        }
        return unfoldable(begin, end, true, expanding);
    }

    std::string_view source_;
    const std::vector<Token>& tokens_;
    std::multimap<std::string_view, std::size_t> macros_;
    std::set<std::string_view> structs_;
    std::set<std::string_view> lost_;
    mutable std::map<std::string_view, bool> macro_verdicts_;
    // Tokens looked at, for all declarations together.
    mutable std::size_t visits_ = 0;
};

}  // namespace

std::vector<std::size_t> unfoldable_constants(std::string_view source,
                                              const std::vector<Token>& tokens,
                                              const GlslOutline& outline) {
    Folding folding(source, tokens);
    for (auto macro : outline.macros)
        folding.note_macro(macro);
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].directive == 0 && tokens[i].text(source) == "struct" &&
            tokens[i + 1].kind == TokenKind::Identifier)
            folding.note_struct(tokens[i + 1].text(source));
    }

    std::vector<std::size_t> found;
    for (const auto& declaration : outline.declarations) {
        if (!declaration.has_qualifier("const"))
            continue;
        const bool unfoldable =
            std::any_of(declaration.declarators.begin(), declaration.declarators.end(),
                        [&](const Declarator& declarator) {
                            return folding.unfoldable(declarator.name + 1, declarator.end);
                        });
        if (!unfoldable)
            continue;
        for (std::size_t i = declaration.first; i < declaration.type_last; ++i) {
            if (tokens[i].directive == 0 && tokens[i].text(source) == "const") {
                found.push_back(i);
                break;
            }
        }
        for (const auto& declarator : declaration.declarators)
            folding.note_lost(tokens[declarator.name].text(source));
    }
    return found;
}

}  // namespace duskloom::shader
