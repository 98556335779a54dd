// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store: an ini-style file held in memory, loaded on first use
// and written back when it has changed. The "RW" operations load a variable
// or save it, chosen by one flag, so that one routine per object describes
// both directions of its persistence.
//
// Several programs share one settings file (the window and the command-line
// front): a save takes a lock beside the file, reads it again and writes only
// what this store changed over what the others saved meanwhile.
#pragma once

#include "services/uDateTime.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace rw {

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint &) const = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TRect &) const = default;
};

struct TStringPair {
  std::string Name;
  std::string Value;
};
using TKeys = std::vector<TStringPair>;

struct TIniSection {
  std::string Name;
  TKeys Keys; // in order of appearance, duplicates kept
  int Reserved = 0;
  int KeyCount() const { return static_cast<int>(Keys.size()); }
};

// A routine that loads (false) or saves (true) an object's settings.
using TRWOptions = std::function<void(bool ASave)>;

class TRWFile {
public:
  TRWFile() = default;
  // Takes the name without a re-read: nothing can be registered yet.
  explicit TRWFile(std::string AFileName) : FFileName(std::move(AFileName)) {}
  virtual ~TRWFile() = default;
  TRWFile(const TRWFile &) = delete;
  TRWFile &operator=(const TRWFile &) = delete;

  const std::string &FileName() const { return FFileName; }
  // A different name re-reads everything through RWAll(false).
  void SetFileName(const std::string &AValue);
  bool Open(const std::string &AFileName);

  virtual void RWAll(bool ASave) = 0;

protected:
  void AssignFileName(const std::string &AValue) { FFileName = AValue; }

private:
  std::string FFileName;
};

class TDIniFile : public TRWFile {
public:
  TDIniFile();
  explicit TDIniFile(const std::string &AFileName);
  // Saves unsaved changes; a failure is reported, never thrown.
  ~TDIniFile() override;

  // --- Plain reads and writes -------------------------------------------
  // Reads give the default when the section or key is absent; number, date
  // and time reads also when the stored value is empty.
  std::string ReadString(const std::string &ASection, const std::string &AKey,
                         const std::string &ADefault);
  void WriteString(const std::string &ASection, const std::string &AKey, const std::string &AValue);

  // Integers: commas removed, then the lenient integer parse (narrower
  // types keep the low bits). Floating point: "." and an optional exponent,
  // independent of the user's locale; a text that is no number gives the
  // default.
  int32_t ReadNum(const std::string &ASection, const std::string &AKey, int32_t ADefault);
  uint32_t ReadNum(const std::string &ASection, const std::string &AKey, uint32_t ADefault);
  int64_t ReadNum(const std::string &ASection, const std::string &AKey, int64_t ADefault);
  uint64_t ReadNum(const std::string &ASection, const std::string &AKey, uint64_t ADefault);
  double ReadNum(const std::string &ASection, const std::string &AKey, double ADefault);
  long double ReadNum(const std::string &ASection, const std::string &AKey, long double ADefault);
  void WriteNum(const std::string &ASection, const std::string &AKey, int32_t AValue);
  void WriteNum(const std::string &ASection, const std::string &AKey, uint32_t AValue);
  void WriteNum(const std::string &ASection, const std::string &AKey, int64_t AValue);
  void WriteNum(const std::string &ASection, const std::string &AKey, uint64_t AValue);
  // Up to 15 significant digits, "E" exponent for large and small values.
  void WriteNum(const std::string &ASection, const std::string &AKey, double AValue);
  void WriteNum(const std::string &ASection, const std::string &AKey, long double AValue);

  // "0" or "1"; any non-zero number reads as true, a word as false.
  bool ReadBool(const std::string &ASection, const std::string &AKey, bool ADefault);
  void WriteBool(const std::string &ASection, const std::string &AKey, bool AValue);

