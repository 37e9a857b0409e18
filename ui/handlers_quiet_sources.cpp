// A recording whose camera or microphone goes quiet: it stays connected but delivers nothing.
// GStreamer reports nothing then, and the recording would run on with its clock while the
// file gets nothing, or the sound alone. It is ended instead, as a fault ends it: the file is
// finished with what reached it, and the message names the device.
#include "error_dispatch.h"
#include "main_form.h"

void TVideoForm::onQuietSource(const QString& name) {
    if (tornDown_ || !recording_ || faultPending_ || FilterGraph->finishing()) return;
    QString text = QStringLiteral("Zařízení „%1“ nedodává žádná data déle než %2 s, záznam byl ukončen. ")
                       .arg(name)
                       .arg(media::QuietSourceWatch::kQuietMs / 1000);
    text += pictureRecorded() ? QStringLiteral("Co bylo zaznamenáno do té doby, zůstalo v souboru.")
                              : QStringLiteral("Nebyl zaznamenán žádný obraz.");
    text += QStringLiteral(" Zkontrolujte zařízení a vyberte ho znovu.");
    finishRecordingAfterFault(text);
    rememberLostPreview();
    VideoWindow->component().clearFrame();
    VideoWindow->update();
    ui::showError(this, text);
}
