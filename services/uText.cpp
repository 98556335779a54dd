// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uText.h"

#include "platform/uCodec.h"
#include "services/uExceptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

namespace rw {

namespace {

// The 0-based index that a position names; equal to the size when past the end.
size_t StartIndex(std::string_view AText, size_t APosition) {
  // Positions count from 1, and 0 is taken as 1. In "abc" position 3 gives index 2, while 4 and
  // beyond give 3.
  const size_t Index = APosition == 0 ? 0 : APosition - 1;
  return Index < AText.size() ? Index : AText.size();
}

bool IsPastEnd(std::string_view AText, size_t APosition) {
  return StartIndex(AText, APosition) >= AText.size();
}

bool IsBlank(char AChar) {
  return AChar == ' ' || AChar == '\t';
}

// The token from the position up to AEnd; the next read starts AAfter bytes
// beyond it.
std::string TakeToken(std::string_view AText, size_t &APosition, size_t AEnd, size_t AAfter) {
  // The start is worked out before APosition is overwritten on the next line.
  const size_t Start = StartIndex(AText, APosition);
  // AEnd is an index and APosition counts from 1, hence the extra 1. Reading "ab,cd" from 1 with
  // AEnd 2 and AAfter 1 leaves 4, the position of "c".
  APosition = AEnd + AAfter + 1;
  return std::string(AText.substr(Start, AEnd - Start));
}

// Digits accumulate in unsigned arithmetic so that an overlong number wraps
// instead of overflowing.
uint64_t ReadSignedDigits(std::string_view AText, size_t &APosition) {
  // At the end of the text the result is 0 and the position stays put.
  if (IsPastEnd(AText, APosition))
    return 0;
  size_t Index = StartIndex(AText, APosition);
  while (Index < AText.size() && IsBlank(AText[Index]))
    ++Index;
  bool Negative = false;
  for (; Index < AText.size() && (AText[Index] == '+' || AText[Index] == '-'); ++Index)
    if (AText[Index] == '-')
      Negative = !Negative;
  uint64_t Value = 0;
  for (; Index < AText.size() && AText[Index] >= '0' && AText[Index] <= '9'; ++Index)
    Value = Value * 10 + uint64_t(AText[Index] - '0');
  // The position moves past blanks and signs even when no digit follows, so a result of 0 does not
  // tell whether a number was there.
  APosition = Index + 1;
  // Unsigned negation wraps modulo 2^64, so the lowest 64-bit integer also comes out right.
  return Negative ? 0 - Value : Value;
}

bool IsTrimmedByte(char AChar) {
  switch (AChar) {
  case '\0':
  case '\t':
  case '\n':
  case '\v':
  case '\r':
  case ' ':
    return true;
  default:
    return false;
  }
}

// U+00A0 takes two bytes in UTF-8, so it is matched as a string and not in IsTrimmedByte.
constexpr std::string_view NoBreakSpace = "\xC2\xA0";

} // namespace

// The separator is consumed but not returned, so repeated calls walk through the fields: "a,,b"
// yields "a", an empty token and "b". Without a separator the rest of the text is the token.
std::string ReadToken(std::string_view AText, size_t &APosition, char ASeparator) {
  if (IsPastEnd(AText, APosition))
    return {};
  const size_t Found = AText.find(ASeparator, StartIndex(AText, APosition));
  if (Found == std::string_view::npos)
    return TakeToken(AText, APosition, AText.size(), 0);
  return TakeToken(AText, APosition, Found, 1);
}

// Separators between quotes do not split. The quotes stay in the token, and an unclosed one makes
// it run to the end of the text.
std::string ReadQuotedToken(std::string_view AText, size_t &APosition, char ASeparator,
                            char AQuote) {
  if (IsPastEnd(AText, APosition))
    return {};
  bool Quoted = false;
  for (size_t Index = StartIndex(AText, APosition); Index < AText.size(); ++Index) {
    if (AText[Index] == AQuote)
      Quoted = !Quoted;
    else if (AText[Index] == ASeparator && !Quoted)
      return TakeToken(AText, APosition, Index, 1);
  }
  return TakeToken(AText, APosition, AText.size(), 0);
}

std::string ReadToEndOfLine(std::string_view AText, size_t &APosition) {
  if (IsPastEnd(AText, APosition))
    return {};
  const size_t Found = AText.find_first_of("\r\n", StartIndex(AText, APosition));
  if (Found == std::string_view::npos)
    return TakeToken(AText, APosition, AText.size(), 0);
  // CR LF counts as one line end; skipping only the CR would make the next read return an empty
  // line.
  const bool CrLf = AText[Found] == '\r' && Found + 1 < AText.size() && AText[Found + 1] == '\n';
  return TakeToken(AText, APosition, Found, CrLf ? 2 : 1);
}

std::string ReadUpTo(std::string_view AText, size_t &APosition, std::string_view AMarker) {
  if (IsPastEnd(AText, APosition))
    return {};
  const size_t Found = AText.find(AMarker, StartIndex(AText, APosition));
  if (Found == std::string_view::npos)
    return TakeToken(AText, APosition, AText.size(), 0);
  return TakeToken(AText, APosition, Found, AMarker.size());
}

void SkipBlanks(std::string_view AText, size_t &APosition) {
  if (IsPastEnd(AText, APosition))
    return;
  size_t Index = StartIndex(AText, APosition);
  while (Index < AText.size() && IsBlank(AText[Index]))
    ++Index;
  // When only blanks remain, this is the size plus 1, which the other readers treat as past the
  // end.
  APosition = Index + 1;
}

int32_t ReadInteger(std::string_view AText, size_t &APosition) {
  // Only the low 32 bits are kept, so 4294967295 reads as -1.
  return static_cast<int32_t>(static_cast<uint32_t>(ReadSignedDigits(AText, APosition)));
}

int64_t ReadInt64(std::string_view AText, size_t &APosition) {
  return static_cast<int64_t>(ReadSignedDigits(AText, APosition));
}

size_t FindFrom(std::string_view ASub, std::string_view AText, size_t APosition) {
  // 0 means not found, which cannot clash with a match because those count from 1. An empty ASub
  // is reported as not found.
  if (ASub.empty() || IsPastEnd(AText, APosition))
    return 0;
  const size_t Found = AText.find(ASub, StartIndex(AText, APosition));
  return Found == std::string_view::npos ? 0 : Found + 1;
}

bool StartsWithAt(std::string_view ASub, std::string_view AText, size_t APosition) {
  const size_t Index = StartIndex(AText, APosition);
  // StartIndex is capped at the size, so substr cannot throw. An empty ASub matches here, unlike
  // in FindFrom.
  return AText.substr(Index).starts_with(ASub);
}

// Each end is handled by itself, so an unpaired quote is removed too. A text that is one quote is
// empty by the second test and gives an empty result.
std::string RemoveQuotes(std::string_view AText) {
  if (AText.starts_with('"'))
    AText.remove_prefix(1);
  if (AText.ends_with('"'))
    AText.remove_suffix(1);
  return std::string(AText);
}

std::string TrimBlanks(std::string_view AText) {
  // One loop tests both kinds because plain blanks and no-break spaces may alternate.
  for (;;) {
    if (!AText.empty() && IsTrimmedByte(AText.front()))
      AText.remove_prefix(1);
    else if (AText.starts_with(NoBreakSpace))
      AText.remove_prefix(NoBreakSpace.size());
    else
      break;
  }
  for (;;) {
    if (!AText.empty() && IsTrimmedByte(AText.back()))
      AText.remove_suffix(1);
    else if (AText.ends_with(NoBreakSpace))
      AText.remove_suffix(NoBreakSpace.size());
    else
      break;
  }
  return std::string(AText);
}

std::vector<std::string> SplitString(std::string_view AText, std::string_view ASeparator) {
  std::vector<std::string> Result;
  // An empty separator would be found at Start again and again without advancing, so the text is
  // returned whole.
  if (ASeparator.empty())
    return {std::string(AText)};
  size_t Start = 0;
  for (size_t Found; (Found = AText.find(ASeparator, Start)) != std::string_view::npos;
       Start = Found + ASeparator.size())
    Result.emplace_back(AText.substr(Start, Found - Start));
  // The rest is added even when empty: "a,b," gives three parts and an empty text gives one.
  Result.emplace_back(AText.substr(Start));
  return Result;
}

} // namespace rw

