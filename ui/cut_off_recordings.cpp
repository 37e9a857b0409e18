#include "cut_off_recordings.h"

#include "avi/avi_file.h"
#include "avi/avi_repair.h"
#include "error_dispatch.h"
#include "journal/recording_journal.h"

#include <QStringList>

#include <cstdio>

namespace ui {

QString repairCommand(const QString& file) {
    QString quoted = file;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QStringLiteral("vizora-record --repair '%1'").arg(quoted);
}

bool reportCutOffRecordings(QWidget* window) {
    const std::vector<std::string> files = media::takeCutOffRecordings();
    if (files.empty()) return false;
    QStringList names, commands;
    for (const std::string& f : files) {
        names << QString::fromStdString(f);
        commands << repairCommand(QString::fromStdString(f));
        std::fprintf(stderr, "vizora: a recording was cut off before its file was finished: %s\n", f.c_str());
    }
    std::fflush(stderr);
    const QString text =
        (files.size() == 1 ? QStringLiteral("Záznam nebyl dokončen: program skončil dřív, než soubor uzavřel. Soubor "
                                            "nemá index ani délku, přehrávače v něm nemusí umět přetáčet:\n\n%1\n\n"
                                            "Opravíte ho tímto příkazem v terminálu (zachová vše, co se stihlo "
                                            "zapsat):\n\n%2")
                           : QStringLiteral("Tyto záznamy nebyly dokončeny: program skončil dřív, než soubory uzavřel. "
                                            "Soubory nemají index ani délku, přehrávače v nich nemusí umět přetáčet:\n\n"
                                            "%1\n\nOpravíte je těmito příkazy v terminálu (zachovají vše, co se "
                                            "stihlo zapsat):\n\n%2"))
            .arg(names.join(QLatin1Char('\n')), commands.join(QLatin1Char('\n')));
    showError(window, text);
    return true;
}

void RecordingNote::started(const QString& file) {
    finished();
    file_ = file.toStdString();
    entry_ = media::RecordingJournal::begin(file_);
}

void RecordingNote::finished() {
    if (entry_.empty()) return;
    bool complete = false;
    try {
        complete = media::avi::isFinishedRecording(file_);
    } catch (const media::avi::AviError&) {
        complete = true;  // gone or replaced: there is nothing to repair
    }
    if (complete) media::RecordingJournal::end(entry_);
    entry_.clear();
}

}  // namespace ui
