#pragma once
// The recorded file's guards, for the window: the session's output guard (session/
// output_guard.h) as a watch of the window's recordings, with its refusals and findings put in
// the window's words (Czech).

#include "session/output_guard.h"

#include <QString>

#include <functional>

namespace ui {

class RecordingOutput : public media::CaptureWatch {
public:
    // `onNearlyFull` is called once per recording, on the window's thread, when the disk of the
    // recording's file has nearly filled up.
    explicit RecordingOutput(std::function<void()> onNearlyFull);

    // Refuses, with a text for the user, a disk without room for a few seconds and a path
    // another recording holds or that cannot be recorded to; then replaces the old file by a
    // new one held for this recording.
    void beforeStart(const media::CaptureSession& session) override;
    void started(media::CaptureSession& session) override { guard_.started(session); }
    void finished(media::CaptureSession& session, const std::string& error) override { guard_.finished(session, error); }

    // What the message says when the disk has filled up.
    QString nearlyFullText() const;
    // A Start that failed after the claim: the empty file made for it goes, and the claim.
    void abandon() { guard_.abandon(); }
    // Once the file is finished: lets it go; a text for the user when the file was removed or
    // replaced meanwhile (the recording is then not in it), else empty.
    QString release();

private:
    media::OutputGuard guard_;
    media::DiskRoom room_;
};

}  // namespace ui
