// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/grid/uRowOrder.h"
#include "platform/uAscii.h"

#include "services/uLog.h"
#include "services/uNaturalCompare.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <exception>
#include <numeric>
#include <string_view>

namespace rw {

namespace {

// Ordering keys of a sort pass. Integers of any width and signedness are
// compared by value: negative ones first, then the rest by their unsigned
// value; a value of another type counts as larger than every integer.
struct TIntegerKey {
  int Class;
  uint64_t Value;
  auto operator<=>(const TIntegerKey &) const = default;
};

TIntegerKey IntegerKey(const TCellValue &AValue) {
  if (AValue.IsInteger() || AValue.Type() == TCellType::ctBoolean) {
    if (AValue.IsSigned()) {
      int64_t Value = AValue.AsInt64();
      return {Value < 0 ? 0 : 1, static_cast<uint64_t>(Value)};
    }
    return {1, AValue.AsUInt64()};
  }
  return {2, 0};
}

// A value whose type differs from the column's first (and a NaN, which has
// no place in an order) counts as larger than every float.
struct TFloatKey {
  int Class;
  double Value;
  bool operator<(const TFloatKey &AOther) const {
    return Class != AOther.Class ? Class < AOther.Class : Value < AOther.Value;
  }
};

TFloatKey FloatKey(const TCellValue &AValue, TCellType AFirstType) {
  double Value = AValue.AsDouble();
  if (AValue.Type() != AFirstType || std::isnan(Value))
    return {1, 0};
  return {0, Value};
}

enum class TPassKind { pkNone, pkInteger, pkFloat, pkText };

TPassKind PassKind(const TCellValue &AValue) {
  if (AValue.IsInteger() || AValue.Type() == TCellType::ctBoolean)
    return TPassKind::pkInteger;
  switch (AValue.Type()) {
  case TCellType::ctDouble:
  case TCellType::ctDateTime:
    return TPassKind::pkFloat;
  case TCellType::ctString:
    return TPassKind::pkText;
  default:
    return TPassKind::pkNone;
  }
}

// A key beside the position it came from. The sort moves these small records
// instead of positions that point elsewhere: a comparison then touches only
// the two records, not memory all over the heap.
template <class TKey> struct TKeyed {
  TKey Key;
  int Index;
};

// The positions 0..N-1 in the stable ascending order of their keys.
template <class TKey> std::vector<int> StableOrder(std::vector<TKeyed<TKey>> &AItems) {
  std::stable_sort(AItems.begin(), AItems.end(),
                   [](const TKeyed<TKey> &A, const TKeyed<TKey> &B) { return A.Key < B.Key; });
  std::vector<int> Order(AItems.size());
  for (size_t I = 0; I < AItems.size(); ++I)
    Order[I] = AItems[I].Index;
  return Order;
}

// Sort keys whose plain byte order is the natural order (NaturalCompare) of
// ASCII texts, so that a sort compares them as bytes instead of walking both
// texts: letters folded to small ones, and each digit run as "0" (any digit
// orders the same against a non-digit), its length without leading zeros,
// and its digits. A length below 255 takes one byte, a longer one 255 and
// four bytes, so the lengths keep their order. All keys share one buffer; the
// first 16 bytes of each also travel with the record the sort moves, which
// settles most comparisons without reading the buffer.
class TNaturalKeys {
public:
  explicit TNaturalKeys(size_t ACount) {
    FItems.reserve(ACount);
    FStarts.reserve(ACount);
  }

  // Takes the texts in order of their positions.
  void Add(std::string AText) {
    TItem Item;
    Item.Index = static_cast<int>(FItems.size());
    const size_t Start = FBuffer.size();
    FStarts.push_back(Start);
    if (AppendKey(AText)) {
      const size_t Length = FBuffer.size() - Start;
      unsigned char Head[HeadSize] = {};
      std::memcpy(Head, FBuffer.data() + Start, std::min(Length, HeadSize));
      Item.Head0 = BigEndian(Head);
      Item.Head1 = BigEndian(Head + 8);
      Item.Length = static_cast<uint32_t>(std::min<size_t>(Length, UINT32_MAX - 1));
    } else {
      FBuffer.resize(Start);
      Item.Length = NotAscii;
      FAnyNotAscii = true;
    }
    FItems.push_back(Item);
    FTexts.push_back(std::move(AText));
  }

