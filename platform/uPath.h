// SPDX-License-Identifier: GPL-3.0-or-later
// Paths, in one place: making them absolute, the trailing separator, the
// folder and the name of a file, and what a typed path means. All of it is
// text work on "/"-separated paths; only AbsolutePath and the two start-up
// folders look at the process.
#pragma once

#include <string>
#include <string_view>

namespace rw {

// APath against the folder the program started in, normalised; an absolute
// path is only normalised. An empty path gives the start folder.
std::string AbsolutePath(const std::string &APath);
// APath with a trailing "/" (an empty path stays empty).
std::string WithTrailingSeparator(std::string APath);
// APath without trailing "/" ("/" itself stays).
std::string WithoutTrailingSeparator(std::string APath);
// The folder that holds APath, with its trailing "/"; empty for a bare name.
std::string FolderOf(std::string_view APath);
// The last part of APath.
std::string FileNameOf(std::string_view APath);
// The last part of APath without its last extension.
std::string NameWithoutExtension(std::string_view APath);

// Replaces every %NAME% whose NAME is an environment variable (letter case
// ignored) by its value; other %...% stay.
std::string ExpandEnvironmentNames(const std::string &AText);
// Resolves "." and ".." and repeated separators without touching the disk.
std::string NormalizePath(const std::string &APath);
// A full path for a typed text: environment names expanded, a text starting
// with "/" only normalised, any other appended to ABaseFolder; an empty text
// gives ABaseFolder.
std::string ResolvePath(const std::string &AText, const std::string &ABaseFolder);
// The working folder when the program started.
const std::string &StartFolder();
// The folder that holds the program's executable.
const std::string &ExecutableFolder();

} // namespace rw
