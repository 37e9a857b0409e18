#pragma once
// Ends every recording of a session whose camera or microphone goes quiet: it stays connected
// but delivers nothing, and GStreamer reports nothing for that. Each recording's sources are
// watched from its start to its finish under the names the request gives them; the first
// one that delivered nothing for QuietSourceWatch::kQuietMs is told to `onQuiet`, once, on the
// session's thread. Whoever hears it ends the recording.

#include "graph/quiet_source_watch.h"
#include "session/capture_session.h"

#include <functional>
#include <string>

namespace media {

class QuietSourceGuard : public CaptureWatch {
public:
    explicit QuietSourceGuard(std::function<void(const std::string& name)> onQuiet) : onQuiet_(std::move(onQuiet)) {}

    void started(CaptureSession& session) override;
    void finished(CaptureSession& session, const std::string& error) override;
    // A recording that ended without its session's finish (its graph was stopped directly).
    void stop() { watch_.stop(); }

private:
    std::function<void(const std::string&)> onQuiet_;
    QuietSourceWatch watch_;  // kept: stopping it from inside its own report is safe, deleting it is not
};

}  // namespace media
