// SPDX-License-Identifier: GPL-3.0-or-later
// The processes a test's engines left: found by their command lines or
// their environment.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rw::test {

// Calls AVisit with the id and the /proc folder of every running process.
template <class TVisit> void ForEachProcess(TVisit AVisit) {
  std::error_code Error;
  for (const std::filesystem::directory_entry &Entry :
       std::filesystem::directory_iterator("/proc", Error)) {
    const std::string Name = Entry.path().filename().string();
    if (Name.find_first_not_of("0123456789") == std::string::npos)
      AVisit(std::stoi(Name), Entry.path());
  }
}

// The running processes whose program path lies below AFolder, by their
// command lines: the engines a scan of AFolder has started and not yet
// closed, and whatever they started themselves.
inline std::vector<int> ProcessesBelow(const std::string &AFolder) {
  std::vector<int> Result;
  ForEachProcess([&](int APid, const std::filesystem::path &AFolderOfProcess) {
    std::ifstream CommandLine(AFolderOfProcess / "cmdline");
    std::string Program;
    std::getline(CommandLine, Program, '\0');
    if (Program.starts_with(AFolder))
      Result.push_back(APid);
  });
  return Result;
}

// The running processes whose environment holds AVariable=AValue: what a
// Wine prefix still runs, for one.
inline std::vector<int> ProcessesWith(const std::string &AVariable, const std::string &AValue) {
  std::vector<int> Result;
  ForEachProcess([&](int APid, const std::filesystem::path &AFolderOfProcess) {
    std::ifstream Environment(AFolderOfProcess / "environ", std::ios::binary);
    std::string Variable;
    while (std::getline(Environment, Variable, '\0'))
      if (Variable == AVariable + "=" + AValue)
        Result.push_back(APid);
  });
  return Result;
}

} // namespace rw::test
