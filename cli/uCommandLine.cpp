#include "cli/uCommandLine.h"

#include "catalogue/uRookwell.h"
#include "cli/uCatalogueOutput.h"
#include "platform/uVersion.h"
#include "services/uExceptions.h"

#include <CLI/CLI.hpp>

#include <map>
#include <sstream>

namespace rw {

namespace {

struct TScanCommand {
  std::string Root;
  TOutputFormat Format = TOutputFormat::ofTable;
};

int RunScan(const TScanCommand &ACommand, std::ostream &AOut) {
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(ACommand.Root);
  Catalogue.ScanDirectory();
  Catalogue.UpdateExeInfo();
  TCatalogueOutputOptions Options;
  Options.Format = ACommand.Format;
  WriteCatalogue(AOut, Catalogue, Options);
  return 0;
}

} // namespace

int RunCommandLine(int AArgc, const char *const *AArgv, std::ostream &AOut, std::ostream &AErr) {
  CLI::App App{"Catalogues the chess engines below an engine root folder.", "rookwell-cli"};
  App.set_version_flag("--version", std::string(ProgramProductName) + " " + ProgramVersion);
  App.require_subcommand(1);

  TScanCommand Scan;
  CLI::App *ScanApp =
      App.add_subcommand("scan", "Scan ROOT for engines and print the catalogue.");
  ScanApp->add_option("ROOT", Scan.Root, "Engine root folder");
  const std::map<std::string, TOutputFormat> Formats = {
      {"table", TOutputFormat::ofTable}, {"csv", TOutputFormat::ofCsv}, {"json", TOutputFormat::ofJson}};
  ScanApp->add_option("--format", Scan.Format, "Output format: table, csv or json")
      ->transform(CLI::CheckedTransformer(Formats, CLI::ignore_case));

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

  try {
    if (ScanApp->parsed()) {
      std::ostringstream Buffer; // nothing reaches the output when the scan fails
      int Code = RunScan(Scan, Buffer);
      AOut << Buffer.str();
      return Code;
    }
  } catch (const std::exception &E) {
    std::vector<std::string> Messages = ExceptionMessages(std::current_exception());
    for (size_t I = 0; I < Messages.size(); ++I)
      AErr << (I > 0 ? "\n" : "") << Messages[I];
    AErr << '\n';
    return 1;
  }
  return 0;
}

} // namespace rw
