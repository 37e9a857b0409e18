#include "recording_session.h"

#include "failure.h"
#include "journal/recording_journal.h"
#include "session/quiet_source_guard.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace record {
namespace {

constexpr int kTickMs = 500;
constexpr int kTicksPerPlainLine = 10;  // a plain line every 5 s in a log

}  // namespace

void printError(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fflush(stdout);
    std::fprintf(stderr, "vizora-record: error: %s\n", line.c_str());
    std::fflush(stderr);
}

RecordingSession::RecordingSession(media::CaptureRequest plan, std::optional<double> durationSeconds)
    : plan_(std::move(plan)), duration_(durationSeconds) {
    ticker_.setInterval(kTickMs);
    QObject::connect(&ticker_, &QTimer::timeout, this, [this] { tick(++ticks_ % kTicksPerPlainLine == 0); });
    durationTimer_.setSingleShot(true);
    QObject::connect(&durationTimer_, &QTimer::timeout, this, [this] { finishWith(0, {}); });
    session_.onFault = [this](const media::GraphEvent& e) { onFault(e); };
    session_.onEnded = [this] { finishWith(0, {}); };
    // The writer is stuck: taking the graph down would wait for it, so the process ends here;
    // what reached the file stays there.
    session_.onStall = [this](const std::string& why) { exitNow(finishError_.empty() ? why : finishError_ + "; " + why); };
    // A source that stays connected but delivers nothing ends the recording as a fault does.
    // Deferred: the guard's own timer reports it, and the finish stops that guard.
    session_.addWatch(std::make_shared<media::QuietSourceGuard>([this](const std::string& name) {
        QTimer::singleShot(0, this, [this, name] {
            finishWith(1, "the device \"" + name + "\" delivered nothing for " +
                              std::to_string(media::QuietSourceWatch::kQuietMs / 1000) + " s");
        });
    }));
}

void RecordingSession::start() {
    // Until the file is finished, the journal names it: cut off here, it is found next time.
    journalEntry_ = media::RecordingJournal::begin(plan_.outputFile);
    try {
        session_.start(plan_);
    } catch (const std::exception& e) {
        media::RecordingJournal::end(journalEntry_);
        throw Failure(e.what());
    }
    std::printf("Recording to %s; Ctrl+C finishes the file.\n", plan_.outputFile.c_str());
    tick(true);
    ticker_.start();
    if (duration_) durationTimer_.start(int(std::lround(*duration_ * 1000)));
}

void RecordingSession::tick(bool plainLine) {
    status_.show(statusText(session_.progress(), fileState(plan_.outputFile)), plainLine);
}

void RecordingSession::interrupt(int signal) {
    (void)signal;
    if (!finishing_) {
        finishWith(0, {});
        return;
    }
    // Asked again while the file is being finished: the user will not wait any longer.
    status_.close();
    printError("interrupted again while finishing the file; it keeps what was written but may lack its index");
    std::_Exit(1);
}

void RecordingSession::onFault(const media::GraphEvent& event) {
    if (finishing_) return;  // the first error is the one reported
    const std::string text = event.diskFull ? "the disk is full: " + event.text : event.text;
    if (event.fromFileWriter || event.diskFull) {
        // The writer itself failed: nothing more reaches the file, so there is nothing to
        // finish, and waiting for it would only delay the error.
        exitNow(text + " (the file keeps what was written)");
    }
    finishWith(1, text);
}

void RecordingSession::exitNow(const std::string& error) {
    ticker_.stop();
    tick(true);
    status_.close();
    printError(error);
    std::_Exit(1);
}

void RecordingSession::finishWith(int exitCode, std::string error) {
    if (finishing_) return;
    finishing_ = true;
    finishError_ = error;
    durationTimer_.stop();
    std::string why;
    try {
        session_.finish();
    } catch (const std::exception& e) {
        why = e.what();
    }
    ticker_.stop();
    tick(true);
    status_.close();
    if (why.empty()) media::RecordingJournal::end(journalEntry_);  // the file is finished
    const media::CaptureProgress s = session_.progress();
    if (!why.empty()) {
        printError(error.empty() ? why : error + "; " + why);
        exitCode = 1;
    } else if (!error.empty()) {
        printError(error + (s.framesWritten ? " (the file keeps what was written)" : "; no frame was recorded"));
    } else if (s.framesWritten == 0) {
        // A file without a single frame is no recording, whatever ended it.
        printError("no frame was recorded: the video device delivered nothing");
        exitCode = 1;
    } else {
        const FileState f = fileState(plan_.outputFile);
        std::printf("Finished %s: %s, %llu frames, %s\n", plan_.outputFile.c_str(), elapsedText(s.position).c_str(),
                    static_cast<unsigned long long>(s.framesWritten), f.size ? byteText(*f.size).c_str() : "?");
        std::fflush(stdout);
    }
    QCoreApplication::exit(exitCode);
}

}  // namespace record
