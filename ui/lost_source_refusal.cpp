/*
 * Asks the video source, then the audio source, for its lost text; the first non-empty one is
 * thrown as a CaptureError with advice added.
 */
#include "lost_source_refusal.h"

namespace ui {

namespace {

// A null source gives an empty text, which the caller takes as not lost.
std::string lostText(const media::FilterPtr& source) { return source ? source->lostText() : std::string(); }

}  // namespace

void LostSourceRefusal::beforeStart(const media::CaptureSession& session) {
    if (std::string text = lostText(session.videoSource()); !text.empty())
        throw media::CaptureError(text + " Záznam nezačal, soubor zůstal, jak byl. Vyberte zařízení znovu, nebo jiné zařízení.");
    // With sound off, a lost microphone does not block the start.
    if (std::string text = session.request().sound ? lostText(session.audioSource()) : std::string(); !text.empty())
        throw media::CaptureError(text + " Záznam nezačal, soubor zůstal, jak byl. Vyberte mikrofon znovu, nebo jiný; obraz "
                                         "bez zvuku se zaznamená, když zrušíte „Uložit zvukovou stopu“.");
}

}  // namespace ui
