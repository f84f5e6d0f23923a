// Small projects written into a fresh folder for one test, and ways to look at what was read.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "project/project.hpp"

namespace duskloom::project {

class ProjectFiles : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "duskloom-project-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes `content` to `name` under the test's folder (folders made as needed).
    std::filesystem::path write(const std::string& name, std::string_view content) {
        std::filesystem::path path = dir_ / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        return path;
    }

    std::string path_of(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

// Each line of a pass with the place it comes from, as "FILE:LINE|text".
inline std::vector<std::string> placed_lines(const Project& project, const Pass& pass) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (const SourceLine& line : pass.lines) {
        std::size_t end = pass.text.find('\n', start);
        result.push_back(where(project, line) + "|" + pass.text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

inline std::vector<std::string> pass_names(const Project& project) {
    std::vector<std::string> names;
    for (const Pass& pass : project.passes)
        names.push_back(pass.name);
    return names;
}

// What a channel reads, in few words: "-", "pass N", "texture PATH", "black", "cube PATH x6",
// ...
inline std::string source_of(const std::optional<Input>& input) {
    if (!input)
        return "-";
    struct Describe {
        std::string operator()(const Texture& t) const { return "texture " + t.shown; }
        std::string operator()(const PassOutput& p) const {
            return "pass " + std::to_string(p.pass);
        }
        std::string operator()(const Keyboard&) const { return "keyboard"; }
        std::string operator()(const Noise&) const { return "noise"; }
        std::string operator()(const Black&) const { return "black"; }
        std::string operator()(const Sound& s) const {
            return s.device == SoundDevice::Output ? "sound output" : "sound input";
        }
        std::string operator()(const CubeMap& c) const {
            std::string text = "cube";
            for (const Texture& face : c.faces)
                text += " " + face.shown;
            return text;
        }
        std::string operator()(const BuiltinCube&) const { return "builtin cube"; }
        std::string operator()(const Volume& v) const { return "volume " + v.file.shown; }
        std::string operator()(const NoiseVolume& v) const {
            return v.rgba ? "noise volume rgba" : "noise volume grey";
        }
    };
    return std::visit(Describe{}, input->source);
}

// What each channel of a pass reads, up to the last one set.
inline std::vector<std::string> sources(const Pass& pass) {
    std::vector<std::string> result;
    for (const auto& channel : pass.channels)
        result.push_back(source_of(channel));
    while (!result.empty() && result.back() == "-")
        result.pop_back();
    return result;
}

}  // namespace duskloom::project
