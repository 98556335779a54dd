// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uQtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace rw {

// Swaps the installed Qt translator for one that fits ALocale. The old one goes before the new one
// loads, so a failed load leaves none installed. The QPointer turns null if the application, as
// parent, deletes the translator first.
bool InstallQtTranslation(const QLocale &ALocale) {
  static QPointer<QTranslator> Installed;
  if (Installed) {
    QCoreApplication::removeTranslator(Installed);
    delete Installed;
  }
  auto *Translator = new QTranslator(QCoreApplication::instance());
  if (!Translator->load(ALocale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete Translator;
    return false;
  }
  QCoreApplication::installTranslator(Translator);
  Installed = Translator;
  return true;
}

} // namespace rw
