#include "project/locate.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "shader/load.hpp"
#include "text/terminal.hpp"
#include "text/utf8.hpp"

namespace duskloom::project {

namespace fs = std::filesystem;

namespace {

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// The absolute normal form, for telling whether two paths are the same place.
fs::path absolute_normal(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

// Picture formats by extension. Which of them the decoder can read is its own business; what
// matters here is that no shader file is named like one.
constexpr std::array<std::string_view, 33> image_extensions{
    "png", "jpg", "jpeg", "jpe", "jfif", "pjpeg", "pjp",  "bmp",  "dib", "gif", "webp",
    "tga", "dds", "hdr",  "pic", "ktx",  "ktx2",  "tif",  "tiff", "psd", "pnm", "ppm",
    "pgm", "pbm", "pam",  "exr", "avif", "heic",  "heif", "svg",  "ico", "qoi", "jxl",
};
constexpr std::array<std::string_view, 11> audio_extensions{
    "mp3", "wav", "ogg", "oga", "flac", "m4a", "aac", "opus", "weba", "mid", "midi",
};
constexpr std::array<std::string_view, 9> video_extensions{
    "mp4", "webm", "mkv", "mov", "avi", "ogv", "m4v", "mpg", "mpeg",
};

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A file URI's path with its "%XX" escapes made bytes ("sp%20ace.glsl" is "sp ace.glsl"), as
// editors write them. A "%" that starts no escape stays, and so does "%00": no path holds NUL.
std::string percent_decoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size()) {
            const int high = hex_value(text[at + 1]);
            const int low = hex_value(text[at + 2]);
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                at += 2;
                continue;
            }
        }
        decoded.push_back(text[at]);
    }
    return decoded;
}

// Where the end of an absolute path written elsewhere is looked for, the ends tried have at most
// this many parts: a project's own files lie a few folders deep in it, and a longer end of a
// long path would only make a long list of places that cannot exist.
constexpr std::size_t max_end_parts = 8;

// No file has a longer path than this (PATH_MAX), nor a longer name (NAME_MAX).
constexpr std::size_t max_path_bytes = 4096;
constexpr std::size_t max_name_bytes = 255;

bool could_exist(const fs::path& path) {
    if (path.native().size() >= max_path_bytes)
        return false;
    for (const fs::path& part : path)
        if (part.native().size() > max_name_bytes)
            return false;
    return true;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view extension) {
    return std::find(list.begin(), list.end(), extension) != list.end();
}

}  // namespace

Result<std::string> local_path(std::string_view written) {
    constexpr std::string_view file_scheme = "file://";
    const bool had_scheme = written.starts_with(file_scheme);
    if (had_scheme) {
        written.remove_prefix(file_scheme.size());
    } else {
        std::size_t scheme_end = written.find("://");
        if (scheme_end != std::string_view::npos && scheme_end > 0 &&
            std::all_of(written.begin(), written.begin() + scheme_end, is_scheme_char))
            return fail("duskloom never downloads: use a local copy of {}", written);
    }
    std::string path = had_scheme ? percent_decoded(written) : std::string(written);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::vector<fs::path> root_folders(const fs::path& main_file) {
    std::vector<fs::path> folders{main_file.parent_path()};
    fs::path folder = absolute_normal(main_file).parent_path();
    while (folder.has_parent_path() && folder.parent_path() != folder) {
        folder = folder.parent_path();
        folders.push_back(folder);
    }
    return folders;
}

std::vector<fs::path> candidate_paths(const std::string& path, const fs::path& holder_folder,
                                      const std::vector<fs::path>& roots) {
    std::vector<fs::path> candidates;
    std::set<fs::path> seen;
    auto add = [&](const fs::path& candidate) {
        fs::path normal = candidate.lexically_normal();
        if (could_exist(normal) && seen.insert(absolute_normal(normal)).second)
            candidates.push_back(std::move(normal));
    };
    // A path with a drive letter was written on another system: it is the rest of it that may
    // lead somewhere here.
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
                       path[1] == ':' && path[2] == '/';
    const fs::path written(drive ? path.substr(2) : path);
    fs::path relative = written;
    if (written.is_absolute()) {
        if (!drive)
            add(written);
        relative = written.relative_path();
    }
    if (relative.empty())
        return candidates;
    add(holder_folder / relative);
    for (const fs::path& root : roots)
        add(root / relative);
    // An absolute path from another machine names the project's own files by where that
    // machine kept the project: the end of it, from the longest, is looked for in the same
    // folders.
    if (written.is_absolute()) {
        std::vector<fs::path> parts(relative.begin(), relative.end());
        const std::size_t shortest_first =
            parts.size() > max_end_parts ? parts.size() - max_end_parts : 1;
        for (std::size_t first = std::max<std::size_t>(1, shortest_first); first < parts.size();
             ++first) {
            fs::path tail;
            for (std::size_t part = first; part < parts.size(); ++part)
                tail /= parts[part];
            add(holder_folder / tail);
            for (const fs::path& root : roots)
                add(root / tail);
        }
    }
    return candidates;
}

namespace {

bool is_file(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status) && !fs::is_directory(status);
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file in `candidate`'s folder whose name differs from its name in case only, if there is
// exactly one.
std::optional<fs::path> same_name_in_other_case(const fs::path& candidate) {
    const fs::path folder =
        candidate.parent_path().empty() ? fs::path(".") : candidate.parent_path();
    const std::string wanted = lower(candidate.filename().string());
    std::optional<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path name = entry->path().filename();
        if (lower(name.string()) != wanted || !is_file(entry->path()))
            continue;
        if (found)
            return std::nullopt;
        found = candidate.parent_path() / name;
    }
    return found;
}

}  // namespace

std::optional<fs::path> first_existing(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates)
        if (is_file(candidate))
            return candidate;
    // Projects written where file names ignore case ("bufferA.glsl" for BufferA.glsl) still
    // find their files, when only one name fits.
    for (const fs::path& candidate : candidates)
        if (auto found = same_name_in_other_case(candidate))
            return found;
    return std::nullopt;
}

std::string shown_path(const fs::path& path) {
    return utf8::to_lossy(path.native());
}

std::string place_list(const std::vector<std::string>& places) {
    constexpr std::size_t shown = 6;
    std::string list;
    for (std::size_t i = 0; i < places.size() && i < shown; ++i) {
        if (i > 0)
            list += ", ";
        list += shown_written(places[i]);
    }
    if (places.size() > shown)
        list += fmt::format(" and {} more place{}", places.size() - shown,
                            places.size() - shown == 1 ? "" : "s");
    return list;
}

std::string shown_written(std::string_view written) {
    // One line: a line feed in a written path would break the message apart.
    std::string line(written);
    std::replace(line.begin(), line.end(), '\n', ' ');
    return terminal::cut_lines(line);
}

FileKind file_kind(const fs::path& path) {
    std::optional<std::string> extension = shader::file_extension(path);
    if (!extension)
        return FileKind::Shader;
    const std::string name = ascii_lower(*extension);
    if (listed(image_extensions, name))
        return FileKind::Image;
    if (listed(audio_extensions, name))
        return FileKind::Audio;
    if (listed(video_extensions, name))
        return FileKind::Video;
    return FileKind::Shader;
}

bool flipped_on_load(const fs::path& path) {
    return ascii_lower(shader::file_extension(path).value_or("")) != "dds";
}

std::string ascii_lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string file_identity(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return (error ? absolute_normal(path) : canonical).native();
}

}  // namespace duskloom::project
