#include "shader/glsl_outline.hpp"

#include <algorithm>
#include <optional>

namespace duskloom::shader {

bool Declaration::has_qualifier(std::string_view word) const {
    return std::find(qualifiers.begin(), qualifiers.end(), word) != qualifiers.end();
}

namespace {

class Scanner {
  public:
    Scanner(std::string_view source, const std::vector<Token>& tokens)
        : source_(source), tokens_(tokens) {}

    std::string_view text(std::size_t token) const { return tokens_[token].text(source_); }
    bool is(std::size_t token, std::string_view what) const {
        return token < tokens_.size() && text(token) == what;
    }
    bool is_identifier(std::size_t token) const {
        return token < tokens_.size() && tokens_[token].kind == TokenKind::Identifier;
    }

    // The top-level statements: outside every brace, parenthesis and directive.
    GlslOutline outline() const {
        GlslOutline found;
        std::vector<std::size_t> statement;
        long braces = 0;
        long parens = 0;
        bool assigned = false;  // the statement has an "=" (braces may hold its initializer)
        bool body = false;      // the statement opened a function, struct or block body
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            if (tokens_[i].directive != 0)
                continue;
            const auto t = text(i);
            if (braces == 0)
                statement.push_back(i);
            if (t == "{") {
                if (braces == 0 && !assigned) {
                    body = true;
                    if (auto name = function_name(statement))
                        found.functions.push_back(*name);
                }
                ++braces;
            } else if (t == "}") {
                braces = std::max(0L, braces - 1);
                if (braces == 0 && body) {
                    body = false;
                    assigned = false;
                    statement.clear();
                }
            } else if (t == "(") {
                ++parens;
            } else if (t == ")") {
                parens = std::max(0L, parens - 1);
            } else if (t == "=" && braces == 0 && parens == 0) {
                assigned = true;
            } else if (t == ";" && braces == 0) {
                if (!body) {
                    if (auto declaration = parse(statement))
                        found.declarations.push_back(std::move(*declaration));
                    else if (auto name = function_name(statement))
                        found.functions.push_back(*name);
                }
                statement.clear();
                assigned = false;
                parens = 0;
            }
        }
        for (std::size_t i = 0; i + 2 < tokens_.size(); ++i) {
            if (tokens_[i].directive != 0 && is(i, "#") && is(i + 1, "define") &&
                tokens_[i + 2].directive == tokens_[i].directive && is_identifier(i + 2))
                found.macros.push_back(i + 2);
        }
        return found;
    }

  private:
    // The name of the function a statement declares or opens: "type name (".
    std::optional<std::size_t> function_name(const std::vector<std::size_t>& statement) const {
        std::size_t k = 0;
        while (k < statement.size() && is_identifier(statement[k]))
            ++k;
        if (k >= 2 && k < statement.size() && is(statement[k], "("))
            return statement[k - 1];
        return std::nullopt;
    }

    // The index in `statement` of the token closing the bracket opened at `k`.
    std::optional<std::size_t> closing(const std::vector<std::size_t>& statement, std::size_t k,
                                       std::string_view open, std::string_view close) const {
        long depth = 0;
        for (; k < statement.size(); ++k) {
            if (is(statement[k], open))
                ++depth;
            else if (is(statement[k], close) && --depth == 0)
                return k;
        }
        return std::nullopt;
    }

    std::optional<Declaration> parse(const std::vector<std::size_t>& statement) const {
        std::vector<std::size_t> words;
        std::size_t k = 0;
        while (k < statement.size()) {
            if (is(statement[k], "layout") && k + 1 < statement.size() &&
                is(statement[k + 1], "(")) {
                auto end = closing(statement, k + 1, "(", ")");
                if (!end)
                    return std::nullopt;
                k = *end + 1;
            } else if (is_identifier(statement[k])) {
                words.push_back(k++);
            } else {
                break;
            }
        }
        if (k >= statement.size() || words.empty())
            return std::nullopt;

        Declaration declaration;
        declaration.first = statement.front();
        declaration.last = statement.back();
        std::size_t name;  // index in `statement` of the first declared name
        const auto next = text(statement[k]);
        const auto array_end = next == "[" ? closing(statement, k, "[", "]") : std::nullopt;
        if (array_end && *array_end + 1 < statement.size() &&
            is_identifier(statement[*array_end + 1])) {
            // An array type: "float[4] name".
            name = *array_end + 1;
        } else if (words.size() >= 2 &&
                   (next == ";" || next == "," || next == "=" || next == "[")) {
            name = words.back();
            words.pop_back();
        } else {
            return std::nullopt;
        }
        declaration.type_last = statement[name - 1];
        declaration.type = text(statement[words.back()]);
        words.pop_back();
        for (auto w : words)
            declaration.qualifiers.push_back(text(statement[w]));

        // The declarators, separated by commas outside brackets.
        std::size_t begin = name;
        long depth = 0;
        for (std::size_t j = name; j < statement.size(); ++j) {
            const auto t = text(statement[j]);
            if (t == "(" || t == "[" || t == "{") {
                ++depth;
            } else if (t == ")" || t == "]" || t == "}") {
                --depth;
            } else if (depth == 0 && (t == "," || t == ";")) {
                if (!is_identifier(statement[begin]))
                    return std::nullopt;
                declaration.declarators.push_back(
                    {statement[begin], statement[begin], statement[j]});
                begin = j + 1;
            }
        }
        return declaration;
    }

    std::string_view source_;
    const std::vector<Token>& tokens_;
};

}  // namespace

GlslOutline outline_glsl(std::string_view source, const std::vector<Token>& tokens) {
    return Scanner(source, tokens).outline();
}

}  // namespace duskloom::shader
