// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts (the standard dialog buttons, the input dialogs' labels, the
// line edits' context menus) in the desktop's language.
#pragma once

class QLocale;

namespace rw {

// Installs Qt's translation for ALocale's languages from Qt's translations
// folder, in place of one installed before; false when Qt has none for
// them (English, or the translations package missing), and Qt speaks English.
bool InstallQtTranslation(const QLocale &ALocale);

} // namespace rw
