#include <gtest/gtest.h>

#include <string>

#include "shader/adapt.hpp"
#include "shader/shader.hpp"

namespace duskloom::shader {
namespace {

// The whole result for a plain-style shader whose user section is `user`.
std::string plain(std::string_view user) {
    return std::string(glsl_prelude) + std::string(user_begin_marker) + std::string(user) +
           std::string(user_end_marker);
}

// The whole result for an entry-function shader whose user section is `user`.
std::string entry(std::string_view user) {
    return plain(user) + "\n" + std::string(generated_main);
}

struct Case {
    std::string input;
    std::string user;
};

void expect_plain(const Case& c) {
    EXPECT_EQ(adapt_glsl(c.input), plain(c.user)) << "input: " << testing::PrintToString(c.input);
}

void expect_entry(const Case& c) {
    EXPECT_EQ(adapt_glsl(c.input), entry(c.user)) << "input: " << testing::PrintToString(c.input);
}

// The whole result for an entry-function shader whose own mainImage is called as written.
std::string called_entry(std::string_view user) {
    return plain(user) + "\n" + std::string(generated_call_main);
}

TEST(GlslPrelude, IsTheFixedInterface) {
    EXPECT_EQ(glsl_prelude.size(), 212u);
    EXPECT_TRUE(glsl_prelude.starts_with("#version 450\n\n"));
    EXPECT_TRUE(glsl_prelude.ends_with("    vec2 mouse;\n};\n\n"));
    EXPECT_EQ(user_begin_marker, "\n// --- user shader ---\n");
    EXPECT_EQ(user_end_marker, "\n// --- end user shader ---\n");
}

TEST(AdaptGlsl, WholeFiles) {
    // The empty file is plain style with an empty user section.
    EXPECT_EQ(adapt_glsl(""), std::string(glsl_prelude) +
                                  "\n// --- user shader ---\n\n// --- end user shader ---\n");
    const Case cases[] = {
        {"#version 300 es\nvoid main() {}\n", "#version 300 es\nvoid main() {}"},
        {"a\r\nb\r\n\r\nc\r\n", "a\nb\n\nc"},
        {"a\rb\n", "a\rb"},
        {"a\r\r\n", "a"},
        {"a\r", "a"},
        {"a\r\r", "a\r"},
        {"\n\n\n", ""},
        {"x", "x"},
    };
    for (const auto& c : cases)
        expect_plain(c);
}

TEST(AdaptGlsl, RemovesGlEsBlocksAndPrecisionStatements) {
    const Case cases[] = {
        {"#ifdef GL_ES\nprecision mediump float;\n#endif\nvoid main() {}\n", "void main() {}"},
        {"#ifdef GL_ES\nprecision mediump float;\n#else\nfoo;\n#endif\nx\n", "x"},
        // A nested #if is not counted, so its #endif ends the block.
        {"#ifdef GL_ES\n#if 1\nA\n#endif\nB\n#endif\nC\n", "B\n#endif\nC"},
        {"#ifdef GL_ES\n#ifdef X\nA\n#endif\nB\n#endif\nC\n", "C"},
        {"#ifdef GL_ES\n#ifndef X\n#elif Y\n#endif\n#endif\nC\n", "C"},
        {"#ifdef GL_ES\n#ifdef GL_ES\n#endif\nA\n#endif\nC\n", "C"},
        {"#ifdef GL_ES\nA\n#endif // GL_ES\nB\n#endif\nC\n", "C"},
        {"  #ifdef GL_ES  \r\nA\r\n\t#endif\t\r\nC\r\n", "C"},
        {"\u3000#ifdef GL_ES\u00A0\nA\n\u2003#endif\u2029\nB\n", "B"},
        {"\u180E#ifdef GL_ES\nA\n#endif\n", "\u180E#ifdef GL_ES\nA\n#endif"},
        {"#ifdef  GL_ES\nprecision mediump float;\n#endif\n", "#ifdef  GL_ES\n#endif"},
        {"#if defined(GL_ES)\nA\n#endif\n", "#if defined(GL_ES)\nA\n#endif"},
        {"#ifdef GL_ES_EXTRA\nA\n#endif\n", "#ifdef GL_ES_EXTRA\nA\n#endif"},
        {"A\n#ifdef GL_ES\nB\n", "A"},
        {"#endif\nA\n", "#endif\nA"},
        {"precision highp float;\nprecision highp float\nx\n", "precision highp float\nx"},
        {"  precision lowp int;  \nx\n", "x"},
        {"precision;\nprecision\thighp float;\nprecisionhighp;\n",
         "precision;\nprecision\thighp float;\nprecisionhighp;"},
        {"float precision = 1.0;\n", "float precision = 1.0;"},
    };
    for (const auto& c : cases)
        expect_plain(c);
}

TEST(AdaptGlsl, StripsTheProgramsUniforms) {
    const Case cases[] = {
        {"uniform float time;\nx\n", "\nx"},
        {"uniform vec2 resolution;\nx\n", "\nx"},
        {"uniform vec2 mouse;\nx\n", "\nx"},
        {"uniform float time, speed;\nx\n", "\nx"},
        {"uniform float u_time;\nuniform vec2 mousePos;\nx\n", "\n\nx"},
        {"uniform float iTime;\nuniform vec3 iResolution;\nuniform sampler2D tex;\n",
         "uniform float iTime;\nuniform vec3 iResolution;\nuniform sampler2D tex;"},
        {"uniform vec3 mouse;\nuniform float resolution;\n",
         "uniform vec3 mouse;\nuniform float resolution;"},
        {"uniformity float time;\nx\n", "\nx"},
        {"  uniform highp vec2 resolution; // pixels\nx\n", "\nx"},
        {"float time; // uniform\nx\n", "float time; // uniform\nx"},
        // The emptied last line disappears when the next pass cuts the text into lines again,
        // except after the last pass.
        {"x\nuniform float time;\n", "x"},
        {"x\nuniform vec2 resolution;\n", "x"},
        {"x\nuniform vec2 mouse;\n", "x\n"},
        {"x\nuniform vec2 mouse;\nuniform vec2 mouse;\n", "x\n\n"},
    };
    for (const auto& c : cases)
        expect_plain(c);
}

TEST(StripUniform, EmptiesMatchingLinesAndJoins) {
    EXPECT_EQ(strip_uniform("a\nuniform float time;\nb\n", "float", "time"), "a\n\nb");
    EXPECT_EQ(strip_uniform("uniform float time;", "float", "time"), "");
    EXPECT_EQ(strip_uniform("uniform float time;\r\nb", "vec2", "time"), "uniform float time;\nb");
    EXPECT_EQ(strip_uniform("uniform vec2 mouse, resolution;\n", "vec2", "resolution"), "");
    EXPECT_EQ(strip_uniform("", "float", "time"), "");
}

TEST(AdaptGlsl, PlainStyleRewritesColourAndCoordinate) {
    const Case cases[] = {
        {"gl_FragColor = vec4(1.0);", "out_color = vec4(1.0);"},
        {"vec2 uv = gl_FragCoord.xy / resolution;",
         "vec2 uv = vec2(gl_FragCoord.x, resolution.y - gl_FragCoord.y) / resolution;"},
        {"float y = gl_FragCoord.y;", "float y = gl_FragCoord.y;"},
        {"gl_FragColorgl_FragColor", "out_colorout_color"},
        {"gl_FragCoord.xyz", "vec2(gl_FragCoord.x, resolution.y - gl_FragCoord.y)z"},
        {"vec4 c = gl_FragCoord;", "vec4 c = gl_FragCoord;"},
        {"gl_FragColor = vec4(gl_FragCoord.xy, gl_FragCoord.xy);",
         "out_color = vec4(vec2(gl_FragCoord.x, resolution.y - gl_FragCoord.y), "
         "vec2(gl_FragCoord.x, resolution.y - gl_FragCoord.y));"},
        {"void main() {\r\n    gl_FragColor = vec4(1.0);\r\n}\r\n",
         "void main() {\n    out_color = vec4(1.0);\n}"},
    };
    for (const auto& c : cases)
        expect_plain(c);
}

TEST(AdaptGlsl, ChoosesEntryStyleOnlyWithoutAMainOfItsOwn) {
    struct Style {
        std::string_view input;
        bool entry;
    };
    const Style cases[] = {
        // "mainImage" anywhere in the text as read, and no main of its own.
        {"void mainImage(out vec4 c) {\n}\n", true},
        {"#ifdef GL_ES\n// mainImage\n#endif\n", true},
        {"// mainImage\nvoid mainly() {\n}\n", true},
        {"// mainImage\nvoid main {\n}\n", true},
        {"// mainImage\nvoidmain() {\n}\n", true},
        {"// mainImage\nvoid\u00A0main() {\n}\n", true},
        {"// mainImage\nint main() {\n}\n", true},
        {"// mainImage\n// void main()\n", true},
        // Its own main, however it is spaced, wins: a glslsandbox wrapper stays plain.
        {"// mainImage\nvoid main() {\n}\n", false},
        {"mainImage\n  void\tmain\t(void)\n", false},
        {"mainImage\r\n\u3000void  main (){}\u3000\r\n", false},
        {"void mainImage(out vec4 c, in vec2 f) {\n c = vec4(1);\n}\n"
         "void main(void) {\n mainImage(gl_FragColor, gl_FragCoord.xy);\n}\n",
         false},
        // Also when that main sits in a removed GL_ES block: the text as read counts.
        {"#ifdef GL_ES\nvoid main() {}\n#endif\nvoid mainImage(out vec4 c) {\n}\n", false},
        // No "mainImage" at all.
        {"void main() {\n}\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const bool entry = adapt_glsl(c.input).ends_with(generated_main);
        EXPECT_EQ(entry, c.entry) << testing::PrintToString(c.input);
        if (c.input.find("mainImage") != std::string_view::npos) {
            EXPECT_EQ(has_own_main(c.input), !c.entry) << testing::PrintToString(c.input);
        }
    }
    // With a main of its own, nothing of the entry rewrite happens.
    expect_plain({"// mainImage\nvoid main() {\n    gl_FragColor = vec4(1);\n}\nfloat k;\n",
                  "// mainImage\nvoid main() {\n    out_color = vec4(1);\n}\nfloat k;"});
    expect_entry({"#ifdef GL_ES\n// mainImage\n#endif\nvec2 p = gl_FragCoord.xy;\n",
                  "vec2 p = gl_FragCoord.xy;\n"});
}

TEST(AdaptGlsl, RewritesEntrySignatures) {
    const Case cases[] = {
        {"void mainImage(out vec4 fragColor, in vec2 fragCoord)\n{\n    fragColor = "
         "vec4(1.0);\n}\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 fragColor;\n    fragColor = vec4(1.0);\n"
         "    return fragColor;\n}\n"},
        {"void mainImage(out vec4 c) {\n c = vec4(1);\n}\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n c = vec4(1);\n    return c;\n}\n"},
        {"void mainImage(out vec4 fragColor, in vec2 fragCoord)\r\n{\r\n  x;\r\n}\r\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 fragColor;\n  x;\n    return fragColor;\n}\n"},
        // An old version kept behind line comments stays a comment.
        {"void mainImage(out vec4 c, in vec2 p) {\n c = vec4(1);\n}\n"
         "// void mainImage( out vec4 col, in vec2 pos )\n// {\n// col = vec4(0);\n// }\n",
         "vec4 mainImage(vec2 p) {\n    vec4 c;\n c = vec4(1);\n    return c;\n}\n"
         "// void mainImage( out vec4 col, in vec2 pos )\n// {\n// col = vec4(0);\n// }\n"},
    };
    for (const auto& c : cases)
        expect_entry(c);
}

TEST(AdaptGlsl, ReadsTheNamesFromTheEntrySignature) {
    struct Signature {
        std::string_view parameters;
        std::string_view coordinate;
        std::string_view colour;
    };
    const Signature cases[] = {
        {"out vec4 fragColor, in vec2 fragCoord", "fragCoord", "fragColor"},
        {"out vec4 c, vec2 p", "p", "c"},
        {"out vec4 c", "fragCoord", "c"},
        {"in vec2 p, out vec4 c", "p", "c"},
        {"in vec2 p,out vec4 c", "p", "c"},
        {"out vec4 c, in vec2 p, vec2 q", "q", "c"},
        {"vec2 p, out  vec4 x, out vec4 c", "p", "c"},
        {"out vec4 c extra words, in vec2 p", "p", "c"},
        {"out vec4 c, in vec2 p, ", "p", "c"},
        {"out vec4 c, const in vec2 p", "fragCoord", "c"},
        {"out vec4 c, in highp vec2 p", "fragCoord", "c"},
        {"out vec4 c, in vec3 p", "fragCoord", "c"},
        {"out vec4 c, inout vec2 p", "fragCoord", "c"},
        {"out vec4 c, vec2", "fragCoord", "c"},
        {"out vec4 c,\tin\u3000vec2\u00A0p ", "p", "c"},
        // The parameters end at the ")" that closes the first "(".
        {"out vec4 c, in vec2 p) (", "p", "c"},
        {"out vec4 c, in vec2 p) (in vec2 q", "p", "c"},
        {"out vec4 c, in vec2 p /* (a) */", "fragCoord", "c"},
        {"out vec4 c, in vec2 p) /* ) */", "p", "c"},
    };
    for (const auto& c : cases) {
        std::string input = "void mainImage(" + std::string(c.parameters) + ") {\n x;\n}\n";
        std::string user = "vec4 mainImage(vec2 " + std::string(c.coordinate) + ") {\n    vec4 " +
                           std::string(c.colour) + ";\n x;\n    return " + std::string(c.colour) +
                           ";\n}\n";
        expect_entry({input, user});
    }
}

TEST(AdaptGlsl, EntryRewriteEdgeCases) {
    const Case cases[] = {
        // Signature over several lines.
        {"void mainImage(out vec4 col,\n    in vec2 pos)\n{\n col = vec4(pos, 0, 1);\n}\n",
         "vec4 mainImage(vec2 pos) {\n    vec4 col;\n col = vec4(pos, 0, 1);\n    return "
         "col;\n}\n"},
        // Unicode white space around the signature.
        {"\u00A0void mainImage(out vec4 c)\u3000\n{\n}\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n    return c;\n}\n"},
        // A whole function on one line: its code is the body, split before the closing brace.
        {"void mainImage(out vec4 c, in vec2 f) { c = vec4(f, 0.0, 1.0); }\nfloat g() {\n"
         " return 1.0;\n}\nx\n",
         "vec4 mainImage(vec2 f) {\n    vec4 c;\n c = vec4(f, 0.0, 1.0); \n    return c;\n}\n"
         "float g() {\n return 1.0;\n}\nx\n"},
        {"void mainImage(out vec4 c, in vec2 f) { c = vec4(f, 0.0, 1.0); }\n}\nz\n",
         "vec4 mainImage(vec2 f) {\n    vec4 c;\n c = vec4(f, 0.0, 1.0); \n    return "
         "c;\n}\n}\nz\n"},
        // Braces after the signature's brace count as the body's.
        {"void mainImage(out vec4 c) { {\n}\n}\nz\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n {\n}\n    return c;\n}\nz\n"},
        // The body ends as soon as the balance drops to zero or below.
        {"void mainImage(out vec4 c) {\n}}}\nfloat h(vec2 p);\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n    return c;\n}}}\nfloat h(vec2 p);\n"},
        {"void mainImage(out vec4 c) {\n if (a) {\n  b;\n } else { c; }\n}\nz\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n if (a) {\n  b;\n } else { c; }\n"
         "    return c;\n}\nz\n"},
        // The text ends inside the body.
        {"void mainImage(out vec4 c) {\n c = vec4(1);\n if (x) {\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n c = vec4(1);\n    return c;\n if (x) "
         "{\n"},
        // The text ends before any "{": no body and no return line.
        {"void mainImage(out vec4 c, in vec2 p)\n", "vec4 mainImage(vec2 p) {\n    vec4 c;\n"},
        {"float a;\nvoid mainImage(out vec4 c,\n in vec2 p)",
         "float a;\nvec4 mainImage(vec2 p) {\n    vec4 c;\n"},
        {"void mainImage(out vec4 c) {", "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n"},
        // Every definition is rewritten.
        {"void mainImage(out vec4 a) {\n}\nvoid mainImage(out vec4 b, vec2 q) {\n}\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 a;\n    return a;\n}\n"
         "vec4 mainImage(vec2 q) {\n    vec4 b;\n    return b;\n}\n"},
        // A prototype fails the signature test and goes as a prototype.
        {"vec4 mainImage(out vec4 c, in vec2 f);\nvoid mainImage(out vec4 c, in vec2 f) {\n"
         " c = vec4(f, 0, 1);\n}\n",
         "vec4 mainImage(vec2 f) {\n    vec4 c;\n c = vec4(f, 0, 1);\n    return c;\n}\n"},
        {"void mainImage(out vec4 c);\u3000\nvoid mainImage(out vec4 c) {\n}\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n    return c;\n}\n"},
    };
    for (const auto& c : cases)
        expect_entry(c);
    // With no signature the rewrite accepts, the text stays as written, to be called: a
    // prototype alone, "inout", the words on other lines, no "(" or no ")" after it.
    const std::string_view kept[] = {
        "void mainImage(out vec4 c);\u3000",
        "void mainImage(inout vec4 c) {\n c = c;\n}\nz",
        "void mainImage(in vec2 p) { // out vec4\n}\nz",
        "void mainImage(out vec4 c {\n c;\n}\nz",
        "void mainImage(out highp vec4 c) {\n}\nz",
        "mainImage out vec4 c {\n}\nz",
        "mainImage out vec4 c) ( {\n}\nz",
        "vec4 mainImage(\n out vec4 c)\n{\n}\nz",
    };
    for (auto input : kept) {
        EXPECT_EQ(adapt_glsl(std::string(input) + "\n"), called_entry(input))
            << testing::PrintToString(input);
    }
}

TEST(AdaptGlsl, CallsAnEntryFunctionTheLinesCannotRewriteAsWritten) {
    const std::string_view cases[] = {
        // The parameter list closes in each branch of a conditional.
        "void mainImage(out vec4 c, vec2 f\n#if 1\n){ c = vec4(1,0,0,1);\n#else\n"
        "){ c = vec4(0,1,0,1);\n#endif\n}",
        // The whole signature in each branch.
        "#ifdef AA\nvoid mainImage(out vec4 c, in vec2 f) {\n#else\n"
        "void mainImage(out vec4 c, in vec2 f) {\n#endif\n c = vec4(1);\n}",
        // Braces that differ between branches of the body.
        "void mainImage(out vec4 c, in vec2 f) {\n#if Q > 1\n for (int i = 0; i < Q; i++) {\n"
        "#else\n {\n#endif\n  c = vec4(1);\n }\n}",
        "void mainImage(out vec4 c, in vec2 f) {\n  c = vec4(0);\n  # if defined(X)\n"
        "  if (f.x > 1.0) { return; }\n  #endif\n}",
        // Made by a macro, in a Common part's habit.
        "#define Main void mainImage(out vec4 Q, in vec2 U) {\nMain Q = vec4(1,0,0,1); }",
        "#define Main void mainImage(out vec4 Q, in vec2 U)\nMain {\n Q = vec4(U, 0, 1);\n}",
        // Signatures the lines do not read: a precision, a statement after the brace (a
        // signature line ending in ";" fails the signature test).
        "void mainImage(out highp vec4 c, in vec2 f) {\n c = vec4(1);\n}",
        "void mainImage(out vec4 c, in vec2 f) { c = vec4(1);\n}\nz",
    };
    for (auto input : cases) {
        SCOPED_TRACE(testing::PrintToString(input));
        // The text stays the file's, line for line, and the generated main follows it.
        const auto adapted = adapt_glsl_mapped(input);
        EXPECT_EQ(adapted.text, called_entry(input));
        const auto lines = text::split_lines(adapted.text);
        const auto source = text::split_lines(input);
        const std::size_t user_start =
            text::count_line_feeds(glsl_prelude) + text::count_line_feeds(user_begin_marker);
        for (std::size_t i = 0; i < source.size(); ++i)
            EXPECT_EQ(adapted.lines[user_start + i], i + 1) << lines[user_start + i];
    }
    // Conditionals elsewhere, or inside a body that the lines read whole, change nothing.
    expect_entry({"#ifdef X\nfloat k;\n#endif\nvoid mainImage(out vec4 c) {\n c = vec4(1);\n}\n",
                  "#ifdef X\nfloat k;\n#endif\nvec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n"
                  " c = vec4(1);\n    return c;\n}\n"});
    expect_entry(
        {"#ifdef A\nvoid mainImage(out vec4 c) { c = vec4(1); }\n#else\n"
         "void mainImage(out vec4 c) { c = vec4(0); }\n#endif\n",
         "#ifdef A\nvec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n c = vec4(1); \n"
         "    return c;\n}\n#else\nvec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n"
         " c = vec4(0); \n    return c;\n}\n#endif\n"});
    // "mainImage" in comments only: no function to call.
    EXPECT_TRUE(adapt_glsl("// mainImage\n/* mainImage(c, f) */\n").ends_with(generated_main));
}

// A signature spread over `lines` lines without a "{", followed by `after`.
std::string long_signature(int filler_lines, std::string_view last, std::string_view after) {
    std::string text = "void mainImage(out vec4 c,\n";
    for (int i = 0; i < filler_lines; ++i)
        text += ",\n";
    text += std::string(last) + "\n" + std::string(after);
    return text;
}

TEST(AdaptGlsl, GathersAtMostElevenSignatureLines) {
    const std::string user =
        "vec4 mainImage(vec2 p) {\n    vec4 c;\n c = vec4(1);\n    return c;\n}\ntail\n";
    const Case cases[] = {
        // The brace on the eleventh line ends the signature.
        {long_signature(9, "in vec2 p) {", " c = vec4(1);\n}\ntail\n"), user},
        // Eleven lines without a brace: the twelfth line is skipped, brace or not.
        {long_signature(9, "in vec2 p)", "{\n c = vec4(1);\n}\ntail\n"), user},
        {long_signature(9, "in vec2 p)", "skipped\n c = vec4(1);\n}\ntail\n"), user},
        {long_signature(9, "in vec2 p)", "}}}}\n c = vec4(1);\n}\ntail\n"), user},
        // Eleven lines and nothing after them.
        {long_signature(9, "in vec2 p)", ""), "vec4 mainImage(vec2 p) {\n    vec4 c;\n"},
        // Ten lines then the brace: the body starts right after it.
        {long_signature(8, "in vec2 p)", "{\n c = vec4(1);\n}\ntail\n"), user},
    };
    for (const auto& c : cases)
        expect_entry(c);
    // The ")" is on the twelfth line, outside the signature: nothing is rewritten, and the text
    // stays as written.
    const auto twelve = long_signature(10, "in vec2 p) {", " c = vec4(1);\n}\ntail");
    EXPECT_EQ(adapt_glsl(twelve + "\n"), called_entry(twelve));
}

TEST(AdaptGlsl, RemovesTopLevelPrototypes) {
    const Case cases[] = {
        {"float hash(vec2 p);\nx\n", "x\n"},
        {"float hash(vec2 p);\r\nx\r\n", "x\n"},
        {"#define SQ(x) (x);\n", ""},
        {"  vec3\u3000pal(float t);  \n", ""},
        {"foo(1);\n", "foo(1);\n"},
        {"(a b);\n", "(a b);\n"},
        {"x = f(a);\n", "x = f(a);\n"},
        {"float a(b); // c\n", "float a(b); // c\n"},
        {"vec3 pal (float t) ;\n", "vec3 pal (float t) ;\n"},
        {"void f() {\n  float hash(vec2 p);\n}\n", "void f() {\n  float hash(vec2 p);\n}\n"},
        {"float g(vec2 p) { return p.x; }\nfloat h(vec2 p);\n",
         "float g(vec2 p) { return p.x; }\n"},
        {"struct S {\n  float f(int a);\n};\nfloat h(int a);\n",
         "struct S {\n  float f(int a);\n};\n"},
        // A dropped line still counts its braces.
        {"} float h(vec2 p);\nfloat k(vec2 p);\n", "float k(vec2 p);\n"},
    };
    for (const auto& c : cases)
        expect_entry({"// mainImage\n" + c.input, "// mainImage\n" + c.user});
}

TEST(RemoveMain, DropsEveryVoidMainDefinition) {
    const Case cases[] = {
        {"void main() { x; }\ny\n", "y\n"},
        {"void main()\n{\n a;\n}\ny\n", "y\n"},
        {"void main() // later\nfloat x;\n{\n}\ny\n", "y\n"},
        {"void mainly(int a) {\n}\nz\n", "z\n"},
        {"  void main(void) {\n}\nz", "z\n"},
        {"void main() {{\n}\n}\nz\n", "z\n"},
        {"void main() { {\n} }\nz\n", "z\n"},
        {"void main() {\n if (a) { b; }\n}\nz\n", "z\n"},
        {"void main() { }\n}\nz\n", "}\nz\n"},
        {"void main() }\nz\n{\n}\nw\n", "}\nw\n"},
        {"void main() {\nx\n", ""},
        {"void main() {\n}\nvoid main() {\n}\nz\n", "z\n"},
        {"void main {\n}\nz\n", "void main {\n}\nz\n"},
        {"int main() {\n}\n", "int main() {\n}\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(remove_main(text::file_text(c.input)).text, c.user)
            << testing::PrintToString(c.input);
}

TEST(AdaptGlsl, RemovesOtherVoidMainFunctionsOfEntryShaders) {
    // Only functions whose name starts with main reach this step in an entry shader.
    const Case cases[] = {
        {"void mainly(int a) {\n}\nz\n", "z\n"},
        {"void main_part(int a) { x; }\nz\n", "z\n"},
        {"void main {\n}\nz\n", "void main {\n}\nz\n"},
        {"void mainImage(out vec4 c) {\n}\nvoid mainImage(in vec2 p) {\n}\nz\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n    return c;\n}\nz\n"},
    };
    for (const auto& c : cases)
        expect_entry({"// mainImage\n" + c.input, "// mainImage\n" + c.user});
}

TEST(AdaptGlsl, MendsTheEntryBody) {
    const Case cases[] = {
        // Code after the signature's brace is the first body line, and its braces count.
        {"void mainImage(out vec4 c, in vec2 f) { c = vec4(f, 0, 1); // first\n}\n",
         "vec4 mainImage(vec2 f) {\n    vec4 c;\n c = vec4(f, 0, 1); // first\n    return c;\n}\n"},
        {"void mainImage(out vec4 c, in vec2 f) { if (f.x > 1.0) {\n c = vec4(1);\n }\n}\nz\n",
         "vec4 mainImage(vec2 f) {\n    vec4 c;\n if (f.x > 1.0) {\n c = vec4(1);\n }\n"
         "    return c;\n}\nz\n"},
        {"void mainImage(out vec4 c,\n in vec2 f) {\tc = vec4(0);\n}\n",
         "vec4 mainImage(vec2 f) {\n    vec4 c;\n\tc = vec4(0);\n    return c;\n}\n"},
        // Blank after the brace: nothing to keep.
        {"void mainImage(out vec4 c) {\u3000 \n c = vec4(0);\n}\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n c = vec4(0);\n    return c;\n}\n"},
        // The last body line holds code before the closing brace: it is split there.
        {"void mainImage(out vec4 c) {\n c = vec4(0); }\nz\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n c = vec4(0); \n    return c;\n}\nz\n"},
        {"void mainImage(out vec4 c) {\n if (a) { c = vec4(1); } }  // done\nz\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n if (a) { c = vec4(1); } \n"
         "    return c;\n}  // done\nz\n"},
        {"void mainImage(out vec4 c) {\n if (a) {\n c = vec4(1); } } float g() { return 1.0; }\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n if (a) {\n c = vec4(1); } \n"
         "    return c;\n} float g() { return 1.0; }\n"},
        // A last line that starts with "}" keeps the return line in front of it.
        {"void mainImage(out vec4 c) {\n if (a) {\n c = vec4(1);\n } }\nz\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n if (a) {\n c = vec4(1);\n"
         "    return c;\n } }\nz\n"},
        // A body that never closes is not split.
        {"void mainImage(out vec4 c) {\n c = vec4(0); { }\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n    return c;\n c = vec4(0); { }\n"},
        // Bare returns give the colour back.
        {"void mainImage(out vec4 c, in vec2 f) {\n if (f.x < 1.0) return;\n c = vec4(1);\n}\n",
         "vec4 mainImage(vec2 f) {\n    vec4 c;\n if (f.x < 1.0) return c;\n c = vec4(1);\n"
         "    return c;\n}\n"},
        // Spaces only: a tab before the ";" leaves the statement alone.
        {"void mainImage(out vec4 c) { if (a) return  ; // early\n if(b){return;return\t;}\n}\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n if (a) return c; // early\n"
         " if(b){return c;return\t;}\n"
         "    return c;\n}\n"},
        {"void mainImage(out vec4 c) {\n x_return; returns; return c; return 1;\n}\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n x_return; returns; return c; return 1;\n"
         "    return c;\n}\n"},
        {"void mainImage(out vec4 c) {\n c = vec4(0); return; }\n",
         "vec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n c = vec4(0); return c; \n    return "
         "c;\n}\n"},
        // Only inside the rewritten body.
        {"void f() { return; }\nvoid mainImage(out vec4 c) {\n}\nvoid g() { return; }\n",
         "void f() { return; }\nvec4 mainImage(vec2 fragCoord) {\n    vec4 c;\n    return c;\n}\n"
         "void g() { return; }\n"},
    };
    for (const auto& c : cases)
        expect_entry(c);
}

TEST(AdaptGlsl, AdaptsATypicalEntryShader) {
    const std::string_view input =
        "#version 300 es\r\n"
        "#ifdef GL_ES\r\n"
        "precision highp float;\r\n"
        "#endif\r\n"
        "uniform float time;\r\n"
        "uniform vec2 resolution;\r\n"
        "float wave(float x);\r\n"
        "void mainImage( out vec4 fragColor, in vec2 fragCoord )\r\n"
        "{\r\n"
        "    vec2 uv = fragCoord / resolution;\r\n"
        "    fragColor = vec4(uv, wave(time), 1.0);\r\n"
        "}\r\n"
        "float wave(float x) {\r\n"
        "    return 0.5 + 0.5 * sin(x);\r\n"
        "}\r\n";
    const std::string_view user =
        "#version 300 es\n"
        "\n"
        "\n"
        "vec4 mainImage(vec2 fragCoord) {\n"
        "    vec4 fragColor;\n"
        "    vec2 uv = fragCoord / resolution;\n"
        "    fragColor = vec4(uv, wave(time), 1.0);\n"
        "    return fragColor;\n"
        "}\n"
        "float wave(float x) {\n"
        "    return 0.5 + 0.5 * sin(x);\n"
        "}\n";
    expect_entry({std::string(input), std::string(user)});
}

TEST(AdaptGlslMapped, NamesTheFileLineOfEveryAdaptedLine) {
    using text::generated_line;
    // The user section starts at line 15, after the prelude and the opening marker.
    constexpr std::size_t user_start = 14;
    struct Mapped {
        std::string_view input;
        std::vector<std::pair<std::string_view, text::LineOrigin>> user;
    };
    const Mapped cases[] = {
        {"precision highp float;\n"
         "float f(float x);\n"
         "void mainImage(out vec4 c,\n"
         "               in vec2 p) { // start\n"
         "    c = vec4(f(p.x), 0, 0, 1); }\n"
         "float f(float x) { return x; }\n",
         {{"vec4 mainImage(vec2 p) {", 3},
          {"    vec4 c;", generated_line},
          {" // start", 4},
          {"    c = vec4(f(p.x), 0, 0, 1); ", 5},
          {"    return c;", generated_line},
          {"}", 5},
          {"float f(float x) { return x; }", 6},
          {"", generated_line},
          {"// --- end user shader ---", generated_line}}},
        {"#ifdef GL_ES\r\nprecision mediump float;\r\n#endif\r\nuniform float time;\r\n"
         "void main() {\r\n  gl_FragColor = vec4(time);\r\n}\r\nuniform vec2 mouse;\r\n",
         {{"", 4},
          {"void main() {", 5},
          {"  out_color = vec4(time);", 6},
          {"}", 7},
          {"", 8},
          {"// --- end user shader ---", generated_line}}},
        {"", {{"", generated_line}, {"// --- end user shader ---", generated_line}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        const auto adapted = adapt_glsl_mapped(c.input);
        EXPECT_EQ(adapted.text, adapt_glsl(c.input));
        const auto lines = text::split_lines(adapted.text);
        ASSERT_EQ(adapted.lines.size(), lines.size());
        ASSERT_GE(lines.size(), user_start + c.user.size());
        for (std::size_t i = 0; i < user_start; ++i)
            EXPECT_EQ(adapted.lines[i], generated_line);
        for (std::size_t i = 0; i < c.user.size(); ++i) {
            EXPECT_EQ(lines[user_start + i], c.user[i].first);
            EXPECT_EQ(adapted.lines[user_start + i], c.user[i].second) << lines[user_start + i];
        }
        for (std::size_t i = user_start + c.user.size(); i < lines.size(); ++i)
            EXPECT_EQ(adapted.lines[i], generated_line);
    }
}

TEST(AdaptGlsl, KeepsAGlslSandboxWrapperPlain) {
    // Its main sets the globals mainImage reads and calls it: that is plain style.
    const std::string_view input =
        "#ifdef GL_ES\n"
        "precision mediump float;\n"
        "#endif\n"
        "uniform float time;\n"
        "uniform vec2 resolution;\n"
        "float iTime;\n"
        "vec3 iResolution;\n"
        "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
        "    fragColor = vec4(fragCoord / iResolution.xy, sin(iTime), 1.0);\n"
        "}\n"
        "void main(void) {\n"
        "    iTime = time;\n"
        "    iResolution = vec3(resolution, 1.0);\n"
        "    mainImage(gl_FragColor, gl_FragCoord.xy);\n"
        "}\n";
    const std::string_view user =
        "\n"
        "\n"
        "float iTime;\n"
        "vec3 iResolution;\n"
        "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
        "    fragColor = vec4(fragCoord / iResolution.xy, sin(iTime), 1.0);\n"
        "}\n"
        "void main(void) {\n"
        "    iTime = time;\n"
        "    iResolution = vec3(resolution, 1.0);\n"
        "    mainImage(out_color, vec2(gl_FragCoord.x, resolution.y - gl_FragCoord.y));\n"
        "}";
    expect_plain({std::string(input), std::string(user)});
}

}  // namespace
}  // namespace duskloom::shader
