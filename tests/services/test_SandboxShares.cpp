// SPDX-License-Identifier: GPL-3.0-or-later
// What an engine is shown of the home folder and /tmp: what it reaches from
// its own file, with the installation it belongs to, and never a secret.
#include "services/uSandboxShares.h"
#include "support/uEnvironment.h"
#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace rw;
using rw::test::TEnvironmentVariable;
using rw::test::TTempDir;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Checks which folders the sandbox shows an engine, using a small home folder built for each test
// with a pyenv, a venv, engines and a secret. HOME and PATH are pointed at it, so the code under
// test resolves "~", "$HOME" and search folders inside it. Most checks go through SharesOf, which
// writes a script as the engine and returns the shares derived from it; others ask for the secrets
// below a folder or for the note on a path the engine misses. The folders are declared before the
// variables, whose values are built from their paths.
class SandboxSharesTest : public ::testing::Test {
protected:
  SandboxSharesTest() {
    for (const char *Folder : {".pyenv/shims", ".pyenv/versions/3.11/bin", ".local/bin", "bin",
                               ".ssh", "lc0", "nets", "venv/bin", "Engines/root"})
      FHome.MakeDir(Folder);
    FHome.Write(".pyenv/versions/3.11/bin/python3", "", 0755);
    FHome.Write(".ssh/id_ed25519", "secret");
    FHome.Write("lc0/lc0", "", 0755);
    FHome.Write("nets/t1.pb.gz", "");
    FHome.Write("toga2", "", 0755);
    // Leads from the venv into the pyenv folder, so running this interpreter needs both places.
    std::filesystem::create_symlink(FHome / ".pyenv/versions/3.11/bin/python3",
                                    FHome / "venv/bin/python");
  }

  // The folder's path ends in a slash. For the home itself it is cut off, as shares are compared
  // as plain text and are listed without one.
  std::string Home(const std::string &ARelative = {}) const {
    return ARelative.empty() ? FHome.Path().substr(0, FHome.Path().size() - 1) : FHome / ARelative;
  }

  std::vector<std::string> SharesOf(const std::string &AScript,
                                    const std::vector<std::string> &AUserShares = {}) {
    // Each call overwrites the same engine file, so a test can go through several scripts without
    // one adding to the shares of the next.
    const std::string Engine = FHome.Write("Engines/root/engine", AScript, 0755);
    return SandboxShares(Engine, Home("Engines/root/"), AUserShares);
  }

  TTempDir FHome;
  TTempDir FTmp; // below /tmp (or $TMPDIR)
  TEnvironmentVariable FHomeVariable{"HOME", FHome.Path()};
  // The system's folders stand last, to show that they need no share, unlike those in the home.
  TEnvironmentVariable FPath{"PATH", Home(".pyenv/shims") + ":" + Home(".local/bin") + ":" +
                                         Home("bin") + ":/usr/bin:/bin"};
};

} // namespace

TEST_F(SandboxSharesTest, SearchFoldersBringTheirInstallations) {
  // The script names nothing in the home, so these shares come from PATH alone: ".pyenv/shims"
  // brings ".pyenv" and ".local/bin" brings ".local". For "bin" the folder above would be the
  // whole home, so it is shared by itself.
  const std::vector<std::string> Shares = SharesOf("#!/bin/sh\nexec true\n");
  // A shim is useless without the rest of pyenv; ~/bin has no installation
  // but itself; the system's folders are visible anyway.
  EXPECT_THAT(Shares, Contains(Home(".pyenv")));
  EXPECT_THAT(Shares, Contains(Home(".local")));
  EXPECT_THAT(Shares, Contains(Home("bin")));
  EXPECT_THAT(Shares, Not(Contains(Home())));
  EXPECT_THAT(Shares, Not(Contains("/usr")));
}

