#include "shader/load.hpp"

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/unique_fd.hpp"
#include "files/read.hpp"
#include "shader/inputs.hpp"
#include "shader/shader.hpp"
#include "shader/text.hpp"
#include "shader/wgsl.hpp"
#include "text/utf8.hpp"

namespace duskloom::shader {

namespace {

// Many exported shaders start with a UTF-8 byte-order mark, which no compiler wants.
void drop_byte_order_mark(std::string& text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (text.starts_with(mark))
        text.erase(0, mark.size());
}

}  // namespace

std::optional<std::string> file_extension(const std::filesystem::path& path) {
    // The last component, ignoring empty and "." components the way a path walk does.
    const std::string& native = path.native();
    std::string_view last;
    std::size_t start = 0;
    while (start <= native.size()) {
        std::size_t slash = native.find('/', start);
        std::size_t end = slash == std::string::npos ? native.size() : slash;
        std::string_view component(native.data() + start, end - start);
        if (!component.empty() && component != ".")
            last = component;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (last.empty() || last == "..")
        return std::nullopt;
    std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return std::string(last.substr(dot + 1));
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto bytes = files::read_regular_file(path, max_file_size);
    if (!bytes)
        return bytes;
    if (!utf8::is_valid(*bytes))
        return fail("stream did not contain valid UTF-8");
    return bytes;
}

Result<PreparedShader::Glsl> prepare_glsl(std::string_view text, std::string file_name,
                                          const ChannelTypes& channel_types) {
    auto completed = complete_inputs(adapt_glsl_mapped(text), channel_types);
    if (!completed)
        return std::unexpected(std::move(completed.error()));
    return PreparedShader::Glsl{
        .text = std::move(completed->shader.text),
        .file_name = std::move(file_name),
        .source = std::string(text),
        .lines = std::move(completed->shader.lines),
        .interface = std::move(completed->interface),
    };
}

std::string_view cube_face_main() {
    // (s, t) in -1..1 across the face, t down its rows; each face's ray by the cube map
    // convention the GPU samples with.
    return "\n"
           "layout(set = 0, binding = 3) uniform DuskloomCubeFace { int duskloom_cube_face; };\n"
           "void main() {\n"
           "    vec2 duskloom_texel = vec2(gl_FragCoord.x, gl_FragCoord.y);\n"
           "    vec2 duskloom_st = duskloom_texel / iResolution.xy * 2.0 - 1.0;\n"
           "    float duskloom_s = duskloom_st.x;\n"
           "    float duskloom_t = duskloom_st.y;\n"
           "    vec3 duskloom_ray =\n"
           "        duskloom_cube_face == 0 ? vec3(1.0, -duskloom_t, -duskloom_s)\n"
           "        : duskloom_cube_face == 1 ? vec3(-1.0, -duskloom_t, duskloom_s)\n"
           "        : duskloom_cube_face == 2 ? vec3(duskloom_s, 1.0, duskloom_t)\n"
           "        : duskloom_cube_face == 3 ? vec3(duskloom_s, -1.0, -duskloom_t)\n"
           "        : duskloom_cube_face == 4 ? vec3(duskloom_s, -duskloom_t, 1.0)\n"
           "                                  : vec3(-duskloom_s, -duskloom_t, -1.0);\n"
           "    vec4 duskloom_colour = vec4(0.0, 0.0, 0.0, 1.0);\n"
           "    mainCubemap(duskloom_colour, duskloom_texel, vec3(0.0), normalize(duskloom_ray));\n"
           "    gl_FragColor = duskloom_colour;\n"
           "}\n";
}

PreparedShader::Glsl for_texture_reads(PreparedShader::Glsl shader) {
    // The flip the adaptation writes, with the resolution under either of its names.
    for (std::string_view resolution : {"resolution", "duskloom_resolution"}) {
        const auto flipped = fmt::format("vec2(gl_FragCoord.x, {}.y - gl_FragCoord.y)", resolution);
        shader.text = text::replace_all(shader.text, flipped, "gl_FragCoord.xy");
    }
    // Same lines: the empty one after the version takes the input under another name.
    constexpr std::string_view screen_uv = "#version 450\n\nlayout(location = 0) in vec2 v_uv;\n";
    constexpr std::string_view picture_uv =
        "#version 450\nlayout(location = 0) in vec2 duskloom_v_uv;\n"
        "#define v_uv vec2(duskloom_v_uv.x, 1.0 - duskloom_v_uv.y)\n";
    if (shader.text.starts_with(screen_uv))
        shader.text.replace(0, screen_uv.size(), picture_uv);
    return shader;
}

Result<PreparedShader> load(const std::filesystem::path& path) {
    const std::string shown = utf8::to_lossy(path.native());
    auto text = read_text_file(path);
    if (!text)
        return std::unexpected(
            text.error().context(fmt::format("failed to read shader file: {}", shown)));
    drop_byte_order_mark(*text);
    if (file_extension(path) == "wgsl") {
        PreparedShader::Wgsl wgsl{std::move(*text), shown};
        if (is_shader_main_style(wgsl.text))
            wgsl = complete_shader_main(std::move(wgsl));
        else if (is_main_image_style(wgsl.text))
            wgsl = complete_main_image(std::move(wgsl));
        return PreparedShader{std::move(wgsl)};
    }
    auto glsl = prepare_glsl(*text, shown);
    if (!glsl)
        return std::unexpected(std::move(glsl.error()));
    return PreparedShader{std::move(*glsl)};
}

}  // namespace duskloom::shader
