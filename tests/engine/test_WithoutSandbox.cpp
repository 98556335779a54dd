// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation's tests look at the engine as our own child: its process
// id, its process group, its grandchildren. In the sandbox the engine is the
// sandbox's child in a process namespace of its own, so these tests run
// without it; the sandbox has tests of its own beside the probe.
#include "services/uSandbox.h"

#include <gtest/gtest.h>

namespace {

class TWithoutSandbox : public ::testing::Environment {
public:
  void SetUp() override { rw::SetSandboxSettings({false, false, {}, {}}); }
};

const auto *const GWithoutSandbox = ::testing::AddGlobalTestEnvironment(new TWithoutSandbox);

} // namespace
