// Signals taken as a descriptor (signalfd) rather than by handlers.
#pragma once

namespace duskloom::loop {

// Takes every signal waiting on the signalfd `fd`, so that it is no longer readable.
void take_signals(int fd);

}  // namespace duskloom::loop
