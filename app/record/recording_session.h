#pragma once
// One recording from start to exit status: runs the graph, shows the status line, and
// finishes the file at the end of --duration, at SIGINT, SIGTERM or SIGHUP (exit status 0), or
// after a fault the graph reports (exit status 1, the error on one line of standard error).

#include "session/capture_session.h"
#include "session/output_guard.h"
#include "status_line.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

namespace record {

class RecordingSession : public QObject {
public:
    RecordingSession(media::CaptureRequest plan, std::optional<double> durationSeconds);

    // Builds and runs the graph; raises Failure when it cannot.
    void start();
    // A termination signal, handed to the event loop.
    void interrupt(int signal);

private:
    void tick(bool plainLine);
    void finishWith(int exitCode, std::string error);
    void onFault(const media::GraphEvent& event);
    [[noreturn]] void exitNow(const std::string& error);

    media::CaptureRequest plan_;
    std::optional<double> duration_;
    media::CaptureSession session_;
    std::shared_ptr<media::OutputGuard> output_ = std::make_shared<media::OutputGuard>();
    StatusLine status_{stdout};
    QTimer ticker_;
    QElapsedTimer sinceStart_;
    int ticks_ = 0;
    bool finishing_ = false;
    bool endedByDisk_ = false;  // the disk guard ended it: the file is complete
    std::string finishError_;  // why the recording is being finished, when by a fault
    std::string journalEntry_;  // RecordingJournal's entry while the file is not finished
};

// Writes "vizora-record: error: TEXT" as one line on standard error.
void printError(const std::string& text);

}  // namespace record
