#include "save_dialog.h"

#include "unit_main.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace {

// "description|pattern|description|pattern..." as Qt's name filters: "description (pattern)",
// where several patterns of one entry are separated by ';' here and by blanks there.
QStringList nameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        result << QStringLiteral("%1 (%2)").arg(parts.at(i), patterns);
    }
    return result;
}

}  // namespace

bool TSaveDialog::Execute(QWidget* owner) {
    // Qt's own dialog (not the desktop's) behaves the same everywhere, also on the offscreen
    // platform the tests drive it on.
    QFileDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters(Filter));
    dialog.setDefaultSuffix(QString());  // a name typed without extension stays as it is
    dialog.setModal(true);

    // A bare name is proposed in the default folder, that of the default output file (the
    // videos folder), not the working folder; a full path (the one accepted last) in its own.
    const QFileInfo proposed(FileName);
    const bool fullPath = !FileName.isEmpty() && proposed.isAbsolute();
    dialog.setDirectory(fullPath ? proposed.absolutePath()
                                 : QFileInfo(unit_main::defaultOutputFileName()).absolutePath());
    dialog.selectFile(proposed.isAbsolute() ? proposed.fileName() : FileName);

    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    FileName = chosen.first();
    return true;
}
