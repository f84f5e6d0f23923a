/*
 * Pins the command line parser to exact results and exact screens. Each argument vector goes
 * through parse_args, which gives either the parsed values or an EarlyExit holding the text to
 * print, the stream for it and the exit status. Help and version arrive as an EarlyExit too, with
 * status 0 on standard output, while errors use status 2 and standard error. The two parameterized
 * suites hold the bulk of the cases as tables, one for accepted and one for rejected command
 * lines, and the plain tests cover help, version and the program name in the usage line.
 */
#include "cli/args.hpp"

#include <initializer_list>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace duskloom::cli {
namespace {

// Compared as a whole, so a change to a space, a default or the wrapping in the real screen has to
// be repeated here.
const std::string help_text =
    "Run a GLSL/WGSL fragment shader as a fullscreen Wayland layer surface\n"
    "\n"
    "Usage: duskloom [OPTIONS] <OUTPUT> <SHADER_FILE>\n"
    "\n"
    "Arguments:\n"
    "  <OUTPUT>       Wayland output name (e.g. \"HDMI-A-1\") or \"all\" / \"*\" for every output\n"
    "  <SHADER_FILE>  Path to the fragment shader file (.frag / .glsl = GLSL, .wgsl = WGSL)\n"
    "\n"
    "Options:\n"
    "      --fps <FPS>      Target frame rate. 0 = vsync (default) [default: 0]\n"
    "      --layer <LAYER>  Layer to render on: background, bottom, top, overlay [default: "
    "background]\n"
    "  -h, --help           Print help\n"
    "  -V, --version        Print version\n";

// Builds the whole error screen around a message. The bin parameter is the name in the usage line,
// which follows the program path; the default fits the cases started as "duskloom".
std::string error_text(const std::string& message, const std::string& bin = "duskloom") {
    return "error: " + message + "\n\nUsage: " + bin +
           " [OPTIONS] <OUTPUT> <SHADER_FILE>\n\nFor more information, try '--help'.\n";
}

// Shows an argument vector in failure messages, bytes outside printable ASCII escaped.
std::string show(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& arg : argv) {
        // While nothing has been written yet this is the first argument, which opens the bracket;
        // later ones get a comma.
        out += out.empty() ? "[" : ", ";
        out += '"';
        // The loop variable is unsigned because a plain char may be signed: byte 0xff would then
        // be -1 and not format as "\xff".
        for (const unsigned char c : arg) {
            if (c >= 0x20 && c < 0x7f)
                out += static_cast<char>(c);
            else
                out += fmt::format("\\x{:02x}", c);
        }
        out += '"';
    }
    return out + "]";
}

// Lets a test write the arguments as a braced list. The vector is destroyed on return, so a result
// that pointed into it instead of owning its text would dangle.
std::expected<Args, EarlyExit> parse(std::initializer_list<std::string> argv) {
    const std::vector<std::string> arguments(argv);
    return parse_args(arguments);
}

// ---- successful parses ----

struct Accepted {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores only.
    std::string name;
    // Starts with the program path, as main receives it; the parser's arguments follow from index
    // 1.
    std::vector<std::string> argv;
    std::string output;
    // Kept as a byte string rather than a path, since one case holds bytes that are not UTF-8.
    std::string shader_file;
    std::uint32_t fps;
    // The raw text, not a checked layer: "Overlay" keeps its capital and "a=b" passes, because
    // names are judged later by parse_layer.
    std::string layer;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Accepted. A failing case then prints its command line instead of a dump of the struct.
void PrintTo(const Accepted& c, std::ostream* os) {
    *os << show(c.argv);
}

// Carries no state of its own; it exists so that TEST_P and the table below can share a name.
class AcceptedArgs : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedArgs, GiveTheseValues) {
    const Accepted& c = GetParam();
    auto args = parse_args(c.argv);
    // The streamed operand is evaluated only when the assertion fails, so error() is not called on
    // a result that holds values.
    ASSERT_TRUE(args.has_value()) << args.error().text;
    EXPECT_EQ(args->output, c.output);
    // Compares the stored bytes themselves, so "sh\xff\xfe.frag" has to arrive unchanged, without
    // replacement characters or normalization.
    EXPECT_EQ(args->shader_file.native(), c.shader_file);
    EXPECT_EQ(args->fps, c.fps);
    EXPECT_EQ(args->layer, c.layer);
}

