// Ownership of a file descriptor: it is closed when its owner goes.
#pragma once

#include <unistd.h>

#include <cerrno>

#include "error.hpp"

namespace duskloom {

class UniqueFd {
  public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int get() const { return fd_; }

    // Closes now and reports what close reports (on some filesystems a write fails only here).
    Result<> close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            return fail("{}", errno_text(errno));
        return {};
    }

  private:
    int fd_;
};

}  // namespace duskloom
