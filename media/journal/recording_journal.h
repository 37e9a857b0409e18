#pragma once
// The recordings of this user that are running, one small entry each in a private folder
// ($XDG_STATE_HOME/vizora/recordings, else ~/.local/state/vizora/recordings; folders 0700,
// entries 0600). An entry is made when a recording starts and removed when its file is
// finished, so an entry whose recorder is gone names a recording that was cut off (a crash, a
// kill, a power cut, the display going away) and may lack its index.
//
// The folder is used only when it is a real folder of this user that nobody else can write
// to; a symlink or a foreign or open folder is left alone, and then there is no journal: the
// recording itself goes on, only the later notice of a cut-off one is lost.

#include <sys/types.h>

#include <string>
#include <vector>

namespace media {

class RecordingJournal {
public:
    struct Entry {
        std::string file;   // the recording, an absolute path
        pid_t pid = 0;      // of its recorder
        std::string path;   // of the entry itself
    };

    // The journal's folder, made when missing; empty when there is none to be had.
    static std::string folder();

    // Notes that this process starts recording into `file`. Returns the entry's path, empty
    // when the journal cannot be written.
    static std::string begin(const std::string& file);
    // The recording of `entryPath` has ended with a finished file.
    static void end(const std::string& entryPath);

    // Entries whose recorder no longer runs.
    static std::vector<Entry> abandoned();
    // Whether a running recorder has `file` in the journal.
    static bool beingRecorded(const std::string& file);
    static void forget(const Entry& entry);
    // Removes the entries of `file` whose recorder no longer runs (the file has been repaired).
    static void forgetAbandoned(const std::string& file);
};

// The recordings in the journal that were cut off and are not finished since; their entries
// are removed (each is reported once), as are those whose file was finished, removed or
// replaced by something that is no recording.
std::vector<std::string> takeCutOffRecordings();

}  // namespace media
