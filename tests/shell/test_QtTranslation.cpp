// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts follow the desktop's language.
#include "shell/app/uQtTranslation.h"
#include "uQtTestSupport.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>

namespace rw {
namespace {

QString CancelText() {
  QDialogButtonBox Box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  return Box.button(QDialogButtonBox::Cancel)->text();
}

TEST(QtTranslation, StandardButtonsSpeakTheDesktopsLanguage) {
  test::TestApplication();
  if (!QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).exists("qtbase_de.qm"))
    GTEST_SKIP() << "Qt's German texts are not installed (qt6-translations-l10n)";
  const QLocale Before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_TRUE(InstallQtTranslation(QLocale()));
  EXPECT_EQ(CancelText(), "Abbrechen");
  // A language Qt has no texts for takes the earlier one away.
  EXPECT_FALSE(InstallQtTranslation(QLocale(QLocale::Swahili)));
  EXPECT_EQ(CancelText(), "Cancel");
  QLocale::setDefault(Before);
}

} // namespace
} // namespace rw