  std::vector<int> Order() {
    if (FAnyNotAscii) {
      std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem &A, const TItem &B) {
        if (A.Length != NotAscii && B.Length != NotAscii)
          return Less(A, B);
        return NaturalCompare(FTexts[A.Index], FTexts[B.Index]) < 0;
      });
    } else {
      std::stable_sort(FItems.begin(), FItems.end(),
                       [this](const TItem &A, const TItem &B) { return Less(A, B); });
    }
    std::vector<int> Result(FItems.size());
    for (size_t I = 0; I < FItems.size(); ++I)
      Result[I] = FItems[I].Index;
    return Result;
  }

private:
  static constexpr size_t HeadSize = 16;
  static constexpr uint32_t NotAscii = UINT32_MAX;

  struct TItem {
    uint64_t Head0 = 0;
    uint64_t Head1 = 0;
    int Index = 0;
    uint32_t Length = 0;
  };

  static uint64_t BigEndian(const unsigned char *ABytes) {
    uint64_t Result = 0;
    for (int I = 0; I < 8; ++I)
      Result = Result << 8 | ABytes[I];
    return Result;
  }

  bool Less(const TItem &A, const TItem &B) const {
    if (A.Head0 != B.Head0)
      return A.Head0 < B.Head0;
    if (A.Head1 != B.Head1)
      return A.Head1 < B.Head1;
    // Equal heads: the keys agree on their first 16 bytes, the zeros that
    // pad a short key included, so a shorter key is a prefix of the other.
    const size_t Common = std::min(A.Length, B.Length);
    if (Common > HeadSize) {
      int Order = std::memcmp(FBuffer.data() + FStarts[A.Index] + HeadSize,
                              FBuffer.data() + FStarts[B.Index] + HeadSize, Common - HeadSize);
      if (Order != 0)
        return Order < 0;
    }
    return A.Length < B.Length;
  }

  // False for a text that is not ASCII.
  bool AppendKey(std::string_view AText) {
    for (size_t I = 0; I < AText.size();) {
      const auto Char = static_cast<unsigned char>(AText[I]);
      if (Char >= 0x80)
        return false;
      if (Char < '0' || Char > '9') {
        FBuffer.push_back(ToLowerAscii(static_cast<char>(Char)));
        ++I;
        continue;
      }
      while (I < AText.size() && AText[I] == '0')
        ++I;
      const size_t Start = I;
      while (I < AText.size() && AText[I] >= '0' && AText[I] <= '9')
        ++I;
      const size_t Length = I - Start;
      FBuffer.push_back('0');
      if (Length < 0xFF) {
        FBuffer.push_back(static_cast<char>(Length));
      } else {
        const auto Long = static_cast<uint32_t>(std::min<size_t>(Length, UINT32_MAX));
        const char Bytes[] = {'\xFF', static_cast<char>(Long >> 24), static_cast<char>(Long >> 16),
                              static_cast<char>(Long >> 8), static_cast<char>(Long)};
        FBuffer.append(Bytes, sizeof Bytes);
      }
      FBuffer.append(AText.substr(Start, Length));
    }
    return true;
  }

  std::string FBuffer;
  std::vector<size_t> FStarts;
  std::vector<TItem> FItems;
  // Kept for the comparisons that involve a text that is not ASCII.
  std::vector<std::string> FTexts;
  bool FAnyNotAscii = false;
};

