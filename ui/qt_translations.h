#pragma once
// Qt's own Czech texts for what Qt draws itself: the save dialog's buttons and labels, message
// box buttons, the edit boxes' context menus. The window's own texts are Czech already.

#include <memory>

class QTranslator;

namespace ui {

// Installs Qt's Czech translations (qtbase_cs from Qt's translations folder; Debian's
// qt6-translations-l10n) on the application. Returns the installed translator, which removes
// itself when destroyed, or null when the file is not there (Qt's texts then stay English).
std::unique_ptr<QTranslator> installQtCzechTranslations();

}  // namespace ui
