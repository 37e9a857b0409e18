#include "path_shortening.h"

#include <algorithm>

namespace ui {
namespace {

bool hasDrive(const QString& s) { return s.size() >= 2 && s.at(1) == QLatin1Char(':'); }

// Takes the first folder off `dir`; an earlier cut's ".../" marker goes with it, and a new
// marker stands in front of what remains.
QString cutFirstFolder(QString dir, QChar sep) {
    if (dir == QString(sep)) return QString();
    const bool rooted = dir.startsWith(sep);
    if (rooted) dir.remove(0, 1);
    if (dir.startsWith(QLatin1Char('.'))) dir.remove(0, 4);
    const qsizetype next = dir.indexOf(sep);
    if (next >= 0)
        dir = QStringLiteral("...") + sep + dir.mid(next + 1);
    else
        dir.clear();
    if (rooted) dir.prepend(sep);
    return dir;
}

}  // namespace

QString shortenPath(const QString& path, const QFontMetrics& fm, int maxWidth) {
    const bool windowsForm = path.contains(QLatin1Char('\\')) && !path.contains(QLatin1Char('/'));
    const QChar sep = windowsForm ? QLatin1Char('\\') : QLatin1Char('/');

    // The directory part runs up to and including the last separator; in the Windows form a
    // colon ends it too, in the '/' form only a drive's colon does.
    qsizetype split = path.lastIndexOf(sep);
    if (windowsForm)
        split = std::max(split, path.lastIndexOf(QLatin1Char(':')));
    else if (split < 0 && hasDrive(path))
        split = 1;
    QString dir = path.left(split + 1);
    const QString name = path.mid(split + 1);
    QString drive;
    if (hasDrive(dir)) {
        drive = dir.left(2);
        dir.remove(0, 2);
    }

    const QString marker = QString(sep) + QStringLiteral("...") + sep;
    QString text = drive + dir + name;
    while (fm.horizontalAdvance(text) > maxWidth && !(drive.isEmpty() && dir.isEmpty())) {
        if (dir == marker) {
            drive.clear();
            dir = QStringLiteral("...") + sep;
        } else if (dir.isEmpty()) {
            drive.clear();
        } else {
            dir = cutFirstFolder(dir, sep);
        }
        text = drive + dir + name;
    }
    return text;
}

}  // namespace ui
