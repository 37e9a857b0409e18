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

std::uint64_t expectedRecordingRate(const media::AM_MEDIA_TYPE* video, const media::AM_MEDIA_TYPE* audio) {
    return (video ? media::uncompressedBytesPerSecond(*video) : 0) + (audio ? media::uncompressedBytesPerSecond(*audio) : 0);
}

void RecordingOutput::claim(const QString& path, std::uint64_t expectedBytesPerSecond) {
    release();
    const std::string file = path.toStdString();
    auto guard = std::make_unique<media::DiskSpaceGuard>(file, expectedBytesPerSecond);
    if (const auto room = guard->roomToStart(); room && !room->enough())
        throw std::runtime_error(QStringLiteral("Na disku je málo místa: volných %1, záznam potřebuje aspoň %2. "
                                                "Uvolněte místo nebo zvolte jiný soubor.")
                                     .arg(megabytes(room->free), megabytes(room->needed))
                                     .toStdString());
    try {
        lock_ = media::OutputFileLock::claim(file);
    } catch (const media::OutputPathError& e) {
        throw std::runtime_error(refusalText(e).toStdString());
    }
    guard_ = std::move(guard);
}

void RecordingOutput::watch(std::function<void()> onNearlyFull) {
    if (!guard_) return;
    guard_->start([this, onNearlyFull = std::move(onNearlyFull)](const media::DiskRoom& room) {
        room_ = room;
        onNearlyFull();
    });
}

QString RecordingOutput::nearlyFullText() const {
    return QStringLiteral("Na disku dochází místo (volných %1), záznam byl proto ukončen, dokud ještě zbývalo místo "
                          "na jeho dokončení. Soubor je úplný. Uvolněte místo nebo zvolte jiný soubor.")
        .arg(megabytes(room_.free));
}

void RecordingOutput::abandon() {
    guard_.reset();
    lock_.abandon();
}

QString RecordingOutput::release() {
    if (guard_) guard_->stop();
    guard_.reset();
    QString text;
    const QString path = QString::fromStdString(lock_.path());
    switch (lock_.fate()) {
    case media::OutputFileLock::Fate::Kept: break;
    case media::OutputFileLock::Fate::Removed:
        text = QStringLiteral("Soubor „%1“ byl během záznamu smazán. Záznam v něm není.").arg(path);
        break;
    case media::OutputFileLock::Fate::Replaced:
        text = QStringLiteral("Soubor „%1“ byl během záznamu nahrazen jiným souborem. Záznam v něm není.").arg(path);
        break;
    }
    lock_.release();
    return text;
}

}  // namespace ui
