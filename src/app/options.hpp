// What the program is asked to do, from its command line and its environment, in one value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/layer.hpp"
#include "cli/args.hpp"

namespace duskloom::app {

// The environment variable that sets the render scale.
inline constexpr const char* render_scale_variable = "DUSKLOOM_RENDER_SCALE";

struct Options {
    // The shader file or project; any bytes.
    std::filesystem::path shader_file;
    // An output name, or "all" / "*" for every output.
    std::string output;
    // 0 draws at the compositor's pace.
    std::uint32_t fps = 0;
    Layer layer = Layer::Background;
    // The fraction of each output's pixel size that frames are drawn at, in (0, 1]; the
    // compositor scales the smaller frames up to the whole output.
    double render_scale = 1.0;
};

// The options of `args` with the render scale from the variable's value (none: unset). A layer
// name or a render scale that is not valid is an error.
Result<Options> make_options(const cli::Args& args, std::optional<std::string_view> render_scale);

// The render scale from the variable's value: 1 when it is unset (none) or empty; otherwise a
// plain decimal number ("0.5", ".75", "1", "5e-1") greater than 0 and at most 1, with nothing
// before or after it. Anything else is an error that quotes the value.
Result<double> parse_render_scale(std::optional<std::string_view> value);

}  // namespace duskloom::app
