// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uSandboxShares.h"

#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "services/uSandbox.h"
#include "services/uText.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace rw {

namespace {

// Below the homes: what no engine reads, whatever the user shares. Keys and
// keyrings, browser profiles, cloud and container credentials, tokens of
// package registries and code hosts, shell and interpreter histories.
constexpr const char *HomeSecrets[] = {".ssh",
                                       ".gnupg",
                                       ".password-store",
                                       ".local/share/keyrings",
                                       ".local/share/kwalletd",
                                       ".pki",
                                       ".mozilla",
                                       ".thunderbird",
                                       ".config/google-chrome",
                                       ".config/chromium",
                                       ".config/BraveSoftware",
                                       ".aws",
                                       ".azure",
                                       ".config/gcloud",
                                       ".kube",
                                       ".docker",
                                       ".netrc",
                                       ".git-credentials",
                                       ".config/gh",
                                       ".config/hub",
                                       ".npmrc",
                                       ".pypirc",
                                       ".cargo/credentials",
                                       ".cargo/credentials.toml",
                                       ".vault-token",
                                       ".config/rclone",
                                       ".bash_history",
                                       ".zsh_history",
                                       ".sh_history",
                                       ".history",
                                       ".local/share/fish",
                                       ".python_history",
                                       ".node_repl_history",
                                       ".psql_history",
                                       ".mysql_history",
                                       ".sqlite_history",
                                       ".lesshst",
                                       ".viminfo"};

// Folders that are never shown, even when asked: the display's, the session
// bus's and agents' sockets live there, and a socket stays usable on a
// read-only mount.
constexpr const char *NeverShared[] = {"/run", "/dev/shm", "/tmp/.X11-unix", "/tmp/.ICE-unix"};

// Folders whose programs belong to the folder above them: an installation.
constexpr const char *ProgramFolderNames[] = {"bin", "sbin", "shims"};

// Wrapper scripts are small; a larger file is a program of its own.
constexpr off_t WrapperSizeLimit = 64 * 1024;
// How much of an engine's folder is looked at for links.
constexpr int LinkDepth = 2;
constexpr int LinkEntries = 1000;

bool IsBelowOrAt(const std::string &APath, const std::string &AFolder) {
  if (AFolder == "/")
    return true;
  return APath == AFolder || (APath.size() > AFolder.size() && APath.starts_with(AFolder) &&
                              APath[AFolder.size()] == '/');
}

bool IsBelowAny(const std::string &APath, const std::vector<std::string> &AFolders) {
  return std::any_of(AFolders.begin(), AFolders.end(),
                     [&APath](const std::string &AFolder) { return IsBelowOrAt(APath, AFolder); });
}

std::string Parent(const std::string &APath) {
  const size_t Slash = APath.rfind('/');
  return Slash == 0 || Slash == std::string::npos ? std::string("/") : APath.substr(0, Slash);
}

bool IsFolder(const std::string &APath) {
  struct stat Stat;
  return stat(APath.c_str(), &Stat) == 0 && S_ISDIR(Stat.st_mode);
}

bool Exists(const std::string &APath) {
  struct stat Stat;
  return lstat(APath.c_str(), &Stat) == 0;
}

// Strictly below one of the hidden roots, neither one of them nor above
// one (a home in /tmp stays private), and not where sockets live.
bool Hidden(const std::string &APath, const std::vector<std::string> &ARoots) {
  for (const char *Never : NeverShared)
    if (IsBelowOrAt(APath, Never))
      return false;
  for (const std::string &Root : ARoots)
    if (IsBelowOrAt(Root, APath))
      return false;
  return IsBelowAny(APath, ARoots);
}

// What to show for APath (a program, a library, a data file or a folder)
// so that it works: its installation when it lies in a program folder
// (~/.pyenv/shims/python3 brings ~/.pyenv), else its folder, else the file
// alone when its folder is a hidden root itself. "" when nothing is hidden.
std::string Reach(const std::string &APath, const std::vector<std::string> &ARoots) {
  if (!Hidden(APath, ARoots))
    return {};
  const std::string Folder = IsFolder(APath) ? APath : Parent(APath);
  const std::string Name = FileNameOf(Folder);
  if (std::find(std::begin(ProgramFolderNames), std::end(ProgramFolderNames), Name) !=
          std::end(ProgramFolderNames) &&
      Hidden(Parent(Folder), ARoots))
    return Parent(Folder);
  return Hidden(Folder, ARoots) ? Folder : APath;
}

// Reach of APath and of the real path behind it, when that differs: a
// venv's python is a link into ~/.pyenv, nvm's "current" one into a version.
void AddReach(std::vector<std::string> &AResult, const std::string &APath,
              const std::vector<std::string> &ARoots) {
  if (std::string Shown = Reach(APath, ARoots); !Shown.empty())
    AResult.push_back(std::move(Shown));
  if (const std::string Target = ResolvedPath(APath); !Target.empty() && Target != APath)
    if (std::string Shown = Reach(Target, ARoots); !Shown.empty())
      AResult.push_back(std::move(Shown));
}

// The user's home for "~/" and $HOME in typed paths and scripts.
std::string HomeFolder() {
  const char *Home = std::getenv("HOME");
  return Home != nullptr && Home[0] == '/' ? std::string(Home) : std::string();
}

// The deepest existing folder or file of APath, which may end in a
// variable or a pattern the shell fills in ("$HOME/lc0/lc0-$VERSION").
std::string ExistingPart(std::string APath) {
  const size_t Open = APath.find_first_of("$*?[`");
  if (Open != std::string::npos)
    APath = Parent(APath.substr(0, Open + 1));
  while (APath.size() > 1 && !Exists(APath))
    APath = Parent(APath);
  return APath;
}

// APath when it is absolute ("/...", "~/...", "$HOME/...", "${HOME}/...").
void AddNamed(std::vector<std::string> &AResult, std::string APath, const std::string &AHome) {
  for (const char *Prefix : {"~/", "$HOME/", "${HOME}/"})
    if (APath.starts_with(Prefix) && !AHome.empty())
      APath = AHome + APath.substr(std::string(Prefix).size() - 1);
  if (APath.size() > 1 && APath[0] == '/')
    AResult.push_back(NormalizePath(APath));
}

// The absolute paths a script's text names: its words, split at blanks and
// the shell's punctuation, and each quoted text whole, for a path with a
// blank ("/home/u/My Engines/toga2").
std::vector<std::string> PathsNamed(const std::string &AText) {
  std::vector<std::string> Result;
  const std::string Home = HomeFolder();
  const std::string Separators = " \t\r\n\"'`;|&<>()=,:";
  size_t At = 0;
  while (At < AText.size()) {
    const size_t Start = AText.find_first_not_of(Separators, At);
    if (Start == std::string::npos)
      break;
    const size_t End = AText.find_first_of(Separators, Start);
    AddNamed(Result, AText.substr(Start, End == std::string::npos ? End : End - Start), Home);
    At = End == std::string::npos ? AText.size() : End;
  }
  for (At = AText.find_first_of("'\""); At != std::string::npos;) {
    const size_t Close = AText.find(AText[At], At + 1);
    if (Close == std::string::npos)
      break;
    const std::string Quoted = AText.substr(At + 1, Close - At - 1);
    if (Quoted.find(' ') != std::string::npos && Quoted.find('\n') == std::string::npos)
      AddNamed(Result,
               Quoted.substr(Quoted.find('=') == std::string::npos ? 0 : Quoted.find('=') + 1),
               Home);
    At = AText.find_first_of("'\"", Close + 1);
  }
  return Result;
}

// The text of AProgram when it is a small script; "" otherwise.
std::string ScriptText(const std::string &AProgram) {
  const int Handle = ::open(AProgram.c_str(), O_RDONLY | O_CLOEXEC);
  if (Handle < 0)
    return {};
  std::string Text;
  struct stat Stat;
  if (fstat(Handle, &Stat) == 0 && S_ISREG(Stat.st_mode) && Stat.st_size <= WrapperSizeLimit) {
    Text.resize(size_t(Stat.st_size));
    const ssize_t Count = ::pread(Handle, Text.data(), Text.size(), 0);
    Text.resize(Count > 0 ? size_t(Count) : 0);
  }
  ::close(Handle);
  return Text.starts_with("#!") ? Text : std::string();
}

// The interpreter of a "#!" line, and for "env" the program it runs.
std::vector<std::string> Interpreters(const std::string &AScript) {
  const std::string Line = AScript.substr(0, AScript.find('\n'));
  std::vector<std::string> Words;
  size_t At = 2;
  while (At < Line.size()) {
    const size_t Start = Line.find_first_not_of(" \t\r", At);
    if (Start == std::string::npos)
      break;
    const size_t End = Line.find_first_of(" \t\r", Start);
    Words.push_back(Line.substr(Start, End == std::string::npos ? End : End - Start));
    At = End == std::string::npos ? Line.size() : End;
  }
  if (Words.empty())
    return {};
  std::vector<std::string> Result = {Words[0]};
  if (FileNameOf(Words[0]) == "env")
    for (size_t I = 1; I < Words.size(); ++I)
      if (Words[I][0] != '-' && Words[I].find('=') == std::string::npos) {
        for (const std::string &Folder : PathFolders())
          if (IsExecutableFile(Folder + "/" + Words[I])) {
            Result.push_back(Folder + "/" + Words[I]);
            break;
          }
        break;
      }
  return Result;
}

// The targets of the links in and below AFolder.
void AddLinkTargets(std::vector<std::string> &AResult, const std::string &AFolder, int ADepth,
                    int &AEntries, const std::vector<std::string> &ARoots) {
  DIR *Folder = opendir(AFolder.c_str());
  if (Folder == nullptr)
    return;
  while (const dirent *Entry = readdir(Folder)) {
    if (Entry->d_name[0] == '.' || --AEntries < 0)
      continue;
    const std::string Path = AFolder + "/" + Entry->d_name;
    unsigned char Type = Entry->d_type;
    if (Type == DT_UNKNOWN) {
      struct stat Stat;
      Type = lstat(Path.c_str(), &Stat) != 0 ? DT_UNKNOWN
             : S_ISLNK(Stat.st_mode)         ? DT_LNK
             : S_ISDIR(Stat.st_mode)         ? DT_DIR
                                             : DT_REG;
    }
    if (Type == DT_LNK) {
      if (const std::string Target = ResolvedPath(Path); !Target.empty())
        if (std::string Shown = Reach(Target, ARoots); !Shown.empty())
          AResult.push_back(std::move(Shown));
    } else if (Type == DT_DIR && ADepth > 0) {
      AddLinkTargets(AResult, Path, ADepth - 1, AEntries, ARoots);
    }
  }
  closedir(Folder);
}

// What the links in and below AFolder reach. Many engines share a folder
// (a flat root of hundreds): it is looked at again only when it changed.
std::vector<std::string> LinkTargets(const std::string &AFolder,
                                     const std::vector<std::string> &ARoots) {
  struct TKnown {
    timespec Modified;
    std::vector<std::string> Roots;
    std::vector<std::string> Targets;
  };
  static std::mutex Lock;
  static std::map<std::string, TKnown> Known;
  struct stat Stat;
  if (stat(AFolder.c_str(), &Stat) != 0)
    return {};
  {
    std::lock_guard Guard(Lock);
    if (const auto Found = Known.find(AFolder);
        Found != Known.end() && Found->second.Roots == ARoots &&
        Found->second.Modified.tv_sec == Stat.st_mtim.tv_sec &&
        Found->second.Modified.tv_nsec == Stat.st_mtim.tv_nsec)
      return Found->second.Targets;
  }
  std::vector<std::string> Result;
  int Entries = LinkEntries;
  AddLinkTargets(Result, AFolder, LinkDepth, Entries, ARoots);
  std::lock_guard Guard(Lock);
  if (Known.size() >= 256)
    Known.clear();
  Known[AFolder] = TKnown{Stat.st_mtim, ARoots, Result};
  return Result;
}

// What PATH and LD_LIBRARY_PATH reach, looked for once per environment.
std::vector<std::string> SearchListShares(const std::vector<std::string> &ARoots) {
  static std::mutex Lock;
  static std::map<std::string, std::vector<std::string>> Known;
  const char *Path = std::getenv("PATH");
  const char *Libraries = std::getenv("LD_LIBRARY_PATH");
  std::string Key = std::string(Path != nullptr ? Path : "") + '\n' +
                    (Libraries != nullptr ? Libraries : "") + '\n';
  for (const std::string &Root : ARoots)
    Key += Root + ':';
  std::lock_guard Guard(Lock);
  if (const auto Found = Known.find(Key); Found != Known.end())
    return Found->second;
  std::vector<std::string> Result;
  std::vector<std::string> Folders = PathFolders();
  for (const std::string &Folder : SearchFolders(Libraries != nullptr ? Libraries : ""))
    Folders.push_back(Folder);
  for (const std::string &Folder : Folders)
    if (!Folder.empty() && Folder[0] == '/' && IsFolder(Folder))
      AddReach(Result, NormalizePath(Folder), ARoots);
  if (Known.size() > 16)
    Known.clear();
  return Known[Key] = Result;
}

// Parents first, each once, nothing below another entry or below AFolder.
std::vector<std::string> Pruned(std::vector<std::string> APaths, const std::string &AFolder,
                                const std::vector<std::string> &ASecrets) {
  std::sort(APaths.begin(), APaths.end());
  APaths.erase(std::unique(APaths.begin(), APaths.end()), APaths.end());
  std::vector<std::string> Result;
  const std::string Folder = WithoutTrailingSeparator(AFolder);
  for (const std::string &Path : APaths) {
    if (!Folder.empty() && IsBelowOrAt(Path, Folder))
      continue;
    if (IsBelowAny(Path, Result) || IsBelowAny(Path, ASecrets))
      continue;
    Result.push_back(Path);
  }
  return Result;
}

} // namespace

