// SPDX-License-Identifier: GPL-3.0-or-later
// What an engine sees of the user's own folders in the sandbox. The home
// folders, /tmp, /run and /dev/shm are private and empty there, yet people
// keep engines, their interpreters and their helpers in exactly those
// places: a wrapper runs a program unpacked in /tmp, a script names a Python
// that pyenv put in the home folder, PATH leads to ~/.nvm's node. So the
// folders an engine reaches from its own file are shown to it read-only at
// their own places, and the user may add more. Secrets (keys, keyrings,
// browser profiles, credentials, shell histories) stay hidden whatever is
// shown.
#pragma once

#include <string>
#include <vector>

namespace rw {

// The folders that are private and empty in the sandbox unless shared:
// the homes (PrivateHomes), /tmp, /run and /dev/shm.
std::vector<std::string> HiddenRoots();

// The folders (or single files) below the hidden roots that the engine at
// AProgram, started in AFolder, reaches and is shown read-only, besides
// AFolder and its program's own folder:
// - AUserShares, the folders the user shares (made absolute, "~/" expanded);
// - the folders of PATH and LD_LIBRARY_PATH, each with the installation it
//   belongs to (~/.pyenv/shims brings ~/.pyenv, ~/.local/bin ~/.local);
// - the interpreter a "#!" line names, with its installation;
// - the targets of links in and below AFolder;
// - the paths a small wrapper script names (a program, a network file).
// Parents come before what lies below them; nothing is listed twice and
// nothing that lies below another entry or below AFolder.
std::vector<std::string> SandboxShares(const std::string &AProgram, const std::string &AFolder,
                                       const std::vector<std::string> &AUserShares);

// The secrets of the user's homes that exist here (folders and files,
// links followed too): what no engine may read, whatever is shared.
std::vector<std::string> SandboxSecrets();

// The secrets that would show through one of ABound (the folders bound into
// the sandbox), to be hidden again over them.
std::vector<std::string> SecretsBelow(const std::vector<std::string> &ABound);

// A path typed by the user for sharing: "~/" expanded, made absolute and
// normalised, without a trailing separator.
std::string SharePath(const std::string &AText);

// What the sandbox did to APath, which a sandboxed engine at AProgram
// (started in AFolder) did not find, for its Status: "hidden by the
// sandbox; share it with --share DIR" when the path is there outside but not
// inside, "kept private by the sandbox" for a secret, "" when the sandbox
// has no part in it. A relative path is taken from AFolder, a bare name is
// looked for on PATH.
std::string SandboxHiddenNote(const std::string &APath, const std::string &AProgram,
                              const std::string &AFolder,
                              const std::vector<std::string> &AUserShares);

} // namespace rw
