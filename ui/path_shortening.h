#pragma once
// Shortens a path for display the way the output file box shows it: whole leading folders
// give way to "..." until the text fits; the file name itself is never cut.

#include <QFontMetrics>
#include <QString>

namespace ui {

// The path shortened to fit `maxWidth` pixels as measured with `fm`. The separator is '/',
// or '\' for a path written in the Windows form (backslashes and no slash); a leading "X:"
// is a drive, which is the last thing dropped before the folders run out.
QString shortenPath(const QString& path, const QFontMetrics& fm, int maxWidth);

}  // namespace ui
