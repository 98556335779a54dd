// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uEngineChange.h"

namespace rw {

// Turns a change kind into its fixed word; ckNone and values outside the enumeration give an empty
// string.
const char *ChangeKindName(TChangeKind AKind) {
  switch (AKind) {
  case TChangeKind::ckNew:
    return "new";
  case TChangeKind::ckChanged:
    return "changed";
  case TChangeKind::ckGone:
    return "gone";
  case TChangeKind::ckNone:
    break;
  }
  return "";
}

} // namespace rw
