// SPDX-License-Identifier: GPL-3.0-or-later
// Windows engines run through Wine: which Wine this machine has, what a
// Windows program needs of it, and the program's own Wine prefix with the
// one Wine server that the engines of a pass share, so that each of them
// starts in a tenth of a second instead of a second or more.
#pragma once

#include "platform/uPeImage.h"
#include "services/uSandbox.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rw {

// The parts of an installed Wine; "" for what is missing.
struct TWineInstall {
  std::string Loader64; // runs 64-bit programs (wine64)
  std::string Loader32; // runs 32-bit programs (the 32-bit wine)
  std::string Server;   // the wineserver that goes with them
};

// Looks for Wine in the folders that APathVariable lists (as PATH does),
// then in AMoreFolders.
TWineInstall FindWine(const std::string &APathVariable,
                      const std::vector<std::string> &AMoreFolders);
// The Wine of this machine: on PATH, else in Debian's /usr/lib/wine/.
// Looked for once per process.
const TWineInstall &InstalledWine();

// What it takes to run a file as a Windows program.
struct TWindowsProgram {
  // The file has the headers of a Windows executable.
  bool Windows = false;
  // "Windows x64", "Windows x86", ...; "" when it is no program.
  std::string Kind;
  // The Wine loader that runs it; "" when none here can.
  std::string Loader;
  // Why it cannot run, as a Status: what to install, or that it is built
  // for another processor; "" when it can.
  std::string Missing;
};
TWindowsProgram WindowsProgram(const std::optional<TPeImage> &AImage, const TWineInstall &AWine);
// For the file at APath with this machine's Wine.
TWindowsProgram WindowsProgram(const std::string &APath);

// The Wine prefix of the first Rookwell program that runs Windows engines;
// a program started beside it gets another.
std::string MainWinePrefix();

// The program's Wine prefix and its server while Windows engines run. One
// session serves every engine of this process: whoever needs it holds it,
// and the last holder to let go ends the server and every Wine program of
// the prefix. Several Rookwell programs at once each get a prefix of their
// own, so that none ends the other's server.
class TWineSession {
public:
  // The running session, or a new one: its prefix prepared (made on first
  // use, which takes seconds) and its server started. A session that could
  // not be prepared says why in Problem and is not kept. ACancel set stops
  // the preparation.
  static std::shared_ptr<TWineSession> Acquire(const std::atomic<bool> *ACancel = nullptr);
  // Whether a session runs now, held by someone.
  static bool Running();

  ~TWineSession();
  TWineSession(const TWineSession &) = delete;
  TWineSession &operator=(const TWineSession &) = delete;

  // "" when Windows engines can start; else why not, as a Status.
  const std::string &Problem() const { return FProblem; }
  // The changes to the environment that every Wine program of the session
  // gets.
  const std::vector<std::string> &Environment() const { return FEnvironment; }
  // What the sandbox has to let through for AProgram: the prefix
  // (read-only), the server's socket and a private temporary folder.
  TSandboxNeeds SandboxNeeds(const std::string &AProgram) const;
  const std::string &Prefix() const { return FPrefix; }
  // The folder of the server's socket.
  const std::string &ServerFolder() const { return FServerFolder; }
  // Prepared, and Wine still runs.
  bool Ready() const;

  // The Status of a Windows program that could not start because the
  // session was not ready; "" when it was.
  static std::string LastProblem();

private:
  class TKeeper;
  TWineSession();
  void Prepare(const std::atomic<bool> *ACancel);

  std::string FPrefix;
  std::vector<std::string> FEnvironment;
  std::string FServerFolder;
  std::vector<std::string> FTempFolders;
  std::unique_ptr<TKeeper> FKeeper;
  std::string FProblem;
};

} // namespace rw
