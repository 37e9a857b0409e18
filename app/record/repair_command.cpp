/*
 * Runs the repair of one recording and turns the outcome into a message and an exit status. The
 * journal is asked first, so a file still being recorded is refused before the repair opens it.
 * The repair reports its steps to a callback, which the tests use to cut it short.
 */
#include "repair_command.h"

#include "avi/avi_file.h"
#include "avi/avi_repair.h"
#include "journal/recording_journal.h"
#include "recording_session.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace record {
namespace {

// VIZORA_REPAIR_KILL_AFTER=index|parts ends the repair with SIGKILL once that step is on the
// disk: how the tests show that an interrupted repair leaves a file the next one completes.
void killAfterStepFromEnvironment(media::avi::RepairStep step) {
    // An unset variable gives null, which strcmp must not receive.
    const char* at = std::getenv("VIZORA_REPAIR_KILL_AFTER");
    if (!at) return;
    using S = media::avi::RepairStep;
    // SIGKILL cannot be caught, so no destructor or exit handler gets to tidy up after the step.
    if ((step == S::IndexWritten && std::strcmp(at, "index") == 0) || (step == S::PartsWritten && std::strcmp(at, "parts") == 0))
        std::raise(SIGKILL);
}

}  // namespace

// Only AviError becomes exit status 1; another exception passes on to the caller.
int repairFile(const std::string& file) {
    if (media::RecordingJournal::beingRecorded(file)) {
        printError(file + " is being recorded right now; repair it after the recording has ended");
        return 1;
    }
    try {
        const media::avi::RepairReport r = media::avi::repairRecording(file, killAfterStepFromEnvironment);
        // Reached only when the repair did not throw, so a failed one keeps its journal entry. A
        // file found complete is forgotten too.
        media::RecordingJournal::forgetAbandoned(file);
        if (r.wasFinished) {
            std::printf("%s is complete; left as it is.\n", file.c_str());
            return 0;
        }
        std::printf("Repaired %s: %llu video frames (%.1f s), %llu sound chunks, in %d RIFF part%s; index and lengths "
                    "written.\n",
                    file.c_str(), static_cast<unsigned long long>(r.videoFrames), r.seconds,
                    static_cast<unsigned long long>(r.soundChunks), r.parts, r.parts == 1 ? "" : "s");
        if (r.droppedBytes)
            std::printf("The last %llu bytes held no whole chunk (one cut short, or space that never got its data); "
                        "they are not part of the repaired file.\n",
                        static_cast<unsigned long long>(r.droppedBytes));
        return 0;
    } catch (const media::avi::AviError& e) {
        printError(e.what());
        return 1;
    }
}

}  // namespace record