namespace rw {

namespace {

// The control characters written as a backslash and a letter.
constexpr std::pair<char, char> Escapes[] = {
    {'\a', 'a'}, {'\b', 'b'}, {'\t', 't'},   {'\n', 'n'},  {'\v', 'v'},
    {'\f', 'f'}, {'\r', 'r'}, {'\x1B', 'e'}, {'\\', '\\'},
};

char EscapeLetter(char AChar) {
  for (const auto &[Char, Letter] : Escapes)
    if (Char == AChar)
      return Letter;
  return 0;
}

char EscapedChar(char ALetter) {
  for (const auto &[Char, Letter] : Escapes)
    if (Letter == ALetter)
      return Char;
  return 0;
}

// Serves octal as well: ReadCode rejects digits that are not below its base.
int HexDigit(char AChar) {
  if (AChar >= '0' && AChar <= '9')
    return AChar - '0';
  if (AChar >= 'a' && AChar <= 'f')
    return AChar - 'a' + 10;
  if (AChar >= 'A' && AChar <= 'F')
    return AChar - 'A' + 10;
  return -1;
}

// Up to AMaxDigits digits of ABase at AIndex; false when there are none.
bool ReadCode(std::string_view AText, size_t &AIndex, int ABase, size_t AMaxDigits,
              uint32_t &ACode) {
  size_t Count = 0;
  ACode = 0;
  for (; Count < AMaxDigits && AIndex < AText.size(); ++Count, ++AIndex) {
    const int Digit = HexDigit(AText[AIndex]);
    if (Digit < 0 || Digit >= ABase)
      break;
    ACode = ACode * static_cast<uint32_t>(ABase) + static_cast<uint32_t>(Digit);
  }
  return Count > 0;
}

// A "\u" code, joining a surrogate pair written as two escapes; a lone
// surrogate cannot be UTF-8 and becomes U+FFFD.
uint32_t ReadUnicodeEscape(std::string_view AText, size_t &AIndex, uint32_t ACode) {
  if (IsHighSurrogate(ACode) && AText.substr(AIndex).starts_with("\\u")) {
    // Works on a copy of the index, so that a second escape which is no low surrogate stays unread
    // and is decoded by itself. The pair D83D, DE00 becomes U+1F600.
    size_t Next = AIndex + 2;
    uint32_t Low;
    if (ReadCode(AText, Next, 16, 4, Low) && IsLowSurrogate(Low)) {
      AIndex = Next;
      return JoinSurrogates(ACode, Low);
    }
  }
  return IsHighSurrogate(ACode) || IsLowSurrogate(ACode) ? 0xFFFD : ACode;
}

} // namespace

// The backslash is in the table as well and gets doubled, which lets UnescapeControlCharacters
// tell it from an escape. Control characters outside the table pass unchanged.
std::string EscapeControlCharacters(std::string_view AText) {
  std::string Result;
  Result.reserve(AText.size());
  for (char Char : AText) {
    if (const char Letter = EscapeLetter(Char)) {
      Result += '\\';
      Result += Letter;
    } else
      Result += Char;
  }
  return Result;
}

std::string UnescapeControlCharacters(std::string_view AText) {
  std::string Result;
  Result.reserve(AText.size());
  size_t I = 0;
  while (I < AText.size()) {
    const char Char = AText[I++];
    // A backslash at the very end has nothing to escape and is kept.
    if (Char != '\\' || I == AText.size()) {
      Result += Char;
      continue;
    }
    const char Escaped = AText[I++];
    if (const char Control = EscapedChar(Escaped)) {
      Result += Control;
      continue;
    }
    uint32_t Code;
    if (Escaped >= '0' && Escaped <= '7') {
      // The character just read is the first octal digit, so it is handed back to ReadCode. "\101"
      // gives 65, the letter A. Codes are code points, so those above 127 become several bytes.
      --I;
      ReadCode(AText, I, 8, 3, Code);
      AppendUtf8(Result, Code);
    } else if (Escaped == 'x' && ReadCode(AText, I, 16, 2, Code))
      AppendUtf8(Result, Code);
    else if (Escaped == 'u' && ReadCode(AText, I, 16, 4, Code))
      AppendUtf8(Result, ReadUnicodeEscape(AText, I, Code));
    else // quotes, "?" and anything else stand for themselves
      Result += Escaped;
  }
  return Result;
}

std::vector<std::string> SplitParameters(const std::string &AParameters) {
  std::vector<std::string> Result;
  std::string Current;
  bool InArgument = false;
  bool Quoted = false;
  for (char C : AParameters) {
    if (C == '"') {
      Quoted = !Quoted;
      // A quote alone begins an argument, so "" yields an empty one. Quotes are dropped and may
      // sit inside a word: a"b c"d becomes ab cd.
      InArgument = true;
    } else if ((C == ' ' || C == '\t') && !Quoted) {
      if (InArgument)
        Result.push_back(std::move(Current));
      // A moved-from string has no specified content, so it is cleared before reuse.
      Current.clear();
      InArgument = false;
    } else {
      Current += C;
      InArgument = true;
    }
  }
  if (InArgument)
    Result.push_back(std::move(Current));
  return Result;
}

std::string QuotedStr(const std::string &AText) {
  std::string Result = "'";
  for (char C : AText) {
    Result += C;
    if (C == '\'')
      Result += '\'';
  }
  return Result + "'";
}

int64_t StrToInt64(const std::string &AText) {
  const char *First = AText.data();
  const char *Last = First + AText.size();
  // from_chars takes a minus but no plus.
  if (First != Last && *First == '+' && First + 1 != Last && First[1] != '-')
    ++First;
  int64_t Result = 0;
  const auto [End, Error] = std::from_chars(First, Last, Result);
  // Overflow comes back in Error, and End short of Last means trailing characters such as in
  // "12a". Blanks are not skipped, so " 5" fails too.
  if (Error != std::errc() || End != Last || First == Last)
    throw EConvertError(QuotedStr(AText) + " is not a valid integer value");
  return Result;
}

std::string ShellWord(const std::string &AText) {
  // An empty text goes on to be quoted, since unquoted it would vanish from the command line.
  if (!AText.empty() && std::all_of(AText.begin(), AText.end(), [](unsigned char C) {
        return std::isalnum(C) || std::strchr("_-./=:+,@%", C) != nullptr;
      }))
    return AText;
  std::string Result = "'";
  // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote added
  // and the quoting reopened: it's becomes 'it'\''s'.
  for (char C : AText)
    Result += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Result + "'";
}

std::vector<std::string> WrappedLines(const std::string &AText, size_t AWidth) {
  std::vector<std::string> Result;
  std::string Line;
  size_t At = 0;
  while (At < AText.size()) {
    const size_t Start = AText.find_first_not_of(" \t\n", At);
    if (Start == std::string::npos)
      break;
    // After the last word the search gives npos, which min turns into the size.
    const size_t End = std::min(AText.find_first_of(" \t\n", Start), AText.size());
    const std::string Word = AText.substr(Start, End - Start);
    At = End;
    // The 1 is the joining space, and lengths are bytes. At width 7, "ab cde" holds 6 and "fg"
    // would make 9, so it starts a new line. A word longer than the width gets its own line uncut;
    // width 0 turns wrapping off.
    if (AWidth > 0 && !Line.empty() && Line.size() + 1 + Word.size() > AWidth) {
      Result.push_back(std::move(Line));
      Line.clear();
    }
    Line += (Line.empty() ? "" : " ") + Word;
  }
  // A text without words still gives one empty line, so the result has at least one entry.
  if (!Line.empty() || Result.empty())
    Result.push_back(std::move(Line));
  return Result;
}

} // namespace rw