std::vector<std::string> HiddenRoots() {
  std::vector<std::string> Result = PrivateHomes();
  for (const char *Folder : {"/tmp", "/run", "/dev/shm"})
    Result.emplace_back(Folder);
  return Result;
}

std::string SharePath(const std::string &AText) {
  std::string Path = AText;
  if (const std::string Home = HomeFolder();
      !Home.empty() && (Path == "~" || Path.starts_with("~/")))
    Path = Home + Path.substr(1);
  return WithoutTrailingSeparator(AbsolutePath(Path));
}

std::vector<std::string> SandboxShares(const std::string &AProgram, const std::string &AFolder,
                                       const std::vector<std::string> &AUserShares) {
  const std::vector<std::string> Roots = HiddenRoots();
  std::vector<std::string> Candidates;
  const std::vector<std::string> Homes = PrivateHomes();
  for (const std::string &Share : AUserShares) {
    const std::string Path = SharePath(Share);
    // A home itself may be shared (its secrets stay hidden); /tmp, /run and
    // /dev/shm hold other programs' sockets, and the rest is visible anyway.
    const bool Home = std::find(Homes.begin(), Homes.end(), Path) != Homes.end();
    if (!Exists(Path) || !(Home || Hidden(Path, Roots)))
      continue;
    Candidates.push_back(Path);
    if (const std::string Target = ResolvedPath(Path); !Target.empty() && Target != Path)
      if (Hidden(Target, Roots))
        Candidates.push_back(Target);
  }
  for (const std::string &Folder : SearchListShares(Roots))
    Candidates.push_back(Folder);
  std::string Program = ResolvedPath(AProgram);
  if (Program.empty())
    Program = AProgram;
  AddReach(Candidates, Program, Roots);
  if (const std::string Script = ScriptText(Program); !Script.empty()) {
    for (const std::string &Interpreter : Interpreters(Script))
      AddReach(Candidates, Interpreter, Roots);
    for (const std::string &Path : PathsNamed(Script))
      if (const std::string Part = ExistingPart(Path); Part.size() > 1)
        AddReach(Candidates, Part, Roots);
  }
  const std::string Folder = WithoutTrailingSeparator(AFolder);
  for (const std::string &Target : LinkTargets(Folder, Roots))
    Candidates.push_back(Target);
  const std::string RealFolder = ResolvedPath(Folder);
  std::vector<std::string> Result = Pruned(std::move(Candidates), Folder, SandboxSecrets());
  if (!RealFolder.empty() && RealFolder != Folder)
    Result.erase(std::remove_if(Result.begin(), Result.end(),
                                [&RealFolder](const std::string &APath) {
                                  return IsBelowOrAt(APath, RealFolder);
                                }),
                 Result.end());
  return Result;
}

