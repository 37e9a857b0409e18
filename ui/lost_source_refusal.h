#pragma once
// Start refuses a chosen device that went away (unplugged, its PipeWire daemon ended): the
// recording would only look like one. It is said before the old file is touched, so that file
// stays, with what the user can do instead.

#include "session/capture_session.h"

namespace ui {

class LostSourceRefusal : public media::CaptureWatch {
public:
    void beforeStart(const media::CaptureSession& session) override;
};

}  // namespace ui
