// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uEngineProtocol.h"

namespace rw {

// Lists a set's protocol names by fixed tests, so the order of Include calls doesn't matter;
// ProtocolsText joins that same list.
std::vector<std::string> ProtocolNames(TSetOfEngineProtocol AProtocols) {
  std::vector<std::string> Result;
  if (AProtocols.Contains(TEngineProtocol::epXBoard))
    Result.push_back("XBoard");
  if (AProtocols.Contains(TEngineProtocol::epUCI))
    Result.push_back("UCI");
  return Result;
}

std::string ProtocolsText(TSetOfEngineProtocol AProtocols) {
  std::string Result;
  // Result is empty only before the first name, so no ";" leads.
  for (const std::string &Name : ProtocolNames(AProtocols))
    Result += (Result.empty() ? "" : ";") + Name;
  return Result;
}

} // namespace rw
