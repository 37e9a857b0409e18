#pragma once
// Helpers for benchmarks that run the shipped programs from outside: starting a process with
// its own environment (and cores), reading its CPU per thread and its memory from /proc,
// running a command for its output, and driving the real window with xdotool.

#include "bench_support.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

namespace bench {

// Starts `args` with the variables of `env` set (an empty value unsets it), its output into
// `log` (or /dev/null), on the cores of `cpus` ("6,7"; empty: wherever the caller may run).
inline pid_t startProcess(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
                          const std::string& log = "", const std::string& cpus = "") {
    pid_t pid = fork();
    if (pid != 0) return pid;
    for (const auto& [k, v] : env) {
        if (v.empty()) unsetenv(k.c_str());
        else setenv(k.c_str(), v.c_str(), 1);
    }
    if (!cpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        std::stringstream s(cpus);
        for (std::string item; std::getline(s, item, ',');) CPU_SET(std::atoi(item.c_str()), &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    int fd = open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) dup2(fd, STDOUT_FILENO), dup2(fd, STDERR_FILENO), close(fd);
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, STDIN_FILENO), close(in);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Whether our child `pid` still runs (it is not reaped here).
inline bool running(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Sends `sig` to our child `pid` and waits up to `boundMs` for it to end, then kills it.
// Returns its exit code (128 + signal when killed by one), -1 when it had to be killed.
inline int stopProcess(pid_t pid, int sig, int boundMs) {
    if (running(pid)) kill(pid, sig);
    const std::int64_t end = nowNs() + std::int64_t(boundMs) * 1000000;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (nowNs() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(5000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The CPU time each live thread of `pid` has run, in seconds, by thread name (threads of one
// name added up), from the scheduler's nanosecond counters.
inline std::map<std::string, double> processThreadCpu(pid_t pid) {
    std::map<std::string, double> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(base.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string task = base + "/" + e->d_name;
            std::string name = readText(task + "/comm");
            while (!name.empty() && name.back() == '\n') name.pop_back();
            for (char& c : name)
                if (c == ' ') c = '_';
            const double ns = std::atof(readText(task + "/schedstat").c_str());
            out[name] += ns / 1e9;
        }
        closedir(d);
    }
    return out;
}

inline double total(const std::map<std::string, double>& threads) {
    double t = 0;
    for (const auto& [name, v] : threads) t += v;
    return t;
}

// The resident memory of `pid` in MiB.
inline double rssMiB(pid_t pid) {
    std::istringstream s(readText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(s, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return -1;
}

inline long long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// A word for a shell command line, quoted.
inline std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The standard output of a shell command, without its last newlines.
inline std::string commandOutput(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to `boundMs` for `done`, polling every 20 ms.
template <typename F>
bool waitUntil(F done, int boundMs) {
    const std::int64_t end = nowNs() + std::int64_t(boundMs) * 1000000;
    while (!done()) {
        if (nowNs() > end) return false;
        sleepMs(20);
    }
    return true;
}

// The real window, driven as a user drives it, by pointer events on the X display: the window
// of process `pid`, its compressor list and its Start button at their places in the window.
class WindowDriver {
public:
    explicit WindowDriver(pid_t pid) : pid_(pid) {}

    // Waits for the window to be mapped; false after the bound.
    bool waitForWindow(int boundMs) {
        return waitUntil([&] {
            std::string ids = commandOutput("xdotool search --all --onlyvisible --pid " + std::to_string(pid_) +
                                            " --name '^Vizora - video$' 2>/dev/null");
            if (ids.empty()) return false;
            window_ = ids.substr(0, ids.find('\n'));
            return true;
        }, boundMs);
    }
    // Chooses the video compressor at `index` of the list (-1: none, as the list starts): one
    // wheel step down from the empty choice selects the first entry.
    void chooseCompressor(int index) {
        if (index < 0) return;
        xdotool("mousemove --window " + window_ + " 516 154 click --repeat " + std::to_string(index + 1) + " --delay 40 5");
    }
    void clickStart() { xdotool("mousemove --window " + window_ + " 440 42 click 1"); }

private:
    static void xdotool(const std::string& args) { commandOutput("xdotool " + args + " 2>&1"); }
    pid_t pid_;
    std::string window_;
};

// The graph the window published last (in $XDG_RUNTIME_DIR/vizora), as Graphviz text.
inline std::string publishedGraph(const std::string& runtimeDir, pid_t pid) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "pid %x.dot", unsigned(pid));
    std::string text;
    const std::string dir = runtimeDir + "/vizora";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > std::strlen(suffix) && name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
                text = readText(dir + "/" + name);
        }
        closedir(d);
    }
    return text;
}

inline int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace bench