std::vector<std::string> SandboxSecrets() {
  // Looked for once per set of homes: every engine start needs them.
  static std::mutex Lock;
  static std::optional<std::string> Key;
  static std::vector<std::string> Known;
  std::string NewKey;
  const std::vector<std::string> Homes = PrivateHomes();
  for (const std::string &Home : Homes)
    NewKey += Home + '\n';
  std::lock_guard Guard(Lock);
  if (Key == NewKey)
    return Known;
  Known.clear();
  for (const std::string &Home : Homes)
    for (const char *Secret : HomeSecrets) {
      const std::string Path = Home + "/" + Secret;
      if (!Exists(Path))
        continue;
      Known.push_back(Path);
      if (const std::string Target = ResolvedPath(Path); !Target.empty() && Target != Path)
        Known.push_back(Target);
    }
  Key = NewKey;
  return Known;
}

std::vector<std::string> SecretsBelow(const std::vector<std::string> &ABound) {
  std::vector<std::string> Result;
  // A link among the secrets is hidden by hiding its target, which the list
  // holds too: a mount over the link would land wherever it points.
  for (const std::string &Secret : SandboxSecrets()) {
    struct stat Stat;
    if (IsBelowAny(Secret, ABound) && lstat(Secret.c_str(), &Stat) == 0 && !S_ISLNK(Stat.st_mode))
      Result.push_back(Secret);
  }
  return Result;
}

