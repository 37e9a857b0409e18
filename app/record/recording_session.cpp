#include "recording_session.h"

#include "failure.h"
#include "journal/recording_journal.h"
#include "session/quiet_source_guard.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace record {
namespace {

constexpr int kTickMs = 500;
constexpr int kTicksPerPlainLine = 10;  // a plain line every 5 s in a log
// A --duration ends on the picture's stamps; should the picture stop coming, the wall clock
// ends the recording this much later.
constexpr std::int64_t kDurationSlackMs = 5000;

std::string nearlyFullText(const std::string& file, const media::DiskRoom& room) {
    return "the disk is nearly full: " + byteText(room.free) + " free for " + file + ", and a recording needs " +
           byteText(room.needed) + " to be sure of a complete file";
}

std::string endedText(const std::string& file, const media::DiskRoom& room) {
    return nearlyFullText(file, room) + "; the recording was ended there, and its file is complete";
}

// What the file's fate adds to the outcome; empty when the file is the one recorded.
std::string lostFileText(media::OutputFileLock::Fate fate, const std::string& path) {
    switch (fate) {
    case media::OutputFileLock::Fate::Kept: return {};
    case media::OutputFileLock::Fate::Removed: return path + " was removed while it was being recorded; the recording is lost";
    case media::OutputFileLock::Fate::Replaced:
        return path + " was replaced by another file while it was being recorded; the recording is not in it";
    }
    return {};
}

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
    if (duration_) {
        plan_.length = std::chrono::nanoseconds(std::llround(*duration_ * 1e9));
        session_.onLengthReached = [this] { finishWith(0, {}); };
    }
    // The claim on the output file and the disk's room; ended while there is still room for
    // the index and what is on its way to the file.
    session_.addOutputWatch(output_);
    output_->onNearlyFull = [this](const media::DiskRoom& room) {
        endedByDisk_ = true;
        finishWith(1, endedText(plan_.outputFile, room));
    };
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
    } catch (const media::DiskRoomError& e) {
        media::RecordingJournal::end(journalEntry_);
        throw Failure(nearlyFullText(plan_.outputFile, e.room));
    } catch (const std::exception& e) {
        media::RecordingJournal::end(journalEntry_);
        throw Failure(e.what());
    }
    std::printf("Recording to %s; Ctrl+C finishes the file.\n", plan_.outputFile.c_str());
    sinceStart_.start();
    tick(true);
    ticker_.start();
}

void RecordingSession::tick(bool plainLine) {
    if (duration_ && !finishing_ && double(sinceStart_.elapsed() - kDurationSlackMs) >= *duration_ * 1000) {
        finishWith(0, {});
        return;
    }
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
    // A file taken away meanwhile does not hold this recording, whatever the graph says.
    const std::string lost = lostFileText(output_->release(), plan_.outputFile);
    if (!why.empty()) error = error.empty() ? why : error + "; " + why;
    else if (!lost.empty()) error = error.empty() ? lost : error + "; " + lost;
    else if (!error.empty() && !endedByDisk_)
        error += s.framesWritten ? " (the file keeps what was written)" : "; no frame was recorded";
    else if (error.empty() && s.framesWritten == 0) {
        // A file without a single frame is no recording, whatever ended it.
        error = "no frame was recorded: the video device delivered nothing";
        exitCode = 1;
    }
    if (!why.empty() || !lost.empty()) exitCode = 1;
    if (!error.empty()) {
        printError(error);
    } else {
        const FileState f = fileState(plan_.outputFile);
        std::printf("Finished %s: %s, %llu frames, %s\n", plan_.outputFile.c_str(), elapsedText(s.position).c_str(),
                    static_cast<unsigned long long>(s.framesWritten), f.size ? byteText(*f.size).c_str() : "?");
        std::fflush(stdout);
    }
    QCoreApplication::exit(exitCode);
}

}  // namespace record
