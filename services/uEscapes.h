// Reading back text that EscapeControlCharacters (services/uTextScan.h) put on
// one line.
#pragma once

#include <string>
#include <string_view>

namespace rw {

// Undoes EscapeControlCharacters, and also reads the other escapes a person
// may write: octal "\ooo", "\xhh" and "\uhhhh" (a surrogate pair written as
// two of them joined; a lone surrogate becomes U+FFFD). A quote, "?" or any
// other character after a backslash stands for itself.
std::string UnescapeControlCharacters(std::string_view AText);

} // namespace rw
