// SPDX-License-Identifier: GPL-3.0-or-later
// The text module: ASCII letter case (platform/uAscii.h), quoting, whole
// numbers, and the scanning routines for the line-oriented texts that engines
// print and that the settings and log readers parse. Positions are 1-based byte positions
// into UTF-8 text and are advanced by each Read routine; comparisons are
// exact. A position past the end reads nothing and is left as it is; a
// position of 0 counts as 1.
#pragma once

#include "platform/uAscii.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rw {

// The bytes up to the next ASeparator or the end; the position moves past
// that one separator (to the end + 1 when there is none), so two separators
// in a row give an empty token.
std::string ReadToken(std::string_view AText, size_t &APosition, char ASeparator);
// As ReadToken, but between two AQuote characters ASeparator does not end the
// token. The quote characters stay in the token.
std::string ReadQuotedToken(std::string_view AText, size_t &APosition, char ASeparator,
                            char AQuote);
// The bytes up to the next CR or LF or the end; the position moves past one
// line break: CR, LF or CR LF.
std::string ReadToEndOfLine(std::string_view AText, size_t &APosition);
// The bytes before the next AMarker, the position moving past it; without
// the marker, the rest of the text.
std::string ReadUpTo(std::string_view AText, size_t &APosition, std::string_view AMarker);
// Moves past spaces and tabs.
void SkipBlanks(std::string_view AText, size_t &APosition);
// Skip spaces and tabs, then a run of "+" and "-" (each "-" flips the sign),
// then decimal digits up to the first non-digit, which is not consumed. No
// digits give 0. Values out of range wrap around.
int32_t ReadInteger(std::string_view AText, size_t &APosition);
int64_t ReadInt64(std::string_view AText, size_t &APosition);

// The position of the first ASub at or after APosition, or 0 (also for an
// empty ASub).
size_t FindFrom(std::string_view ASub, std::string_view AText, size_t APosition);
// Whether AText holds ASub at APosition.
bool StartsWithAt(std::string_view ASub, std::string_view AText, size_t APosition);

// The text in single quotes, inner single quotes doubled: it's -> 'it''s'.
std::string QuotedStr(const std::string &AText);
// AText's blank-separated words as lines of at most AWidth bytes (a longer
// word stands alone on its line); 0 keeps it one line.
std::vector<std::string> WrappedLines(const std::string &AText, size_t AWidth);
// AText as one word for a POSIX shell: as it is when it needs no quoting,
// else in single quotes.
std::string ShellWord(const std::string &AText);
// A whole number in decimal with an optional sign; anything else raises
// EConvertError "'<text>' is not a valid integer value".
int64_t StrToInt64(const std::string &AText);

// Removes one leading and one trailing quotation mark, each only if present.
std::string RemoveQuotes(std::string_view AText);
// Removes NUL, TAB, LF, VT, CR, space and no-break space from both ends;
// form feed stays.
std::string TrimBlanks(std::string_view AText);
// Cuts at every ASeparator: an empty text gives one empty item and a trailing
// separator a final empty item. An empty ASeparator cuts nothing.
std::vector<std::string> SplitString(std::string_view AText, std::string_view ASeparator);

} // namespace rw

namespace rw {

// Escapes BEL, BS, TAB, LF, VT, FF, CR and ESC as \a \b \t \n \v \f \r \e and
// doubles the backslash, so that any text fits on one line of a log or
// settings file; every other character stays as it is.
std::string EscapeControlCharacters(std::string_view AText);
// Undoes EscapeControlCharacters, and also reads the other escapes a person
// may write: octal "\ooo", "\xhh" and "\uhhhh" (a surrogate pair written as
// two of them joined; a lone surrogate becomes U+FFFD). A quote, "?" or any
// other character after a backslash stands for itself.
std::string UnescapeControlCharacters(std::string_view AText);

// Splits a command-line parameter text into arguments: blanks separate them,
// double quotes group blanks into one argument and are themselves removed.
std::vector<std::string> SplitParameters(const std::string &AParameters);

} // namespace rw
