#pragma once
// The message-pumping wait: the caller pauses while timers, windows and
// automation calls of clients go on being served. All waits share one
// manual-reset timer: a wait that starts while another is pending re-arms it
// with its own due time, and when that time comes the outer wait ends too as
// soon as control returns to it.

#include <cstdint>

namespace runtime {

void wait(int32_t milliseconds);

// Serve the pending events once without waiting (the language's DoEvents).
void doEvents();

// Like wait(), but ends early when the descriptor has bytes to read (or its
// far end hung up). True when it ended early.
bool waitReadable(int descriptor, int32_t milliseconds);

} // namespace runtime
