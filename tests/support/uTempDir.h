// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary folder for tests, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace rw::test {

class TTempDir {
public:
  TTempDir() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "rw-test-XXXXXX").string();
    if (mkdtemp(Pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    FPath = Pattern + "/";
  }
  ~TTempDir() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  TTempDir(const TTempDir &) = delete;
  TTempDir &operator=(const TTempDir &) = delete;

  // The folder, with a trailing separator.
  const std::string &Path() const { return FPath; }
  std::string operator/(const std::string &ARelative) const { return FPath + ARelative; }

  // Writes a file (parents created) with the given content and mode.
  std::string Write(const std::string &ARelative, const std::string &AContent,
                    mode_t AMode = 0644) const {
    std::string Full = FPath + ARelative;
    std::filesystem::create_directories(std::filesystem::path(Full).parent_path());
    std::ofstream(Full, std::ios::binary) << AContent;
    chmod(Full.c_str(), AMode);
    return Full;
  }
  std::string WriteSized(const std::string &ARelative, size_t ASize, mode_t AMode = 0644) const {
    return Write(ARelative, std::string(ASize, 'x'), AMode);
  }
  std::string MakeDir(const std::string &ARelative) const {
    std::filesystem::create_directories(FPath + ARelative);
    return FPath + ARelative + "/";
  }

  static bool ReadFile(const std::string &APath, std::string &AContent) {
    std::ifstream In(APath, std::ios::binary);
    if (!In)
      return false;
    AContent.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    return true;
  }

private:
  std::string FPath;
};

// Smallest content that passes as an ELF executable's start.
inline const std::string ElfMagic = std::string("\x7F" "ELF", 4) + std::string(60, '\0');

} // namespace rw::test
