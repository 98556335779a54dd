#include "cli/uCommandLine.h"

#include "catalogue/uRookwell.h"
#include "cli/uCatalogueOutput.h"
#include "cli/uConsoleOutput.h"
#include "platform/uVersion.h"
#include "services/uAppFolders.h"
#include "services/uExceptions.h"
#include "services/uIniFiles.h"
#include "services/uLog.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace rw {

namespace {

struct TScanCommand {
  std::string Root;
  TOutputFormat Format = TOutputFormat::ofTable;
};

// A folder given on the command line, made absolute, with its separator.
std::string FolderArgument(const std::string &AFolder) {
  std::string Result = std::filesystem::absolute(AFolder).lexically_normal().string();
  if (Result.empty() || Result.back() != '/')
    Result += '/';
  return Result;
}

int RunScan(const TScanCommand &ACommand, std::ostream &AOut) {
  // A root named on the command line is for this run only; without one the
  // saved root folder is used.
  TRookwell Catalogue(ACommand.Root.empty() ? &IniFile() : nullptr);
  if (!ACommand.Root.empty())
    Catalogue.SetRootDirectory(FolderArgument(ACommand.Root));
  Catalogue.ScanDirectory();
  Catalogue.UpdateExeInfo();
  TCatalogueOutputOptions Options;
  Options.Format = ACommand.Format;
  WriteCatalogue(AOut, Catalogue, Options);
  return 0;
}

int RunRoot(const std::string &AFolder, std::ostream &AOut, std::ostream &AErr) {
  std::string Folder;
  {
    TRookwell Catalogue(&IniFile());
    if (AFolder.empty()) {
      if (Catalogue.RootDirectory().empty()) {
        AErr << "No engine root folder is set.\n";
        return 1;
      }
      AOut << Catalogue.RootDirectory() << '\n';
      return 0;
    }
    Folder = FolderArgument(AFolder);
    struct stat St;
    if (stat(Folder.c_str(), &St) != 0 || !S_ISDIR(St.st_mode))
      throw EDirectoryNotFoundException("Path \"" + Folder + "\" not found.");
    Catalogue.SetRootDirectory(Folder); // stored when the catalogue goes
  }
  if (!IniFile().Save())
    return 1; // the store has told the user why
  AOut << Folder << '\n';
  return 0;
}

// What one run of the program sets up and takes down again: the output
// sink, the program log, the settings stores and the temporary folder.
class TSession {
public:
  explicit TSession(std::ostream &AErr) : FOutput(AErr), FOutputScope(&FOutput) {
    try {
      CreateLog(LocalFolder() + "Log/" + ProgramInternalName + ".log");
    } catch (const std::exception &E) {
      AErr << "Warning: no program log: " << E.what() << '\n';
    }
  }
  ~TSession() {
    FreeIniFiles();
    RemoveProcessTempFolder();
    FreeLog();
  }

private:
  TConsoleOutput FOutput;
  TCommonOutputScope FOutputScope;
};

} // namespace

int RunCommandLine(int AArgc, const char *const *AArgv, std::ostream &AOut, std::ostream &AErr) {
  CLI::App App{"Catalogues the chess engines below an engine root folder.", "rookwell-cli"};
  App.set_version_flag("--version", std::string(ProgramProductName) + " " + ProgramVersion);
  App.require_subcommand(1);

  TScanCommand Scan;
  CLI::App *ScanApp = App.add_subcommand(
      "scan", "Scan ROOT (default: the saved engine root folder) and print the catalogue.");
  ScanApp->add_option("ROOT", Scan.Root, "Engine root folder");
  const std::map<std::string, TOutputFormat> Formats = {{"table", TOutputFormat::ofTable},
                                                        {"csv", TOutputFormat::ofCsv},
                                                        {"json", TOutputFormat::ofJson}};
  ScanApp->add_option("--format", Scan.Format, "Output format: table, csv or json")
      ->transform(CLI::CheckedTransformer(Formats, CLI::ignore_case));

  std::string RootFolder;
  CLI::App *RootApp =
      App.add_subcommand("root", "Show the saved engine root folder, or set it to FOLDER.");
  RootApp->add_option("FOLDER", RootFolder, "New engine root folder");

  try {
    App.parse(AArgc, AArgv);
  } catch (const CLI::ParseError &E) {
    // CLI11 prints help and version to the first stream, errors to the second.
    std::ostringstream Out, Err;
    int Code = App.exit(E, Out, Err);
    AOut << Out.str();
    AErr << Err.str();
    return Code == 0 ? 0 : 2;
  }

  std::ostringstream Buffer; // nothing reaches the output when the command fails
  int Code = 0;
  try {
    TSession Session(AErr);
    if (ScanApp->parsed())
      Code = RunScan(Scan, Buffer);
    else if (RootApp->parsed())
      Code = RunRoot(RootFolder, Buffer, AErr);
  } catch (const std::exception &E) {
    std::vector<std::string> Messages = ExceptionMessages(std::current_exception());
    for (size_t I = 0; I < Messages.size(); ++I)
      AErr << (I > 0 ? "\n" : "") << Messages[I];
    AErr << '\n';
    return 1;
  }
  AOut << Buffer.str();
  return Code;
}

} // namespace rw