// Each entry lists name, argv, then the expected output, shader file, fps and layer. An option
// left out shows its default: 0 for fps, "background" for layer. In "DoubleDashEndsOptions" the
// fps of 5 is taken before "--", and after it "--layer" and "-x" lose their meaning as options and
// fill the two positionals.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, AcceptedArgs,
    testing::Values(
        // defaults
        Accepted{
            "Defaults", {"duskloom", "HDMI-A-1", "a.frag"}, "HDMI-A-1", "a.frag", 0, "background"},
        // options before, between and after the positionals, both value forms
        Accepted{"OptionsBefore",
                 {"duskloom", "--fps", "30", "--layer=top", "all", "s.wgsl"},
                 "all",
                 "s.wgsl",
                 30,
                 "top"},
        Accepted{"OptionsBetweenAndAfter",
                 {"duskloom", "all", "--fps=60", "s.wgsl", "--layer", "Overlay"},
                 "all",
                 "s.wgsl",
                 60,
                 "Overlay"},
        Accepted{"PlusSignAndOptionsAfter",
                 {"duskloom", "*", "s.glsl", "--layer", "bottom", "--fps", "+30"},
                 "*",
                 "s.glsl",
                 30,
                 "bottom"},
        // fps range ends
        Accepted{"FpsMaximum",
                 {"duskloom", "o", "s", "--fps", "4294967295"},
                 "o",
                 "s",
                 4294967295u,
                 "background"},
        Accepted{"FpsMinusZero", {"duskloom", "o", "s", "--fps=-0"}, "o", "s", 0, "background"},
        Accepted{"FpsLeadingZeros",
                 {"duskloom", "o", "s", "--fps", "000012"},
                 "o",
                 "s",
                 12,
                 "background"},
        // layer text is kept as typed; empty and spaced values are left to parse_layer
        Accepted{"EmptyLayer", {"duskloom", "o", "s", "--layer="}, "o", "s", 0, ""},
        Accepted{"LayerWithLeadingSpace",
                 {"duskloom", "o", "s", "--layer", " top"},
                 "o",
                 "s",
                 0,
                 " top"},
        Accepted{"LayerWithEquals", {"duskloom", "o", "s", "--layer", "a=b"}, "o", "s", 0, "a=b"},
        // "--" ends the options; a lone "-" is a positional
        Accepted{"DoubleDashEndsOptions",
                 {"duskloom", "--fps", "5", "--", "--layer", "-x"},
                 "--layer",
                 "-x",
                 5,
                 "background"},
        Accepted{"LoneDashIsPositional", {"duskloom", "-", "-"}, "-", "-", 0, "background"},
        // the shader path may be any bytes, the output any UTF-8
        Accepted{"ShaderPathAnyBytes",
                 {"duskloom", "DP-1", "sh\xff\xfe.frag"},
                 "DP-1",
                 "sh\xff\xfe.frag",
                 0,
                 "background"},
        Accepted{"OutputNonAscii", {"duskloom", "Écran-ü", "s"}, "Écran-ü", "s", 0, "background"}),
    [](const auto& info) { return info.param.name; });

// ---- help and version ----

TEST(HelpAndVersion, HelpScreenByteForByte) {
    // Both spellings must give the same full text; there is no shorter screen for "-h".
    for (auto flag : {"-h", "--help"}) {
        auto args = parse({"duskloom", flag});
        // Help counts as the unexpected side of the result even though nothing went wrong; status
        // 0 is what tells it from an error.
        ASSERT_FALSE(args.has_value());
        EXPECT_EQ(args.error().stream, EarlyExit::Stream::Stdout);
        EXPECT_EQ(args.error().status, 0);
        EXPECT_EQ(args.error().text, help_text) << flag;
    }
}

