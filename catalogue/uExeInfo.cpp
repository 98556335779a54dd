#include "catalogue/uExeInfo.h"

#include "platform/uPath.h"
#include "platform/uPeImage.h"
#include "platform/uPeVersionInfo.h"
#include "services/uExceptions.h"

#include <array>

namespace rw {

namespace {

std::string ReplaceAll(std::string AText, const std::string &AFrom, const std::string &ATo) {
  size_t Pos = 0;
  while ((Pos = AText.find(AFrom, Pos)) != std::string::npos) {
    AText.replace(Pos, AFrom.size(), ATo);
    Pos += ATo.size();
  }
  return AText;
}

// The product version and name, or the fixed file version, of a PE file.
void ReadVersionInfo(const TFileName &AFileName, TExeInfo &AInfo) {
  TPeVersionInfo Info;
  if (!Info.LoadFromFile(AFileName))
    return;
  AInfo.Version = ReplaceAll(Info.QueryValue("ProductVersion"), ", ", ".");
  if (AInfo.Version.empty()) {
    std::array<uint16_t, 4> V = {0, 0, 0, 0};
    if (Info.HasFixedFileInfo())
      V = Info.FileVersion();
    if (V[0] == 0 && V[1] == 0 && V[2] == 0 && V[3] == 0)
      AInfo.Version = "N/A";
    else
      AInfo.Version = std::to_string(V[0]) + "." + std::to_string(V[1]) + "." +
                      std::to_string(V[2]) + "." + std::to_string(V[3]);
  }
  AInfo.Name = Info.QueryValue("ProductName");
}

} // namespace

TExeInfo ExeInfoOf(const TFileName &AFileName, std::optional<TEngineData> AData,
                   bool AMaybeWindows) {
  TExeInfo Result;
  // A Windows program need not carry ".exe": its headers tell, and only a
  // file that has them is worth the version reader's walk.
  if (const std::optional<TPeImage> Image = AMaybeWindows ? ReadPeImage(AFileName) : std::nullopt) {
    Result.Kind = WindowsKind(*Image);
    ReadVersionInfo(AFileName, Result);
  }
  const TEngineData Data = AData ? *AData : EngineDataOf(FolderOf(AFileName));
  Result.DataSize = Data.Size;
  Result.DataModifiedNs = Data.NewestModifiedNs;
  return Result;
}

TEngineData EngineDataOf(const std::string &AFolder) {
  if (AFolder.empty())
    throw Exception("Invalid engine folder");
  return TFolderData::Walk(AFolder);
}

} // namespace rw
