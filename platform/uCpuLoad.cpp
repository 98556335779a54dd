#include "platform/uCpuLoad.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

namespace rw {

std::optional<uint64_t> ParseProcessCpuTime(const std::string &AStatText, long ATicksPerSecond) {
  // The command name in parentheses may hold spaces and parentheses itself;
  // the fields after its last ")" start with the state (field 3).
  const size_t Close = AStatText.rfind(')');
  if (Close == std::string::npos || ATicksPerSecond <= 0)
    return std::nullopt;
  std::istringstream Stream(AStatText.substr(Close + 1));
  std::string Field;
  uint64_t UserTicks = 0, SystemTicks = 0;
  for (int Number = 3; Number <= 15; ++Number) {
    if (!(Stream >> Field))
      return std::nullopt;
    if (Number == 14 || Number == 15) {
      char *End = nullptr;
      const uint64_t Value = std::strtoull(Field.c_str(), &End, 10);
      if (End == Field.c_str() || *End != '\0')
        return std::nullopt;
      (Number == 14 ? UserTicks : SystemTicks) = Value;
    }
  }
  return (UserTicks + SystemTicks) * (1000000000ull / uint64_t(ATicksPerSecond));
}

std::optional<uint64_t> ProcessCpuTime(int APid) {
  if (APid <= 0)
    return std::nullopt;
  const std::string Path = "/proc/" + std::to_string(APid) + "/stat";
  int Handle = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Handle < 0)
    return std::nullopt;
  char Buffer[1024];
  ssize_t Count = ::read(Handle, Buffer, sizeof(Buffer) - 1);
  ::close(Handle);
  if (Count <= 0)
    return std::nullopt;
  return ParseProcessCpuTime(std::string(Buffer, size_t(Count)), ::sysconf(_SC_CLK_TCK));
}

} // namespace rw