std::string SandboxHiddenNote(const std::string &APath, const std::string &AProgram,
                              const std::string &AFolder,
                              const std::vector<std::string> &AUserShares) {
  std::string Path;
  if (APath.empty())
    return {};
  if (APath.find('/') == std::string::npos) {
    for (const std::string &Folder : PathFolders())
      if (IsExecutableFile(Folder + "/" + APath)) {
        Path = Folder + "/" + APath;
        break;
      }
  } else {
    Path = APath[0] == '/' ? NormalizePath(APath)
                           : NormalizePath(WithTrailingSeparator(AFolder) + APath);
  }
  if (Path.empty() || !Exists(Path))
    return {};
  if (IsBelowAny(Path, SandboxSecrets()))
    return "kept private by the sandbox";
  const std::vector<std::string> Roots = HiddenRoots();
  if (!Hidden(Path, Roots))
    return {};
  std::vector<std::string> Shown = SandboxShares(AProgram, AFolder, AUserShares);
  Shown.push_back(WithoutTrailingSeparator(AFolder));
  if (const std::string Program = ResolvedPath(AProgram); !Program.empty())
    Shown.push_back(Parent(Program));
  if (IsBelowAny(Path, Shown))
    return {};
  const std::string Folder = IsFolder(Path) ? Path : Parent(Path);
  return "hidden by the sandbox; share it with --share " +
         ShellWord(Hidden(Folder, Roots) ? Folder : Path);
}

} // namespace rw
