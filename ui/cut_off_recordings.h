#pragma once
// Recordings that were cut off (the program killed or crashed, the power or the display gone)
// are named the next time the window starts, with the command that repairs them; the
// journal of running recordings (media/journal) is how they are known.

#include <QString>

#include <string>

class QWidget;

namespace ui {

// Shows one message naming the cut-off recordings found since the last start, if any; true
// when there were some.
bool reportCutOffRecordings(QWidget* window);

// The window's entry in the journal for the recording it runs: made at Start, removed when the
// file has been finished. A finish that left the file incomplete keeps it, so the next start
// names that file too.
class RecordingNote {
public:
    void started(const QString& file);
    void finished();

private:
    std::string entry_;
    std::string file_;
};

// The shell command that repairs `file`, quoted for any path.
QString repairCommand(const QString& file);

}  // namespace ui
