// SPDX-License-Identifier: GPL-3.0-or-later
// Texts of the user interface by language. No translations exist yet, so
// every text is shown as written; callers may rely on that.
#pragma once

#include <string>

namespace rw {

class TTextDictionary {
public:
  // The text in the user's language, or the text itself without an entry.
  const std::string &Text(const std::string &AText) const { return AText; }
};

} // namespace rw