// The positions 0..ACount-1 of one pass in the stable ascending order of
// their column's keys, asking the source once per row; empty when the first
// row's value leaves the column out. Raises what the source raises.
std::vector<int> PassOrder(std::span<const int> ARows, int AColIndex, IRowSource &ASource) {
  const int Count = static_cast<int>(ARows.size());
  // One question per row; each value goes straight into the pass's compact
  // keys, and the sort compares only those.
  if (!ASource.HasValues()) {
    TNaturalKeys Keys(Count);
    for (int I = 0; I < Count; ++I)
      Keys.Add(ASource.Text(AColIndex, ARows[I]));
    return Keys.Order();
  }
  TCellValue FirstValue = ASource.Value(AColIndex, ARows[0]);
  const TCellType First = FirstValue.Type();
  switch (PassKind(FirstValue)) {
  case TPassKind::pkInteger: {
    std::vector<TKeyed<TIntegerKey>> Items(Count);
    Items[0] = {IntegerKey(FirstValue), 0};
    for (int I = 1; I < Count; ++I)
      Items[I] = {IntegerKey(ASource.Value(AColIndex, ARows[I])), I};
    return StableOrder(Items);
  }
  case TPassKind::pkFloat: {
    std::vector<TKeyed<TFloatKey>> Items(Count);
    Items[0] = {FloatKey(FirstValue, First), 0};
    for (int I = 1; I < Count; ++I)
      Items[I] = {FloatKey(ASource.Value(AColIndex, ARows[I]), First), I};
    return StableOrder(Items);
  }
  case TPassKind::pkText: {
    TNaturalKeys Keys(Count);
    Keys.Add(std::move(FirstValue).AsString());
    for (int I = 1; I < Count; ++I) {
      TCellValue Value = ASource.Value(AColIndex, ARows[I]);
      Keys.Add(Value.Type() == TCellType::ctString ? std::move(Value).AsString()
                                                   : ASource.ValueText(Value));
    }
    return Keys.Order();
  }
  case TPassKind::pkNone:
    break;
  }
  return {};
}

void SortPass(std::span<int> ARows, int AColIndex, bool AReverse, IRowSource &ASource) {
  std::vector<int> Order;
  try {
    Order = PassOrder(ARows, AColIndex, ASource);
  } catch (...) {
    OutputException(std::current_exception());
    return;
  }
  if (Order.empty())
    return;
  const size_t Count = ARows.size();
  std::vector<int> Rows(Count);
  for (size_t I = 0; I < Count; ++I)
    Rows[I] = ARows[Order[I]];
  if (AReverse)
    std::reverse(Rows.begin(), Rows.end());
  std::copy(Rows.begin(), Rows.end(), ARows.begin());
}

} // namespace

int FilterRows(std::span<int> ARowOrder, const std::function<bool(int ARowIndex)> &AAccept) {
  const int Count = static_cast<int>(ARowOrder.size());
  if (!AAccept) {
    std::iota(ARowOrder.begin(), ARowOrder.end(), 0);
    return Count;
  }
  std::vector<int> Hidden;
  int Shown = 0;
  for (int Row = 0; Row < Count; ++Row) {
    if (AAccept(Row))
      ARowOrder[Shown++] = Row;
    else
      Hidden.push_back(Row);
  }
  std::copy(Hidden.begin(), Hidden.end(), ARowOrder.begin() + Shown);
  return Shown;
}

void SortRows(std::span<int> ARows, const std::vector<int> &AIndexes,
              const std::vector<bool> &AOrders, IRowSource &ASource) {
  if (ARows.size() < 2)
    return;
  // Each pass is a stable ascending sort, reversed when its flag says so.
  // A reversal also reverses the ties of the keys sorted before it, so the
  // flag of a key is its own direction corrected by the parity of the
  // reversals still to come (those of the keys ahead of it).
  const size_t Count = AIndexes.size();
  std::vector<bool> Reverse(Count);
  bool Parity = false;
  for (size_t K = 0; K < Count; ++K) {
    Reverse[K] = (K < AOrders.size() && AOrders[K]) != Parity;
    Parity = Parity != Reverse[K];
  }
  for (size_t K = Count; K-- > 0;)
    SortPass(ARows, AIndexes[K], Reverse[K], ASource);
}

} // namespace rw
