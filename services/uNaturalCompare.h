// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which people expect names to be listed: "engine9" before
// "engine10". Used to sort folder listings and grid rows.
#pragma once

#include <string_view>

namespace rw {

// Compares without regard to letter case (ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic letters), with runs of ASCII digits compared by their
// numeric value of any length; otherwise by code point. Runs that differ only
// in leading zeros are equal. Returns <0, 0 or >0.
int NaturalCompare(std::string_view A, std::string_view B);

} // namespace rw
