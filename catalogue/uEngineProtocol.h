// SPDX-License-Identifier: GPL-3.0-or-later
// The protocols an engine speaks, and how they are written out.
#pragma once

#include <string>
#include <vector>

namespace rw {

enum class TEngineProtocol { epXBoard, epUCI };

// A set of protocols; XBoard is listed before UCI wherever it is shown.
class TSetOfEngineProtocol {
public:
  bool Contains(TEngineProtocol AValue) const { return (FBits & Bit(AValue)) != 0; }
  void Include(TEngineProtocol AValue) { FBits |= Bit(AValue); }
  void Clear() { FBits = 0; }
  bool Empty() const { return FBits == 0; }
  bool operator==(const TSetOfEngineProtocol &) const = default;

private:
  static unsigned Bit(TEngineProtocol AValue) { return 1u << unsigned(AValue); }
  unsigned FBits = 0;
};

// "XBoard" and "UCI", those in the set, in that order.
std::vector<std::string> ProtocolNames(TSetOfEngineProtocol AProtocols);
// The names joined by ";" ("XBoard;UCI").
std::string ProtocolsText(TSetOfEngineProtocol AProtocols);

} // namespace rw
