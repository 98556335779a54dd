// SPDX-License-Identifier: GPL-3.0-or-later
// Work on many independent items, spread over the machine's processors.
#pragma once

#include <cstddef>
#include <functional>

namespace rw {

// The machine's processors, at least 1; asked of the system once.
unsigned Processors();

// Calls AWork(I) once for every I below ACount, on the calling thread and up
// to AThreads - 1 others (AThreads 0: Processors()); returns when all
// calls have returned. AWork must not throw: it keeps its own errors. Few
// items are done on the calling thread alone.
void ForEachIndex(size_t ACount, unsigned AThreads, const std::function<void(size_t)> &AWork);

} // namespace rw
