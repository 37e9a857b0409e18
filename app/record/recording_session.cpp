#include "recording_session.h"

#include "failure.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace record {
namespace {

constexpr int kTickMs = 500;
constexpr int kTicksPerPlainLine = 10;  // a plain line every 5 s in a log
// A --duration ends on the picture's stamps; should the picture stop coming, the wall clock
// ends the recording this much later.
constexpr std::int64_t kDurationSlackMs = 5000;

// The rate an uncompressed stream of the plan writes at (0 where a compressor decides it).
std::uint64_t expectedRate(const media::RecordingPlan& plan) {
    std::uint64_t rate = 0;
    if (!plan.videoCompressor && plan.videoFormat) rate += media::uncompressedBytesPerSecond(*plan.videoFormat);
    if (plan.sound && !plan.audioCompressor && plan.audioFormat) rate += media::uncompressedBytesPerSecond(*plan.audioFormat);
    return rate;
}

std::string nearlyFullText(const std::string& file, const media::DiskRoom& room) {
    return "the disk is nearly full: " + byteText(room.free) + " free for " + file + ", and a recording needs " +
           byteText(room.needed) + " to be sure of a complete file";
}

std::string endedText(const std::string& file, const media::DiskRoom& room) {
    return nearlyFullText(file, room) + "; the recording was ended there, and its file is complete";
}

// What the file's fate adds to the outcome; empty when the file is the one recorded.
std::string lostFileText(const media::OutputFileLock& lock) {
    switch (lock.fate()) {
    case media::OutputFileLock::Fate::Kept: return {};
    case media::OutputFileLock::Fate::Removed: return lock.path() + " was removed while it was being recorded; the recording is lost";
    case media::OutputFileLock::Fate::Replaced:
        return lock.path() + " was replaced by another file while it was being recorded; the recording is not in it";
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

RecordingSession::RecordingSession(media::RecordingPlan plan, std::optional<double> durationSeconds)
    : plan_(std::move(plan)), duration_(durationSeconds), diskGuard_(plan_.outputFile, expectedRate(plan_)) {
    ticker_.setInterval(kTickMs);
    QObject::connect(&ticker_, &QTimer::timeout, this, [this] { tick(++ticks_ % kTicksPerPlainLine == 0); });
    if (duration_) {
        graph_.length = std::chrono::nanoseconds(std::llround(*duration_ * 1e9));
        graph_.onLengthReached = [this] { finishWith(0, {}); };
    }
    graph_.onFault = [this](const media::GraphEvent& e) { onFault(e); };
    graph_.onEnded = [this] { finishWith(0, {}); };
}

void RecordingSession::start() {
    // Both refusals come before the old file is removed.
    if (const auto room = diskGuard_.roomToStart(); room && !room->enough())
        throw Failure(nearlyFullText(plan_.outputFile, *room));
    try {
        outputLock_ = media::OutputFileLock::claim(plan_.outputFile);
        graph_.start(plan_);
    } catch (const std::exception& e) {
        outputLock_.abandon();  // no empty file is left where the recording did not start
        throw Failure(e.what());
    }
    // Ended while there is still room for the index and what is on its way to the file.
    diskGuard_.start([this](const media::DiskRoom& room) {
        endedByDisk_ = true;
        finishWith(1, endedText(plan_.outputFile, room));
    });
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
    status_.show(statusText(graph_.stats(), fileState(plan_.outputFile)), plainLine);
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
        ticker_.stop();
        tick(true);
        status_.close();
        printError(text + " (the file keeps what was written)");
        std::_Exit(1);
    }
    finishWith(1, text);
}

void RecordingSession::finishWith(int exitCode, std::string error) {
    if (finishing_) return;
    finishing_ = true;
    diskGuard_.stop();
    graph_.finish([this, exitCode, error](const std::string& why) mutable {
        ticker_.stop();
        tick(true);
        status_.close();
        if (!why.empty()) {
            // The writer is stuck: taking the graph down would wait for it, so the process
            // ends here; what reached the file stays there.
            printError(error.empty() ? why : error + "; " + why);
            std::_Exit(1);
        }
        // A file taken away meanwhile does not hold this recording, whatever the graph says.
        if (const std::string lost = lostFileText(outputLock_); !lost.empty()) {
            error = error.empty() ? lost : error + "; " + lost;
            exitCode = 1;
        } else if (!error.empty() && !endedByDisk_) {
            error += " (the file keeps what was written)";
        }
        outputLock_.release();
        if (!error.empty()) {
            printError(error);
        } else {
            const media::RecordingStats s = graph_.stats();
            const FileState f = fileState(plan_.outputFile);
            std::printf("Finished %s: %s, %llu frames, %s\n", plan_.outputFile.c_str(), elapsedText(s.position).c_str(),
                        static_cast<unsigned long long>(s.framesWritten), f.size ? byteText(*f.size).c_str() : "?");
            std::fflush(stdout);
        }
        QCoreApplication::exit(exitCode);
    });
}

}  // namespace record
