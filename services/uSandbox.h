// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox engines run in: bubblewrap (bwrap) with the whole file system
// read-only, the engine's folder read-only too, a private home and /tmp that
// vanish with the attempt (what the engine reaches in the real ones shown
// read-only over them, its secrets never: uSandboxShares), no network, no
// display, no session bus, no new privileges and a process namespace of its
// own, so that whatever the engine starts ends with it.
#pragma once

#include "services/uDIniFile.h"
#include "services/uEngineBounds.h"

#include <string>
#include <vector>

namespace rw {

struct TSandboxSettings {
  bool Enabled = true;
  // For the rare engine that must write beside itself (learning files, logs).
  bool WritableEngineFolder = false;
  // What one engine may take of the machine; they hold outside the sandbox
  // too, except the private folders' size.
  TEngineBounds Bounds;
  // Folders of the home, /tmp and the like that engines are shown
  // read-only, besides what they are seen to reach.
  std::vector<std::string> Shares;
};

// The settings every engine start of this process follows; the fronts set
// them once at their start.
void SetSandboxSettings(const TSandboxSettings &AValue);
TSandboxSettings SandboxSettings();
// Loads (ASave false) or stores the settings in section "Sandbox" of AIniFile.
// "Share" lists the shared folders, separated by ":" as PATH does.
// The bounds are "MaxProcesses", "MaxMemoryMB" (-1: the default that follows
// the machine's memory) and "TmpfsSizeMB"; 0 turns one off.
void RWSandboxSettings(TDIniFile &AIniFile, TSandboxSettings &ASettings, bool ASave);

// The bubblewrap program when engines are to be sandboxed and it works
// here (found on PATH and tried once); "" when they run without.
std::string SandboxProgram();
// Why engines run without a sandbox, in one sentence; "" when they do not.
std::string SandboxNotice();
// True when engines are to be sandboxed but bubblewrap is missing or cannot
// make a sandbox here; a front then asks before it starts any engine.
bool SandboxMissing();
// Why bubblewrap cannot be used ("bubblewrap (bwrap) is not installed");
// "" when it can.
std::string SandboxUnavailable();
// How to get a sandbox, without a full stop: "Install it (apt install
// bubblewrap)" when bubblewrap is missing; "" when it is there but refused
// (the reason then says why).
std::string SandboxRemedy();
// Looks for bubblewrap at AProgram instead of on PATH ("" goes back to
// PATH) and forgets what the last look found.
void SetSandboxLookup(const std::string &AProgram);

// The home folders an engine may look for, made private and writable in the
// sandbox: $HOME and the password database's home of this user, once each
// ("/", relative ones and ones that do not exist left out: a service
// account's /nonexistent stays as missing inside as it is outside).
std::vector<std::string> PrivateHomes();

// What a program needs of the sandbox beyond its own folder.
struct TSandboxNeeds {
  // Bound read-only at their own places, over the private folders.
  std::vector<std::string> ReadOnlyFolders;
  // Empty and writable, gone with the attempt.
  std::vector<std::string> PrivateFolders;
  // "NAME=VALUE", set inside.
  std::vector<std::string> Environment;
  // The program talks to a server outside by process ids, as Wine's
  // programs do: it keeps ours instead of a process namespace of its own.
  bool SharesProcessIds = false;
};

// The command line that runs AProgram with AArguments (the first one is
// the program's name) in AFolder inside the sandbox, with its information
// (the engine's process id) written to descriptor AInfoFd.
std::vector<std::string> SandboxedCommand(const std::string &ASandbox, const std::string &AProgram,
                                          const std::vector<std::string> &AArguments,
                                          const std::string &AFolder, int AInfoFd,
                                          const TSandboxNeeds &ANeeds = {});

// The error number of a start that failed inside the sandbox, out of what
// bubblewrap wrote to standard error ("bwrap: execvp PATH: MESSAGE"); 0
// when it says no such thing.
int SandboxStartError(const std::string &AErrorText);
// The process id bubblewrap reports for the engine, out of its information
// text; 0 when there is none.
int SandboxChildPid(const std::string &AInfoText);

} // namespace rw
