#pragma once
// One recording from start to exit status: runs the graph, shows the status line, and
// finishes the file at the end of --duration, at SIGINT, SIGTERM or SIGHUP (exit status 0), or
// after a fault the graph reports (exit status 1, the error on one line of standard error).

#include "graph/recording_graph.h"
#include "output/disk_space_guard.h"
#include "output/output_file_lock.h"
#include "status_line.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>
#include <string>

namespace record {

class RecordingSession : public QObject {
public:
    RecordingSession(media::RecordingPlan plan, std::optional<double> durationSeconds);

    // Builds and runs the graph; raises Failure when it cannot.
    void start();
    // A signal from the SignalPipe.
    void interrupt(int signal);

private:
    void tick(bool plainLine);
    void finishWith(int exitCode, std::string error);
    void onFault(const media::GraphEvent& event);

    media::RecordingPlan plan_;
    std::optional<double> duration_;
    media::RecordingGraph graph_;
    media::DiskSpaceGuard diskGuard_;
    media::OutputFileLock outputLock_;
    StatusLine status_{stdout};
    QTimer ticker_;
    QElapsedTimer sinceStart_;
    int ticks_ = 0;
    bool finishing_ = false;
    bool endedByDisk_ = false;  // the disk guard ended it: the file is complete
};

// Writes "vizora-record: error: TEXT" as one line on standard error.
void printError(const std::string& text);

}  // namespace record
