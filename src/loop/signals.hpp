// Signals taken as a descriptor (signalfd) rather than by handlers.
#pragma once

#include <optional>

namespace duskloom::loop {

// Takes every signal waiting on the signalfd `fd`, so that it is no longer readable.
void take_signals(int fd);
// The same, and the number of the last signal taken (none: none was waiting).
std::optional<int> take_last_signal(int fd);

}  // namespace duskloom::loop
