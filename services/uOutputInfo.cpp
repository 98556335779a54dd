// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uOutputInfo.h"

#include <atomic>

namespace rw {

namespace {
// Holds the one shared sink in an atomic pointer, so threads may read and replace it without a
// lock; nothing here deletes it.
std::atomic<IOutputInfo *> GCommonOutput{nullptr};
}

IOutputInfo *CommonOutput() { return GCommonOutput.load(); }
void SetCommonOutput(IOutputInfo *AOutput) { GCommonOutput.store(AOutput); }

} // namespace rw
