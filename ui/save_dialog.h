#pragma once
// TSaveDialog: the save-file dialog. It proposes FileName, offers Filter ("description|pattern"
// pairs), asks nothing before an existing file is chosen and keeps the last accepted name.

#include <QString>

class QWidget;

class TSaveDialog {
public:
    QString FileName = QStringLiteral("zaznam");
    QString Filter = QStringLiteral("avi|*.avi");
    // Shows the dialog modally; true when the user accepted a name (then in FileName).
    bool Execute(QWidget* owner);
};
