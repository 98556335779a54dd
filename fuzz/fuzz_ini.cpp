// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the settings store as a file's content, runs every
// typed read on what it kept, and checks that what it read is written and
// read back to the same sections, keys and values; and that arbitrary bytes
// as a section, key and value come back from the written text exactly.
#include "services/uDIniFile.h"
#include "services/uText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool IsUtf8(std::string_view AText) {
  size_t I = 0;
  while (I < AText.size()) {
    const auto Lead = static_cast<unsigned char>(AText[I]);
    size_t Length = Lead < 0x80         ? 1
                    : (Lead >> 5) == 6  ? 2
                    : (Lead >> 4) == 14 ? 3
                    : (Lead >> 3) == 30 ? 4
                                        : 0;
    if (Length == 0 || I + Length > AText.size())
      return false;
    for (size_t J = 1; J < Length; ++J)
      if ((static_cast<unsigned char>(AText[I + J]) & 0xC0) != 0x80)
        return false;
    I += Length;
  }
  return true;
}

void Check(bool ACondition) {
  if (!ACondition)
    __builtin_trap();
}

bool HasLineBreak(std::string_view AText) {
  return AText.find_first_of("\r\n") != std::string_view::npos;
}

bool SameSections(const std::vector<rw::TIniSection> &A, const std::vector<rw::TIniSection> &B) {
  if (A.size() != B.size())
    return false;
  for (size_t I = 0; I < A.size(); ++I) {
    if (A[I].Name != B[I].Name || A[I].Keys.size() != B[I].Keys.size())
      return false;
    for (size_t J = 0; J < A[I].Keys.size(); ++J)
      if (A[I].Keys[J].Name != B[I].Keys[J].Name || A[I].Keys[J].Value != B[I].Keys[J].Value)
        return false;
  }
  return true;
}

// What a store read reads back the same after it is written, with or
// without the byte-order mark, and the written text is a fixed point.
void CheckWrittenReadsBack(rw::TDIniFile &AIni) {
  const std::string Text = AIni.AsString();
  Check(IsUtf8(Text));
  rw::TDIniFile Again;
  Again.LoadFromText(Text);
  Check(SameSections(Again.Sections(), AIni.Sections()));
  Check(Again.AsString() == Text);
  rw::TDIniFile Marked;
  Marked.LoadFromText("\xEF\xBB\xBF" + Text);
  Check(SameSections(Marked.Sections(), AIni.Sections()));
}

// The input cut in three, as a section name, a key name and a value.
void CheckArbitraryNames(std::string_view AInput) {
  if (AInput.size() < 2)
    return;
  const auto Byte = [&](size_t AIndex) { return static_cast<unsigned char>(AInput[AIndex]); };
  std::string_view Rest = AInput.substr(2);
  const size_t SectionLength = Byte(0) % (Rest.size() + 1);
  const std::string Section(Rest.substr(0, SectionLength));
  Rest.remove_prefix(SectionLength);
  const size_t KeyLength = Byte(1) % (Rest.size() + 1);
  const std::string Key(Rest.substr(0, KeyLength));
  const std::string Value(Rest.substr(KeyLength));
  rw::TDIniFile Written;
  Written.WriteString(Section, Key, Value);
  Written.WriteString(Section, "next", Value);
  rw::TDIniFile Read;
  Read.LoadFromText(Written.AsString());
  Check(SameSections(Read.Sections(), Written.Sections()));
}

// Writing what a read gave and reading it again gives the same text.
void CheckStableNumbers(rw::TDIniFile &AIni, const std::string &ASection, const std::string &AKey) {
  const std::string Scratch = "\x01scratch";
  AIni.WriteNum(Scratch, "f", AIni.ReadNum(ASection, AKey, 0.0));
  const std::string Float = AIni.ReadString(Scratch, "f", "");
  AIni.WriteNum(Scratch, "f", AIni.ReadNum(Scratch, "f", 1.0));
  Check(AIni.ReadString(Scratch, "f", "") == Float);

  AIni.WriteDateTime(Scratch, "dt", AIni.ReadDateTime(ASection, AKey, 0));
  const std::string DateTime = AIni.ReadString(Scratch, "dt", "");
  AIni.WriteDateTime(Scratch, "dt", AIni.ReadDateTime(Scratch, "dt", 0));
  Check(AIni.ReadString(Scratch, "dt", "") == DateTime);

  AIni.WriteTime(Scratch, "t", AIni.ReadTime(ASection, AKey, 0));
  const std::string Time = AIni.ReadString(Scratch, "t", "");
  AIni.WriteTime(Scratch, "t", AIni.ReadTime(Scratch, "t", 0));
  Check(AIni.ReadString(Scratch, "t", "") == Time);

  const int64_t Number = AIni.ReadNum(ASection, AKey, int64_t(0));
  AIni.WriteNum(Scratch, "i", Number);
  Check(AIni.ReadNum(Scratch, "i", int64_t(1)) == Number);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  const std::string_view Input(reinterpret_cast<const char *>(AData), ASize);
  // No file name: the store never touches the disk.
  rw::TDIniFile Ini;
  Ini.LoadFromText(Input);

  const auto Sections = Ini.Sections(); // a copy: the checks below write to the store
  for (size_t Index = 0; Index < Sections.size(); ++Index) {
    const rw::TIniSection &Section = Sections[Index];
    // Only the first section of a name is ever found.
    const bool First = Ini.GetSectionIndex(Section.Name) == static_cast<int>(Index);
    for (const rw::TStringPair &Key : Section.Keys) {
      Check(!First || Ini.ValueExists(Section.Name, Key.Name));

      (void)Ini.ReadNum(Section.Name, Key.Name, int32_t(0));
      (void)Ini.ReadNum(Section.Name, Key.Name, uint64_t(0));
      (void)Ini.ReadNum(Section.Name, Key.Name, 0.0L);
      (void)Ini.ReadBool(Section.Name, Key.Name, true);
      (void)Ini.ReadDate(Section.Name, Key.Name, 0);
      rw::TRect Rect;
      Ini.RWRect(Section.Name, Key.Name, Rect, false);
      int Enum = 0;
      Ini.RWEnum(Section.Name, "T" + Key.Name, {"a", "b"}, Enum, false);

      std::string Multiline;
      Ini.RWMultilineString(Section.Name, Key.Name, Multiline, false);
      Check(rw::UnescapeControlCharacters(rw::EscapeControlCharacters(Key.Value)) == Key.Value);
      Check(!HasLineBreak(rw::EscapeControlCharacters(Multiline)));

      CheckStableNumbers(Ini, Section.Name, Key.Name);
    }
  }

  // Only what the checks added differs.
  Ini.DeleteSection("\x01scratch");
  CheckWrittenReadsBack(Ini);
  CheckArbitraryNames(Input);
  return 0;
}
