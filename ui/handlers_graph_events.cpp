// Errors that the running graph reports from its streaming threads (a device that fails or
// vanishes, a disk that fills up). They arrive queued on the window's thread.
#include "error_dispatch.h"
#include "main_form.h"

#include <QTimer>

void TVideoForm::onGraphEvent(const media::GraphEvent& event) {
    if (event.kind != media::GraphEvent::Error || faultPending_) return;
    faultPending_ = true;
    const bool wasRecording = recording();
    QString text;
    if (event.diskFull)
        text = QStringLiteral("Na disku došlo místo, záznam byl ukončen. Uvolněte místo nebo zvolte jiný soubor.\n\n");
    else if (wasRecording && pictureRecorded())
        text = QStringLiteral("Záznam byl ukončen chybou. Co bylo zaznamenáno, zůstalo v souboru.\n\n");
    else if (wasRecording)
        text = QStringLiteral("Záznam byl ukončen chybou. Nebyl zaznamenán žádný obraz.\n\n");
    else
        text = QStringLiteral("Náhled se zastavil. Vyberte zařízení znovu.\n\n");
    text += QString::fromStdString(event.text);
    // Deferred: the graph that reported the error may not be torn down from inside its own
    // message delivery.
    QTimer::singleShot(0, this, [this, text, wasRecording, run = event.run] {
        faultPending_ = false;
        if (tornDown_) return;
        // The run that failed has ended since (Stop, a new device or format, a new recording):
        // that stop answered the error, and the graph running now is not the one that failed.
        if (run != FilterGraph->run()) return;
        QString shown = text;
        if (wasRecording) {
            finishRecordingAfterFault(shown);
        } else {
            try {
                FilterGraph->Stop();
            } catch (const std::exception&) {
                // the graph is stopped; the fault's own message says what happened
            }
        }
        rememberLostPreview();
        VideoWindow->component().clearFrame();
        VideoWindow->update();
        ui::showError(this, shown);
    });
}

void TVideoForm::finishRecordingAfterFault(QString& message) {
    // The file keeps what was written: the streams still flowing are drained into it, then
    // the window returns to idle with the preview off until the user chooses again. A finish
    // that fails as well is told in the same message: one fault, one box.
    endRecording();
    try {
        recordingSession_->finish();
    } catch (const std::exception& e) {
        message += QStringLiteral("\n\n") + QString::fromUtf8(e.what());
    }
    if (const QString lost = output_->release(); !lost.isEmpty()) message += QStringLiteral("\n\n") + lost;
    setRecordingControls(false);
}

void TVideoForm::rememberLostPreview() {
    lostDevice_ = VideoSourceFilter->BaseFilter.moniker();
    lostFormat_ = VideoFormats->currentText();
}