  // "YYYY-MM-DD", "HH:MM:SS[.mmm]" and the two joined by a blank; 0 is
  // written as an empty value and an unparsable text reads as 0.
  TDateTime ReadDate(const std::string &ASection, const std::string &AKey, TDateTime ADefault);
  void WriteDate(const std::string &ASection, const std::string &AKey, TDateTime AValue);
  TDateTime ReadTime(const std::string &ASection, const std::string &AKey, TDateTime ADefault);
  void WriteTime(const std::string &ASection, const std::string &AKey, TDateTime AValue);
  // An absent key gives 0, a present empty one the default.
  TDateTime ReadDateTime(const std::string &ASection, const std::string &AKey, TDateTime ADefault);
  void WriteDateTime(const std::string &ASection, const std::string &AKey, TDateTime AValue);

  // --- Sections and keys ------------------------------------------------
  // Names compare exactly and case-sensitively; the first match counts.
  bool SectionExists(const std::string &ASection);
  bool ValueExists(const std::string &ASection, const std::string &AKey);
  int GetSectionIndex(const std::string &ASection);
  int SectionCount();
  const std::vector<TIniSection> &Sections();
  // Appends an empty section, even when one of that name exists.
  void AddSection(const std::string &ASection);
  // The removals mark the store changed when they removed something.
  void EmptySection(const std::string &ASection);
  void DeleteSection(const std::string &ASection);
  void DeleteValue(const std::string &ASection, const std::string &AKey);

  // --- File -------------------------------------------------------------
  // Takes AFileName as the file (without a re-read) unless it is empty and
  // appends what the file holds to the sections held. A missing file counts
  // as loaded and empty; an unreadable one leaves the store unloaded and
  // returns false.
  bool LoadFromFile(const std::string &AFileName);
  // Appends the sections of a file's bytes: after a UTF-8 byte-order mark
  // UTF-8 (a stray invalid byte read as Latin-1), else UTF-8 when the whole
  // text is valid UTF-8, else Latin-1. Counts as loaded; what it adds counts
  // as changed, since the file does not hold it.
  void LoadFromText(std::string_view AText);
  // The text as it is written: UTF-8 without a byte-order mark, LF line
  // ends. Names and values the format cannot hold as they are come out
  // escaped (see the .cpp).
  std::string AsString();
  // Under a lock beside the file: when another program saved since this
  // store read the file, takes over what it saved and keeps on top only the
  // keys this store set, changed or removed; then writes the file when its
  // content differs. A symbolic link is followed and its target replaced,
  // keeping the target's mode and owner. True on success (also when nothing
  // had to be written).
  bool Save();
  bool InMemory() const { return FInMemory; }
  bool FileSaved() const { return FFileSaved; }

  // --- RW operations: save the variable, or load it with its current value
  // as the default (so an absent key leaves it as it is) -------------------
  void RWString(const std::string &ASection, const std::string &AKey, std::string &AValue,
                bool ASave);
  void RWFileName(const std::string &ASection, const std::string &AKey, std::string &AValue,
                  bool ASave);
  // Control characters and the backslash escaped, so the value stays on one line.
  void RWMultilineString(const std::string &ASection, const std::string &AKey, std::string &AValue,
                         bool ASave);
  void RWBool(const std::string &ASection, const std::string &AKey, bool &AValue, bool ASave);

  // Up to 32 bits as Integer text, except 32-bit unsigned as the Int64 text
  // of the value; 64 bits as Int64 or unsigned decimal text.
  template <std::integral TInt>
  requires(!std::same_as<TInt, bool>) void RWNum(const std::string &ASection,
                                                 const std::string &AKey, TInt &AValue, bool ASave);
  void RWNum(const std::string &ASection, const std::string &AKey, float &AValue, bool ASave);
  void RWNum(const std::string &ASection, const std::string &AKey, double &AValue, bool ASave);
  void RWNum(const std::string &ASection, const std::string &AKey, long double &AValue, bool ASave);

  // The key is ATypeName less a leading "T", the value the member's
  // identifier (ANames in ordinal order). Read: a known identifier, else a
  // text beginning with a digit as a number, else the variable stays.
  void RWEnum(const std::string &ASection, std::string_view ATypeName,
              std::initializer_list<std::string_view> ANames, int &AValue, bool ASave);
  template <class TEnum>
  requires std::is_enum_v<TEnum>
  void RWEnum(const std::string &ASection, std::string_view ATypeName,
              std::initializer_list<std::string_view> ANames, TEnum &AValue, bool ASave) {
    int Value = static_cast<int>(AValue);
    RWEnum(ASection, ATypeName, ANames, Value, ASave);
    AValue = static_cast<TEnum>(Value);
  }

