// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/uWindowCommandLine.h"

#include "platform/uPath.h"
#include "platform/uVersion.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <sys/stat.h>

namespace rw {

namespace {

// Qt's own options that take a value, and those that do not: the parser
// must know them so as not to take them for mistakes or for the folder.
constexpr const char *QtValueOptions[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",       "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",        "stylesheet",
    "display",     "geometry",           "title",         "qmljsdebugger"};
// These take no value, so the word after one of them is still read as the folder: in "-sync
// engines", "engines" stays a positional argument.
constexpr const char *QtSwitches[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Gives the name used in messages and in the help text: the last part of the path the program was
// started with, or a fixed name when there are no arguments at all.
QString ProgramName(const std::vector<std::string> &AArguments) {
  if (AArguments.empty())
    return QStringLiteral("rookwell");
  const std::string &Program = AArguments.front();
  // Without a slash, rfind returns npos, and npos + 1 wraps round to 0, so the whole string is
  // kept: "/usr/bin/rookwell" and "rookwell" both give "rookwell".
  return QString::fromStdString(Program.substr(Program.rfind('/') + 1));
}

} // namespace

// A parse error is handled before --help, and --help before --version, so an unknown option beside
// --help still ends with code 2. A folder that fails its check is found last, when Forwarded is
// filled already: a caller must look at ExitCode before it uses the other fields.
TWindowCommandLine ParseWindowCommandLine(const std::vector<std::string> &AArguments) {
  TWindowCommandLine Result;
  QCommandLineParser Parser;
  // "-minimized" as well as "--minimized", as the program always took them.
  Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  Parser.setApplicationDescription(
      QStringLiteral("Catalogues the chess engines below an engine root folder: finds them,\n"
                     "starts each one in a sandbox to learn its protocol, name, author and\n"
                     "options, and shows them in a grid."));
  const QCommandLineOption Help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and end."));
  const QCommandLineOption Version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the version and the license and end."));
  const QCommandLineOption Minimized(QStringLiteral("minimized"),
                                     QStringLiteral("Start with the window minimized."));
  const QCommandLineOption Multiple(
      QStringLiteral("multiinst"),
      QStringLiteral("Start another window even when one is open already."));
  Parser.addOptions({Help, Version, Minimized, Multiple});
  std::vector<QCommandLineOption> QtOptions;
  // The value name does two jobs: it makes the parser take the next word as the option's value,
  // and being non-empty it tells the forwarding loop below to pass that value on.
  for (const char *Name : QtValueOptions)
    QtOptions.emplace_back(QString::fromLatin1(Name), QString(), QStringLiteral("value"));
  for (const char *Name : QtSwitches)
    QtOptions.emplace_back(QString::fromLatin1(Name));
  for (QCommandLineOption &Option : QtOptions) {
    Option.setFlags(QCommandLineOption::HiddenFromHelp);
    Parser.addOption(Option);
  }
  Parser.addPositionalArgument(
      QStringLiteral("FOLDER"),
      QStringLiteral("Show the engines below FOLDER and scan it, for this session; the saved "
                     "engine root folder stays as it is."),
      QStringLiteral("[FOLDER]"));

  QStringList Arguments;
  for (const std::string &Argument : AArguments)
    Arguments << QString::fromStdString(Argument);
  const QString Program = ProgramName(AArguments);
  // Fills Result and returns a copy of it, so that "return Fail(...)" ends the function in one
  // step.
  const auto Fail = [&](const QString &AMessage) {
    Result.ExitCode = 2;
    Result.Output = (Program + QStringLiteral(": ") + AMessage + QStringLiteral("\nTry '") +
                     Program + QStringLiteral(" --help' for more information.\n"))
                        .toStdString();
    return Result;
  };
  // parse() only records an error, where process() would print it and end the program itself; here
  // the caller does the printing.
  if (!Parser.parse(Arguments))
    return Fail(Parser.errorText());
  if (Parser.isSet(Help)) {
    Result.ExitCode = 0;
    // With no application object yet, Qt writes this placeholder where the program's name belongs
    // in the usage line.
    Result.Output =
        Parser.helpText().replace(QStringLiteral("<executable_name>"), Program).toStdString();
    return Result;
  }
  if (Parser.isSet(Version)) {
    Result.ExitCode = 0;
    Result.Output =
        std::string(ProgramProductName) + " " + ProgramVersion + "\n" + ProgramLicenseNotice + "\n";
    return Result;
  }
  const QStringList Folders = Parser.positionalArguments();
  if (Folders.size() > 1)
    return Fail(QStringLiteral("one FOLDER at most, not %1").arg(Folders.size()));

  // The forwarded list is built as an argument vector, whose first entry is the program.
  Result.Forwarded.push_back(AArguments.empty() ? std::string("rookwell") : AArguments.front());
  // Options are passed on in the order of the tables, not as typed, and in the single-dash form:
  // "--platform=offscreen" becomes the two entries "-platform" and "offscreen". An option given
  // twice goes out once, with its last value.
  for (const QCommandLineOption &Option : QtOptions) {
    const QString Name = Option.names().constFirst();
    if (!Parser.isSet(Option))
      continue;
    Result.Forwarded.push_back("-" + Name.toStdString());
    if (!Option.valueName().isEmpty())
      Result.Forwarded.push_back(Parser.value(Option).toStdString());
  }
  for (const QCommandLineOption *Option : {&Minimized, &Multiple})
    if (Parser.isSet(*Option))
      Result.Forwarded.push_back("-" + Option->names().constFirst().toStdString());
  if (!Folders.isEmpty()) {
    const std::string Folder = Folders.constFirst().toStdString();
    struct stat St;
    // stat follows symbolic links, so a link to a folder is accepted. A relative name is looked up
    // from the current directory.
    if (stat(Folder.c_str(), &St) != 0 || !S_ISDIR(St.st_mode))
      return Fail(QStringLiteral("'%1' is no folder").arg(Folders.constFirst()));
    Result.Folder = WithTrailingSeparator(AbsolutePath(Folder));
  }
  return Result;
}

} // namespace rw
