#include "recording_output.h"

#include <QLocale>

#include <stdexcept>

namespace ui {
namespace {

QString megabytes(std::uint64_t bytes) {
    return QLocale(QLocale::Czech, QLocale::CzechRepublic).toString(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

QString refusalText(const media::OutputPathError& e) {
    const QString path = QString::fromStdString(e.path);
    switch (e.reason) {
    case media::OutputPathError::BeingRecorded:
        return QStringLiteral("Soubor „%1“ se právě nahrává v jiném záznamu. Zvolte jiný soubor, nebo počkejte, až "
                              "ten záznam skončí.")
            .arg(path);
    case media::OutputPathError::Unusable:
        return QStringLiteral("Do „%1“ nelze nahrávat: je to blokové zařízení nebo soket. Nahrávat lze jen do "
                              "souboru, znakového zařízení nebo pojmenované roury. Zvolte jiný soubor.")
            .arg(path);
    case media::OutputPathError::NoReader:
        return QStringLiteral("„%1“ je pojmenovaná roura, kterou žádný program nečte. Spusťte nejdřív program, "
                              "který z ní čte, nebo zvolte soubor.")
            .arg(path);
    case media::OutputPathError::CannotReplace: break;
    }
    return QStringLiteral("Soubor „%1“ nelze nahradit: %2").arg(path, QString::fromStdString(e.detail));
}

}  // namespace

RecordingOutput::RecordingOutput(std::function<void()> onNearlyFull) {
    guard_.onNearlyFull = [this, onNearlyFull = std::move(onNearlyFull)](const media::DiskRoom& room) {
        room_ = room;
        onNearlyFull();
    };
}

void RecordingOutput::beforeStart(const media::CaptureSession& session) {
    try {
        guard_.beforeStart(session);
    } catch (const media::DiskRoomError& e) {
        throw std::runtime_error(QStringLiteral("Na disku je málo místa: volných %1, záznam potřebuje aspoň %2. "
                                                "Uvolněte místo nebo zvolte jiný soubor.")
                                     .arg(megabytes(e.room.free), megabytes(e.room.needed))
                                     .toStdString());
    } catch (const media::OutputPathError& e) {
        throw std::runtime_error(refusalText(e).toStdString());
    }
}

QString RecordingOutput::nearlyFullText() const {
    return QStringLiteral("Na disku dochází místo (volných %1), záznam byl proto ukončen, dokud ještě zbývalo místo "
                          "na jeho dokončení. Soubor je úplný. Uvolněte místo nebo zvolte jiný soubor.")
        .arg(megabytes(room_.free));
}

QString RecordingOutput::release() {
    const QString path = QString::fromStdString(guard_.path());
    switch (guard_.release()) {
    case media::OutputFileLock::Fate::Kept: break;
    case media::OutputFileLock::Fate::Removed:
        return QStringLiteral("Soubor „%1“ byl během záznamu smazán. Záznam v něm není.").arg(path);
    case media::OutputFileLock::Fate::Replaced:
        return QStringLiteral("Soubor „%1“ byl během záznamu nahrazen jiným souborem. Záznam v něm není.").arg(path);
    }
    return {};
}

}  // namespace ui