  // Decimal integers joined by ";".
  void RWPoint(const std::string &ASection, const std::string &AKey, TPoint &AValue, bool ASave);
  void RWRect(const std::string &ASection, const std::string &AKey, TRect &AValue, bool ASave);

  void RWDate(const std::string &ASection, const std::string &AKey, TDateTime &AValue, bool ASave);
  void RWTime(const std::string &ASection, const std::string &AKey, TDateTime &AValue, bool ASave);
  void RWDateTime(const std::string &ASection, const std::string &AKey, TDateTime &AValue,
                  bool ASave);

  // Saves the counter, or adds the stored count to it (nothing when absent).
  void ReadAndIncrementOrWrite(const std::string &ASection, const std::string &AKey,
                               uint64_t &AValue, bool ASave);

  // Write ASaveVal and return it, or return the read with ADefVal as default.
  std::string RWStringF(const std::string &ASection, const std::string &AKey,
                        const std::string &ASaveVal, const std::string &ADefVal, bool ASave);
  int32_t RWSGF(const std::string &ASection, const std::string &AKey, int32_t ASaveVal,
                int32_t ADefVal, bool ASave);
  bool RWBGF(const std::string &ASection, const std::string &AKey, bool ASaveVal, bool ADefVal,
             bool ASave);
  double RWFGF(const std::string &ASection, const std::string &AKey, double ASaveVal,
               double ADefVal, bool ASave);
  long double RWFAF(const std::string &ASection, const std::string &AKey, long double ASaveVal,
                    long double ADefVal, bool ASave);

  // --- Registered RW routines -------------------------------------------
  // Calls the routine at once to load; returns an id for UnregisterRW (0 for
  // an empty routine, which is ignored).
  int RegisterRW(TRWOptions AOptions);
  // Calls the routine to save and forgets it.
  void UnregisterRW(int AId);
  // Load: forget all sections and let every routine re-read (which loads
  // the file anew). Save: let every routine save, then write the file.
  void RWAll(bool ASave) override;

protected:
  // Called by Save after the temporary file is complete and synced, before
  // it replaces the settings file.
  virtual void BeforeReplace(const std::string &ATempFileName) { (void)ATempFileName; }

private:
  using TSections = std::vector<TIniSection>;
  struct TRegistration {
    int Id;
    TRWOptions Options;
  };

  void EnsureLoaded();
  TIniSection *FindSection(const std::string &ASection);
  // The stored value, or null when absent (after loading).
  const std::string *Find(const std::string &ASection, const std::string &AKey);
  // Takes over the sections of the file's bytes AContent, with this store's
  // changes on top; false when this store changed nothing.
  bool MergeInto(std::optional<std::string> AContent);
  void MarkInSync(std::optional<std::string> AContent);
  bool WriteFile(const std::string &ATarget, const std::string &AText);

  bool FInMemory = false;
  bool FFileSaved = true;
  TSections FSections;
  // The sections as the file held them when this store last read or wrote
  // it, and the file's bytes then (none: there was no file). What this store
  // changed is the difference between these sections and FSections.
  TSections FFileSections;
  std::optional<std::string> FFileContent;
  std::vector<TRegistration> FRWList;
  int FLastId = 0;
};

template <std::integral TInt>
requires(!std::same_as<TInt, bool>) void TDIniFile::RWNum(const std::string &ASection,
                                                          const std::string &AKey, TInt &AValue,
                                                          bool ASave) {
  // Pick the stored form by width and signedness; reads keep the low bits.
  using TStored = std::conditional_t<
      sizeof(TInt) < 4 || (sizeof(TInt) == 4 && std::is_signed_v<TInt>), int32_t,
      std::conditional_t<sizeof(TInt) == 4, uint32_t,
                         std::conditional_t<std::is_signed_v<TInt>, int64_t, uint64_t>>>;
  if (ASave)
    WriteNum(ASection, AKey, static_cast<TStored>(AValue));
  else
    AValue = static_cast<TInt>(ReadNum(ASection, AKey, static_cast<TStored>(AValue)));
}

} // namespace rw
