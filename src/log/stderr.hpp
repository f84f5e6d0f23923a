// Writing to standard error without ever waiting on it for long.
#pragma once

#include <chrono>
#include <string_view>

namespace duskloom::log {

// Writes `text` to standard error, waiting at most `patience` each time for the stream to take
// more. Gives up, dropping the rest, when the stream stays full that long (a pipe whose reader has
// stalled) or fails (a pipe whose reader is gone: EPIPE, since SIGPIPE is ignored). Returns
// whether all of it was written. The descriptor's own flags are left alone: it is often shared
// with other processes, such as the shell that started this one.
bool write_stderr(std::string_view text, std::chrono::milliseconds patience);

// Writes the program's last words (an error report just before it ends): they may wait a moment
// for a stream that is full, but the program must end even when nobody reads them. They may quote
// a file, so their control bytes are shown escaped (see terminal::escape_controls).
bool write_last_words(std::string_view text);

}  // namespace duskloom::log
