// SPDX-License-Identifier: GPL-3.0-or-later
// What a scan found changed in an engine since the stored catalogue's
// record of it.
#pragma once

#include <string>
#include <vector>

namespace rw {

enum class TChangeKind { ckNone, ckNew, ckChanged, ckGone };

struct TEngineChange {
  TChangeKind Kind = TChangeKind::ckNone;
  // For a changed engine, what changed, in this order: "file" (its
  // content), "version", "name", "protocols", "options", "status".
  std::vector<std::string> What;
  bool operator==(const TEngineChange &) const = default;
};

// "new", "changed", "gone"; "" for none.
const char *ChangeKindName(TChangeKind AKind);

} // namespace rw