TEST(HelpAndVersion, VersionAlwaysUsesTheCommandName) {
    // The third path ends in a byte that is not UTF-8, which must not matter because the version
    // line does not use the path.
    for (auto argv0 : {"duskloom", "/usr/local/bin/wallshader", "bin/x\xff"}) {
        for (auto flag : {"-V", "--version"}) {
            auto args = parse({argv0, flag});
            ASSERT_FALSE(args.has_value());
            EXPECT_EQ(args.error().stream, EarlyExit::Stream::Stdout);
            EXPECT_EQ(args.error().status, 0);
            EXPECT_EQ(args.error().text, "duskloom 0.1.4\n");
        }
    }
}

TEST(HelpAndVersion, UsageLineShowsTheStartName) {
    struct Case {
        std::string argv0;
        std::string shown;
    };
    // The shown name is the last component of the path, with a trailing slash ignored: "dir/name/"
    // gives "name". Where no usable name remains, "duskloom" stands in: for an empty path, for "/"
    // alone, and for "\xc3\x28", where 0xc3 opens a two-byte sequence that 0x28 cannot continue.
    for (const auto& c : std::vector<Case>{{"/opt/tools/my-wall", "my-wall"},
                                           {"./dl", "dl"},
                                           {"dir/name/", "name"},
                                           {"/usr/bin/\xc3\x28", "duskloom"},
                                           {"", "duskloom"},
                                           {"/", "duskloom"}}) {
        auto help = parse({c.argv0, "--help"});
        ASSERT_FALSE(help.has_value());
        // The leading newline ties the match to the start of a line, and the text after the name
        // makes sure that nothing trails it.
        EXPECT_NE(help.error().text.find("\nUsage: " + c.shown + " [OPTIONS] <OUTPUT>"),
                  std::string::npos)
            << help.error().text;

        // The same name has to reach the error screen, which is checked in full here.
        auto missing = parse({c.argv0});
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().text,
                  error_text("the following required arguments were not provided:\n"
                             "  <OUTPUT>\n  <SHADER_FILE>",
                             c.shown));
    }
}

TEST(HelpAndVersion, NoProgramPathAtAll) {
    // An argument vector may be empty, without even argv[0]. That must end as ordinary missing
    // arguments with the fallback name, not as a read past the end.
    auto args = parse_args(std::vector<std::string>{});
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error().status, 2);
    EXPECT_NE(args.error().text.find("Usage: duskloom "), std::string::npos);
}

TEST(HelpAndVersion, WinWhenSeenBeforeAnError) {
    // Missing positionals are only checked at the end, so help and version need none.
    auto help = parse({"duskloom", "--fps", "7", "-h", "--bogus"});
    ASSERT_FALSE(help.has_value());
    // "--bogus" would be an error, but "-h" stands before it and ends the parse first. The valid
    // "--fps 7" in front does not get in the way.
    EXPECT_EQ(help.error().text, help_text);

    // "o" and "s" fill both positionals, so the third word is already an error when the parser
    // meets it and "-V" is not reached.
    auto version = parse({"duskloom", "o", "s", "extra-later?", "-V"});
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error().status, 2) << "the surplus argument comes first";

    // Short flags may be joined in one argument and are taken from left to right: "V" comes first,
    // so the version is printed and not the help.
    auto cluster = parse({"duskloom", "-Vh"});
    ASSERT_FALSE(cluster.has_value());
    EXPECT_EQ(cluster.error().text, "duskloom 0.1.4\n");

    // The value of "--fps" is checked as soon as it is read, not after the loop over the
    // arguments, so its error comes before the help flag.
    auto late = parse({"duskloom", "--fps", "x", "--help"});
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().status, 2);
}

// ---- parse errors ----

struct Rejected {
    // Used as the test name, under the same rules as in Accepted.
    std::string name;
    std::vector<std::string> argv;
    std::string message;  // the text after "error: "
};

// Needed beside the overload for Accepted, as GoogleTest picks the printer by the parameter's
// type.
void PrintTo(const Rejected& c, std::ostream* os) {
    *os << show(c.argv);
}

