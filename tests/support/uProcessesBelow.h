// The processes a test's engines left: found by their command lines.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rw::test {

// The running processes whose program path lies below AFolder, by their
// command lines: the engines a scan of AFolder has started and not yet
// closed, and whatever they started themselves.
inline std::vector<int> ProcessesBelow(const std::string &AFolder) {
  namespace fs = std::filesystem;
  std::vector<int> Result;
  std::error_code Error;
  for (const fs::directory_entry &Entry : fs::directory_iterator("/proc", Error)) {
    const std::string Name = Entry.path().filename().string();
    if (Name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream CommandLine(Entry.path() / "cmdline");
    std::string Program;
    std::getline(CommandLine, Program, '\0');
    if (Program.starts_with(AFolder))
      Result.push_back(std::stoi(Name));
  }
  return Result;
}

} // namespace rw::test
