#include "session/quiet_source_guard.h"

namespace media {

void QuietSourceGuard::started(CaptureSession& session) {
    const CaptureRequest& request = session.request();
    watch_.stop();
    watch_.watch(session.videoSource(), request.videoDeviceName);
    if (request.sound) watch_.watch(session.audioSource(), request.audioDeviceName);
    watch_.start(onQuiet_);
}

void QuietSourceGuard::finished(CaptureSession&, const std::string&) { watch_.stop(); }

}  // namespace media