class RejectedArgs : public testing::TestWithParam<Rejected> {};

// Each case is checked against the full screen, so the message, the usage line and the closing
// hint are all covered.
TEST_P(RejectedArgs, PrintTheErrorScreenOnStderrWithStatus2) {
    const Rejected& c = GetParam();
    auto args = parse_args(c.argv);
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error().stream, EarlyExit::Stream::Stderr);
    EXPECT_EQ(args.error().status, 2);
    // error_text is called without a name here, so each argv in the table has to start with
    // "duskloom".
    EXPECT_EQ(args.error().text, error_text(c.message));
}

// Names neither the argument nor its bytes, so one text serves the output, the layer and the fps
// cases alike.
const std::string invalid_utf8 = "invalid UTF-8 was detected in one or more arguments";

// The spelling decides how a negative number fails: in "--fps -1" the second word looks like an
// option, so the value is missing, while "--fps=-1" supplies -1, which is out of range. Numbers
// fail in two steps: 9223372036854775807 still fits a signed 64-bit integer and gets the range
// message, whereas one more is "too large to fit". The same split holds at the negative end. A
// surplus argument that is not UTF-8 is still quoted, with U+FFFD (bytes EF BF BD) in place of the
// bad byte.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, RejectedArgs,
    testing::Values(
        // missing positionals, each named on its own line
        Rejected{"NothingGiven",
                 {"duskloom"},
                 "the following required arguments were not provided:\n  <OUTPUT>\n"
                 "  <SHADER_FILE>"},
        Rejected{"ShaderFileMissing",
                 {"duskloom", "HDMI-A-1", "--fps", "3"},
                 "the following required arguments were not provided:\n  <SHADER_FILE>"},
        // surplus arguments and unknown options
        Rejected{"SurplusPositional", {"duskloom", "o", "s", "t"}, "unexpected argument 't' found"},
        Rejected{"SurplusAfterDoubleDash",
                 {"duskloom", "o", "s", "--", "t"},
                 "unexpected argument 't' found"},
        Rejected{"UnknownLongOption",
                 {"duskloom", "--bogus", "o", "s"},
                 "unexpected argument '--bogus' found"},
        Rejected{"UnknownLongOptionWithValue",
                 {"duskloom", "o", "s", "--bogus=1"},
                 "unexpected argument '--bogus' found"},
        Rejected{
            "UnknownShortOption", {"duskloom", "-x", "o", "s"}, "unexpected argument '-x' found"},
        Rejected{"NegativeNumberAsPositional",
                 {"duskloom", "-1", "o", "s"},
                 "unexpected argument '-1' found"},
        Rejected{"UnknownNonAsciiShortOption",
                 {"duskloom", "o", "s", "-é"},
                 "unexpected argument '-é' found"},
        Rejected{"OptionNamesAreCaseSensitive",
                 {"duskloom", "o", "s", "--FPS", "1"},
                 "unexpected argument '--FPS' found"},
        Rejected{"SurplusNotUtf8",
                 {"duskloom", "o", "s", "x\xff"},
                 "unexpected argument 'x\xEF\xBF\xBD' found"},
        Rejected{"ValueForHelp",
                 {"duskloom", "--help=yes"},
                 "unexpected value 'yes' for '--help' found; no more were expected"},
        // options without their value
        Rejected{"FpsWithoutValue",
                 {"duskloom", "o", "s", "--fps"},
                 "a value is required for '--fps <FPS>' but none was supplied"},
        Rejected{"LayerWithoutValue",
                 {"duskloom", "o", "s", "--layer"},
                 "a value is required for '--layer <LAYER>' but none was supplied"},
        Rejected{"FpsFollowedByOption",
                 {"duskloom", "--fps", "--layer", "top", "o", "s"},
                 "a value is required for '--fps <FPS>' but none was supplied"},
        Rejected{"FpsFollowedByNegativeNumber",
                 {"duskloom", "o", "s", "--fps", "-1"},
                 "a value is required for '--fps <FPS>' but none was supplied"},
        // options given twice, whatever the values
        Rejected{"FpsTwiceSameValue",
                 {"duskloom", "o", "s", "--fps", "1", "--fps", "1"},
                 "the argument '--fps <FPS>' cannot be used multiple times"},
        Rejected{"FpsTwiceBothForms",
                 {"duskloom", "--fps=1", "o", "--fps", "2", "s"},
                 "the argument '--fps <FPS>' cannot be used multiple times"},
        Rejected{"LayerTwice",
                 {"duskloom", "--layer", "top", "o", "s", "--layer=top"},
                 "the argument '--layer <LAYER>' cannot be used multiple times"},
        // fps values that are not numbers or out of range
        Rejected{"FpsAboveRange",
                 {"duskloom", "o", "s", "--fps", "4294967296"},
                 "invalid value '4294967296' for '--fps <FPS>': 4294967296 is not in "
                 "0..=4294967295"},
        Rejected{"FpsNegativeJoined",
                 {"duskloom", "o", "s", "--fps=-1"},
                 "invalid value '-1' for '--fps <FPS>': -1 is not in 0..=4294967295"},
        Rejected{"FpsNotANumber",
                 {"duskloom", "o", "s", "--fps", "abc"},
                 "invalid value 'abc' for '--fps <FPS>': invalid digit found in string"},
        Rejected{"FpsEmpty",
                 {"duskloom", "o", "s", "--fps", ""},
                 "invalid value '' for '--fps <FPS>': cannot parse integer from empty string"},
        Rejected{"FpsEmptyJoined",
                 {"duskloom", "o", "s", "--fps="},
                 "invalid value '' for '--fps <FPS>': cannot parse integer from empty string"},
        Rejected{"FpsSignOnly",
                 {"duskloom", "o", "s", "--fps=+"},
                 "invalid value '+' for '--fps <FPS>': invalid digit found in string"},
        Rejected{"FpsLeadingSpace",
                 {"duskloom", "o", "s", "--fps", " 30"},
                 "invalid value ' 30' for '--fps <FPS>': invalid digit found in string"},
        Rejected{"FpsFraction",
                 {"duskloom", "o", "s", "--fps", "1.5"},
                 "invalid value '1.5' for '--fps <FPS>': invalid digit found in string"},
        Rejected{"FpsInt64Maximum",
                 {"duskloom", "o", "s", "--fps", "9223372036854775807"},
                 "invalid value '9223372036854775807' for '--fps <FPS>': 9223372036854775807 "
                 "is not in 0..=4294967295"},
        Rejected{"FpsAboveInt64",
                 {"duskloom", "o", "s", "--fps", "9223372036854775808"},
                 "invalid value '9223372036854775808' for '--fps <FPS>': number too large to "
                 "fit in target type"},
        Rejected{"FpsInt64Minimum",
                 {"duskloom", "o", "s", "--fps=-9223372036854775808"},
                 "invalid value '-9223372036854775808' for '--fps <FPS>': -9223372036854775808 "
                 "is not in 0..=4294967295"},
        Rejected{"FpsBelowInt64",
                 {"duskloom", "o", "s", "--fps=-9223372036854775809"},
                 "invalid value '-9223372036854775809' for '--fps <FPS>': number too small to "
                 "fit in target type"},
        // the first error in argument order is the one reported
        Rejected{"FirstErrorWins",
                 {"duskloom", "--fps", "x", "--bogus"},
                 "invalid value 'x' for '--fps <FPS>': invalid digit found in string"},
        // invalid UTF-8 where text is required
        Rejected{"OutputNotUtf8", {"duskloom", "out\xff", "s"}, invalid_utf8},
        Rejected{"LayerTruncatedUtf8", {"duskloom", "o", "s", "--layer", "t\xc3"}, invalid_utf8},
        Rejected{"LayerSurrogate", {"duskloom", "o", "s", "--layer=\xed\xa0\x80"}, invalid_utf8},
        Rejected{"FpsNotUtf8", {"duskloom", "o", "s", "--fps", "3\x80"}, invalid_utf8}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace duskloom::cli
