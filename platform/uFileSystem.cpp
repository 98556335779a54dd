#include "platform/uFileSystem.h"

#include "platform/uAscii.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rw {

int FileAttributes(std::string_view AName, const struct stat &AStat) {
  int Result = 0;
  if (S_ISDIR(AStat.st_mode))
    Result |= faDirectory;
  else if (S_ISREG(AStat.st_mode))
    Result |= faArchive;
  else
    Result |= faSysFile;
  if (!AName.empty() && AName[0] == '.' && AName != "." && AName != "..")
    Result |= faHidden;
  if ((AStat.st_mode & S_IWUSR) == 0)
    Result |= faReadOnly;
  return Result;
}

bool HasExeExtension(std::string_view AName) {
  return EndsWithTextAscii(AName, ".exe");
}

static bool StartsWithExecutableMagic(int ADirFd, const char *AName) {
  int Fd = openat(ADirFd, AName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (Fd < 0)
    return false;
  unsigned char Head[4] = {0, 0, 0, 0};
  ssize_t Count = pread(Fd, Head, sizeof(Head), 0);
  close(Fd);
  if (Count >= 2 && Head[0] == '#' && Head[1] == '!')
    return true;
  return Count == 4 && Head[0] == 0x7F && Head[1] == 'E' && Head[2] == 'L' && Head[3] == 'F';
}

bool IsEngineExecutable(int ADirFd, const char *AName, const struct stat &AStat) {
  if (!S_ISREG(AStat.st_mode))
    return false;
  if (HasExeExtension(AName))
    return true;
  if ((AStat.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
    return false;
  return StartsWithExecutableMagic(ADirFd, AName);
}

bool IsEngineExecutable(const std::string &APath) {
  struct stat St;
  if (stat(APath.c_str(), &St) != 0)
    return false;
  return IsEngineExecutable(AT_FDCWD, APath.c_str(), St);
}

} // namespace rw
