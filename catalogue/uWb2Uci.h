// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration file "Wb2Uci.eng" that an XBoard-to-UCI adapter keeps
// beside an engine; the probe takes the engine's author from it.
#pragma once

#include <string>

namespace rw {

class TWb2Uci {
public:
  const std::string &FileName() const { return FFileName; }
  void SetFileName(const std::string &AValue) { FFileName = AValue; }
  const std::string &Author() const { return FAuthor; }
  const std::string &Name() const { return FName; }

  // Fills Name and Author from section "ENGINE" when the file exists; a
  // missing file, section or key leaves them empty.
  void Read();

private:
  std::string FFileName;
  std::string FAuthor;
  std::string FName;
};

} // namespace rw
