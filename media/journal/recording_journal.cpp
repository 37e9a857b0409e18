#include "journal/recording_journal.h"

#include "avi/avi_file.h"
#include "avi/avi_repair.h"
#include "gst/file_descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace media {
namespace {

constexpr const char* kMagic = "vizora-recording 1";
constexpr off_t kMaxEntry = 64 * 1024;

// A folder of this user that only the user can change, made (0700) when missing.
bool privateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Makes the folders of an absolute path that are missing (0700), as the base-directory rules
// ask of a state folder that does not exist yet: $XDG_STATE_HOME may name one below a folder
// that is missing too.
void makeMissingFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
}

// The folder the user's state goes into: $XDG_STATE_HOME when absolute, else ~/.local/state.
std::string stateHome() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + "/.local/state";
}

// When a process began, in clock ticks since boot (a pid reused by a later process differs),
// and whether it still runs: a killed process nobody has reaped yet is a zombie, not a recorder.
struct ProcessState {
    bool exists = false, zombie = false;
    std::string start;
};

ProcessState processState(pid_t pid) {
    ProcessState out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');  // the command's name may hold blanks and brackets
    if (close == std::string::npos) return out;
    out.exists = true;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 3) out.zombie = field == "Z" || field == "X";
        if (i == 22) out.start = field;
    }
    return out;
}

bool running(pid_t pid, const std::string& start) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    const ProcessState now = processState(pid);
    if (!now.exists) return true;  // no /proc to tell: alive by its signal
    return !now.zombie && (start.empty() || now.start == start);
}

struct StoredEntry {
    RecordingJournal::Entry entry;
    std::string start;
};

// An entry's three lines and the recording's path after them (a path may hold line breaks).
bool readEntry(const std::string& path, StoredEntry& out) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxEntry) return false;
    std::string text(std::size_t(st.st_size), '\0');
    if (::read(fd.get(), text.data(), text.size()) != ssize_t(text.size())) return false;
    std::size_t at = 0;
    auto line = [&](std::string& into) {
        const auto nl = text.find('\n', at);
        if (nl == std::string::npos) return false;
        into = text.substr(at, nl - at);
        at = nl + 1;
        return true;
    };
    std::string magic, pid;
    if (!line(magic) || magic != kMagic || !line(pid) || !line(out.start)) return false;
    out.entry.pid = pid_t(std::atol(pid.c_str()));
    out.entry.file = text.substr(at);
    out.entry.path = path;
    return !out.entry.file.empty();
}

std::vector<StoredEntry> allEntries() {
    std::vector<StoredEntry> out;
    const std::string dir = RecordingJournal::folder();
    if (dir.empty()) return out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!name.ends_with(".rec")) continue;
        StoredEntry s;
        if (readEntry(dir + "/" + name, s)) out.push_back(std::move(s));
    }
    ::closedir(d);
    return out;
}

std::string absolute(const std::string& file) {
    std::error_code ec;
    const auto p = std::filesystem::absolute(file, ec);
    return ec ? file : p.lexically_normal().string();
}

}  // namespace

std::string RecordingJournal::folder() {
    const std::string state = stateHome();
    if (state.empty()) return {};
    makeMissingFolders(state);  // the user's own state folder may be shared by programs; ours is not
    const std::string vizora = state + "/vizora";
    const std::string recordings = vizora + "/recordings";
    if (!privateFolder(vizora) || !privateFolder(recordings)) return {};
    return recordings;
}

std::string RecordingJournal::begin(const std::string& file) {
    const std::string dir = folder();
    if (dir.empty()) return {};
    static std::atomic<unsigned> sequence{0};
    const pid_t pid = ::getpid();
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    const std::string name = dir + "/" + std::to_string(pid) + "-" + std::to_string(++sequence) + "-" + std::to_string(now);
    const std::string text = std::string(kMagic) + "\n" + std::to_string(pid) + "\n" + processState(pid).start + "\n" + absolute(file);
    // Written whole under a temporary name, then renamed: a reader never sees half an entry.
    {
        FileDescriptor fd(::open((name + ".tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) return {};
        if (::write(fd.get(), text.data(), text.size()) != ssize_t(text.size())) {
            ::unlink((name + ".tmp").c_str());
            return {};
        }
    }
    if (::rename((name + ".tmp").c_str(), (name + ".rec").c_str()) != 0) {
        ::unlink((name + ".tmp").c_str());
        return {};
    }
    return name + ".rec";
}

void RecordingJournal::end(const std::string& entryPath) {
    if (!entryPath.empty()) ::unlink(entryPath.c_str());
}

std::vector<RecordingJournal::Entry> RecordingJournal::abandoned() {
    std::vector<Entry> out;
    for (const StoredEntry& s : allEntries())
        if (!running(s.entry.pid, s.start)) out.push_back(s.entry);
    return out;
}

bool RecordingJournal::beingRecorded(const std::string& file) {
    const std::string wanted = absolute(file);
    for (const StoredEntry& s : allEntries())
        if (s.entry.file == wanted && running(s.entry.pid, s.start)) return true;
    return false;
}

void RecordingJournal::forget(const Entry& entry) { ::unlink(entry.path.c_str()); }

void RecordingJournal::forgetAbandoned(const std::string& file) {
    const std::string wanted = absolute(file);
    for (const Entry& e : abandoned())
        if (e.file == wanted) forget(e);
}

std::vector<std::string> takeCutOffRecordings() {
    std::vector<std::string> cutOff;
    for (const RecordingJournal::Entry& e : RecordingJournal::abandoned()) {
        bool finished = true;  // a file that is gone or no recording needs no repair
        try {
            struct stat st {};
            if (::stat(e.file.c_str(), &st) == 0) finished = avi::isFinishedRecording(e.file);
        } catch (const avi::AviError&) {
        }
        if (!finished && std::find(cutOff.begin(), cutOff.end(), e.file) == cutOff.end()) cutOff.push_back(e.file);
        RecordingJournal::forget(e);
    }
    return cutOff;
}

}  // namespace media
