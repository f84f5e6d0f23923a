#include "watch/file_watch.hpp"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "log/log.hpp"

namespace duskloom::watch {
namespace {

// The events that change what a name in the folder holds, and the folder's own end.
constexpr std::uint32_t watched_events = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE |
                                         IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                         IN_MOVE_SELF;

constexpr int max_links = 40;

}  // namespace

std::map<std::filesystem::path, std::set<std::string>> watch_targets(
    std::span<const std::filesystem::path> files, const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    std::map<fs::path, std::set<std::string>> targets;
    for (const auto& file : files) {
        fs::path path = (file.is_absolute() ? file : base / file).lexically_normal();
        for (int hop = 0; hop <= max_links && path.has_filename(); ++hop) {
            targets[path.parent_path()].insert(path.filename().string());
            std::error_code error;
            // A link in a folder above the file counts as well: follow the folder first.
            const fs::path folder = fs::canonical(path.parent_path(), error);
            if (!error && folder != path.parent_path()) {
                path = folder / path.filename();
                targets[path.parent_path()].insert(path.filename().string());
            }
            if (!fs::is_symlink(fs::symlink_status(path, error)))
                break;
            const fs::path next = fs::read_symlink(path, error);
            if (error)
                break;
            path = (next.is_absolute() ? next : path.parent_path() / next).lexically_normal();
        }
    }
    return targets;
}

Result<FileWatch> FileWatch::create() {
    FileWatch watch;
    watch.fd_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch.fd_.get() < 0)
        return fail("cannot watch files: {}", std::strerror(errno));
    return watch;
}

void FileWatch::watch(std::span<const std::filesystem::path> files) {
    std::map<int, std::set<std::string>> names;
    std::error_code error;
    const auto base = std::filesystem::current_path(error);
    for (const auto& [target, names_there] : watch_targets(files, base)) {
        std::filesystem::path folder = target;
        std::set<std::string> wanted = names_there;
        for (;;) {
            // A folder already watched keeps its descriptor, so nothing said about it is lost.
            const int descriptor = ::inotify_add_watch(fd_.get(), folder.c_str(), watched_events);
            if (descriptor >= 0) {
                // Two folders may be one (a link to a folder): their names are merged.
                names[descriptor].insert(wanted.begin(), wanted.end());
                break;
            }
            const int reason = errno;
            // A folder that is gone for now (a checkout, a backup being put back) is waited for
            // in the nearest folder above it that is there: its coming back is a change.
            if ((reason != ENOENT && reason != ENOTDIR) || !folder.has_relative_path()) {
                log::debug(log::wayland, "cannot watch {}: {}", folder.string(),
                           std::strerror(reason));
                break;
            }
            wanted = {folder.filename().string()};
            folder = folder.parent_path();
        }
    }
    for (const auto& [descriptor, unused] : names_)
        if (!names.contains(descriptor))
            ::inotify_rm_watch(fd_.get(), descriptor);
    names_ = std::move(names);
}

bool FileWatch::take_changes() {
    bool changed = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const auto count = ::read(fd_.get(), buffer, sizeof buffer);
        if (count <= 0)
            return changed;
        for (std::size_t at = 0; at < static_cast<std::size_t>(count);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += sizeof(inotify_event) + event->len;
            // Events lost to a full queue may have been anything.
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                changed = true;
                continue;
            }
            const auto names = names_.find(event->wd);
            if (names == names_.end())
                continue;
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                changed = true;
                continue;
            }
            if (event->len > 0 && names->second.contains(event->name))
                changed = true;
        }
    }
}

}  // namespace duskloom::watch