TEST_F(SandboxSharesTest, AWrapperBringsWhatItNamesAndItsInterpreter) {
  // MakeDir returns the path with a slash at its end, so the file name can follow directly.
  const std::string InTmp = FTmp.MakeDir("engines/bin") + "stockfish";
  FTmp.Write("engines/bin/stockfish", "", 0755);
  // Only /tmp itself is private in the sandbox, not another $TMPDIR.
  const bool TmpHidden = FTmp.Path().starts_with("/tmp/");
  // The scripts name their files in different ways: "$HOME" inside quotes, "~" after the "=" of an
  // option, "${HOME}" and a full path. A program in a "bin" folder brings the folder above, so
  // "engines/bin/stockfish" gives "engines".
  const struct {
    std::string Script;
    std::vector<std::string> Shared;
  } Cases[] = {
      {"#!/bin/sh\nexec \"$HOME/lc0/lc0\" --weights=~/nets/t1.pb.gz \"$@\"\n",
       {Home("lc0"), Home("nets")}},
      {"#!/bin/sh\nexec " + InTmp + "\n",
       TmpHidden ? std::vector<std::string>{FTmp / "engines"} : std::vector<std::string>{}},
      // A file right in the home: itself, not the home.
      {"#!/bin/sh\nexec ${HOME}/toga2\n", {Home("toga2")}},
      // A venv's interpreter, and the installation its link leads to.
      {"#!" + Home("venv/bin/python") + "\nprint('id name x')\n", {Home("venv"), Home(".pyenv")}},
  };
  for (const auto &Case : Cases) {
    // A "#!" line ends its program's path at a blank.
    if (Case.Script.substr(0, Case.Script.find('\n')).find(' ') != std::string::npos)
      continue;
    const std::vector<std::string> Shares = SharesOf(Case.Script);
    // An empty list checks nothing, which is the case for the script that runs a program from a
    // temporary folder outside /tmp.
    for (const std::string &Shared : Case.Shared)
      EXPECT_THAT(Shares, Contains(Shared)) << Case.Script;
  }
}

// The script names a link inside the engine's own folder, which is visible, but its target lies
// outside. The target's folder must be shared, or the link would lead nowhere.
TEST_F(SandboxSharesTest, LinksInTheEngineFolderBringTheirTargets) {
  if (!FTmp.Path().starts_with("/tmp/"))
    GTEST_SKIP() << "the temporary folder is not below /tmp";
  const std::string Target = FTmp.MakeDir("build/fixtures") + "engine";
  FTmp.Write("build/fixtures/engine", "", 0755);
  // The link sits one level down, so looking at the engine folder's direct entries would not be
  // enough.
  FHome.MakeDir("Engines/root/sub");
  std::filesystem::create_symlink(Target, FHome / "Engines/root/sub/sound");
  EXPECT_THAT(SharesOf("#!/bin/sh\nexec ./sub/sound\n"), Contains(FTmp / "build/fixtures"));
}

// The secret is asked for in two ways, by the script and by the user's own list, and is refused in
// both. The home is shared as asked, which would show ".ssh" along with it, so SecretsBelow must
// name that folder to be hidden again.
TEST_F(SandboxSharesTest, SecretsAreNeverSharedAndHiddenBelowWhatIs) {
  const std::vector<std::string> Shares =
      SharesOf("#!/bin/sh\ncat ~/.ssh/id_ed25519\n", {Home(".ssh"), Home()});
  EXPECT_THAT(Shares, Contains(Home()));
  EXPECT_THAT(Shares, Not(Contains(Home(".ssh"))));
  EXPECT_THAT(SecretsBelow({Home()}), Contains(Home(".ssh")));
  // A folder without secrets below it gives an empty list.
  EXPECT_THAT(SecretsBelow({Home("lc0")}), IsEmpty());
}

TEST_F(SandboxSharesTest, AMissingPathSaysWhetherTheSandboxHidesIt) {
  // As the user would type it.
  auto Typed = [](const std::string &APath) {
    return APath.find(' ') == std::string::npos ? APath : "'" + APath + "'";
  };
  const std::string Engine = FHome.Write("Engines/root/engine", "#!/bin/sh\nexit 127\n", 0755);
  const std::string Folder = Home("Engines/root/");
  // The file exists but is not shared, so the note names the folder to share, not the file.
  EXPECT_EQ(SandboxHiddenNote(Home("lc0/lc0"), Engine, Folder, {}),
            "hidden by the sandbox; share it with --share " + Typed(Home("lc0")));
  // Already shared by the user, so the sandbox is not the reason and there is no note.
  EXPECT_EQ(SandboxHiddenNote(Home("lc0/lc0"), Engine, Folder, {Home("lc0")}), "");
  // The file does not exist outside either, so sharing its folder would not help.
  EXPECT_EQ(SandboxHiddenNote(Home("lc0/missing"), Engine, Folder, {}), "");
  EXPECT_EQ(SandboxHiddenNote("/bin/sh", Engine, Folder, {}), "");
  // For a secret no --share is offered, as such a share would be refused.
  EXPECT_EQ(SandboxHiddenNote(Home(".ssh/id_ed25519"), Engine, Folder, {}),
            "kept private by the sandbox");
  // A blank in the path must be quoted, or a shell would split the suggested option in two.
  FHome.MakeDir("My Engines");
  FHome.Write("My Engines/toga2", "", 0755);
  EXPECT_EQ(SandboxHiddenNote(Home("My Engines/toga2"), Engine, Folder, {}),
            "hidden by the sandbox; share it with --share " + Typed(Home("My Engines")));
}
