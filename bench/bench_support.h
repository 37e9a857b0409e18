#pragma once
// Helpers the benchmark programs share: clocks, CPU time, running a child process that reports
// "key value" lines on its standard output, medians, and a plain widget that paints appsink
// frames the way the video window control does.

#include "gst/ptr.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace bench {

// The test devices both benchmarks use: a 1280x720 30 fps camera and a 48 kHz stereo microphone.
inline const char* const kScript =
    "camera Bench Camera\n"
    "  format YUY2 1280x720 30\n"
    "  pattern smpte\n"
    "microphone Bench Microphone\n"
    "  format 48000 16 2\n"
    "  enabled-line Mic\n";

// The same devices with the camera at another frame size ("3840x2160").
inline std::string scriptWithSize(const std::string& size, const std::string& fourcc = "YUY2") {
    return "camera Bench Camera\n  format " + fourcc + " " + size + " 30\n  pattern smpte\nmicrophone Bench Microphone\n"
           "  format 48000 16 2\n  enabled-line Mic\n";
}

// The median of the values and their range, "median [min .. max]".
inline std::string medianAndRange(const std::vector<double>& v, const char* format = "%.3f") {
    if (v.empty()) return "-";
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    char a[32], b[32], c[32];
    double m = 0;
    {
        std::vector<double> s(v);
        std::sort(s.begin(), s.end());
        size_t n = s.size();
        m = n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    std::snprintf(a, sizeof a, format, m);
    std::snprintf(b, sizeof b, format, *lo);
    std::snprintf(c, sizeof c, format, *hi);
    return std::string(a) + " [" + b + " .. " + c + "]";
}

// CPU seconds of the X server (BENCH_XSERVER_PID, set by with_xvfb.sh), -1 when unknown.
inline double xServerCpu() {
    const char* pid = std::getenv("BENCH_XSERVER_PID");
    if (!pid || !*pid) return -1;
    std::ifstream st(std::string("/proc/") + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(st)), {});
    const char* p = std::strrchr(stat.c_str(), ')');
    unsigned long utime = 0, stime = 0;
    if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
        return (utime + stime) / double(sysconf(_SC_CLK_TCK));
    return -1;
}

inline std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline double seconds(const timeval& tv) { return double(tv.tv_sec) + tv.tv_usec / 1e6; }

// User plus system CPU time of this process so far, in seconds.
inline double cpuSelf() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

// CPU seconds of each thread of this process, by thread name (threads of one name added up):
// the scheduler's own count in nanoseconds where the kernel keeps one (schedstat), else user and
// system time in clock ticks (10 ms steps, coarse next to a thread that runs ~15 ms a second).
inline std::map<std::string, double> threadCpu() {
    std::map<std::string, double> out;
    const double tick = double(sysconf(_SC_CLK_TCK));
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::string base = std::string("/proc/self/task/") + e->d_name;
            char name[64] = {0};
            if (FILE* f = std::fopen((base + "/comm").c_str(), "r")) {
                if (!std::fgets(name, sizeof name, f)) name[0] = 0;
                std::fclose(f);
            }
            name[std::strcspn(name, "\n")] = 0;
            for (char* c = name; *c; ++c)
                if (*c == ' ') *c = '_';
            unsigned long long runNs = 0;
            bool scheduled = false;
            if (FILE* f = std::fopen((base + "/schedstat").c_str(), "r")) {
                scheduled = std::fscanf(f, "%llu", &runNs) == 1;
                std::fclose(f);
            }
            if (scheduled) {
                out[name] += runNs / 1e9;
                continue;
            }
            char stat[1024] = {0};
            if (FILE* f = std::fopen((base + "/stat").c_str(), "r")) {
                if (!std::fgets(stat, sizeof stat, f)) stat[0] = 0;
                std::fclose(f);
            }
            const char* p = std::strrchr(stat, ')');  // the fields after the name
            unsigned long utime = 0, stime = 0;
            if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
                out[name] += (utime + stime) / tick;
        }
        closedir(d);
    }
    return out;
}

// A line the parent reads: "key value".
inline void report(const char* key, const std::string& value) {
    std::printf("%s %s\n", key, value.c_str());
    std::fflush(stdout);
}
inline void report(const char* key, double value) { report(key, std::to_string(value)); }
inline void report(const char* key, std::int64_t value) { report(key, std::to_string(value)); }

// Reports the CPU each thread used between two threadCpu() readings, per second of the span:
// "THREAD_<name> seconds-per-second".
inline void reportThreads(const std::map<std::string, double>& before, const std::map<std::string, double>& after, double span) {
    for (const auto& [name, cpu] : after) {
        auto it = before.find(name);
        double used = cpu - (it == before.end() ? 0 : it->second);
        if (used > 0) report(("THREAD_" + name).c_str(), used / span);
    }
}

struct ChildResult {
    int exitCode = -1;
    std::map<std::string, std::string> values;  // the child's "key value" lines
    double cpu = 0;                             // the child's user + system CPU (wait4)
    std::int64_t spawnedNs = 0;                 // the parent's clock just before fork

    bool has(const std::string& k) const { return values.count(k) > 0; }
    double num(const std::string& k, double otherwise = -1) const {
        auto it = values.find(k);
        return it == values.end() ? otherwise : std::atof(it->second.c_str());
    }
};

// Runs argv[0] with the arguments, its standard output read into "key value" pairs (other
// lines are passed on to our standard error), and waits for it.
inline ChildResult runChild(const std::vector<std::string>& args, bool quietStderr = false) {
    ChildResult r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    r.spawnedNs = nowNs();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (quietStderr) {
            FILE* devnull = std::fopen("/dev/null", "w");
            if (devnull) dup2(fileno(devnull), STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.cpu = seconds(ru.ru_utime) + seconds(ru.ru_stime);
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        size_t space = line.find(' ');
        if (space != std::string::npos && space > 0 && line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == 0)
            r.values[line.substr(0, space)] = line.substr(space + 1);
        else if (!line.empty())
            std::fprintf(stderr, "  child: %s\n", line.c_str());
    }
    return r;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::string selfExe() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "/proc/self/exe";
    path[n] = 0;
    return path;
}

inline std::string writeTempFile(const std::string& dir, const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return {};
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}

inline std::string makeTempDir(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    const char* d = mkdtemp(buf.data());
    return d ? d : "/tmp";
}

// The frames a window painted, by the timestamps of the frames painted: how many were painted
// and how many of the source's frames between the first and the last were never painted.
class PaintLog {
public:
    void painted(GstClockTime pts, std::int64_t atNs) {
        if (firstNs_ == 0) firstNs_ = atNs;
        if (!counting_) return;
        ++count_;
        if (GST_CLOCK_TIME_IS_VALID(pts)) {
            if (GST_CLOCK_TIME_IS_VALID(lastPts_)) {
                std::int64_t step = std::llround(double(std::int64_t(pts) - std::int64_t(lastPts_)) * fps_ / GST_SECOND);
                if (step > 1) skipped_ += step - 1;
                if (step == 0) ++repeated_;
            }
            lastPts_ = pts;
        }
    }
    void startCounting(double fps) {
        fps_ = fps;
        count_ = skipped_ = repeated_ = 0;
        lastPts_ = GST_CLOCK_TIME_NONE;
        counting_ = true;
    }
    void stopCounting() { counting_ = false; }
    std::int64_t firstPaintNs() const { return firstNs_; }
    std::int64_t count() const { return count_; }
    std::int64_t skipped() const { return skipped_; }
    std::int64_t repeated() const { return repeated_; }

private:
    std::int64_t firstNs_ = 0;
    bool counting_ = false;
    double fps_ = 30;
    std::int64_t count_ = 0, skipped_ = 0, repeated_ = 0;
    GstClockTime lastPts_ = GST_CLOCK_TIME_NONE;
};

inline GstClockTime ptsOf(GstSample* sample) {
    GstBuffer* b = sample ? gst_sample_get_buffer(sample) : nullptr;
    return b ? GST_BUFFER_PTS(b) : GST_CLOCK_TIME_NONE;
}

// A plain widget painting the frames of an appsink (BGRx at the widget's size): the newest
// sample is kept, at most one repaint is queued at a time, and the paint draws the sample with
// QPainter::drawImage — the same way the video window control paints.
class BareVideoWidget : public QWidget {
public:
    BareVideoWidget() { setAttribute(Qt::WA_OpaquePaintEvent); }
    ~BareVideoWidget() override { detach(); }

    void attach(GstElement* appsink) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* sink, gpointer user) -> GstFlowReturn {
            auto* self = static_cast<BareVideoWidget*>(user);
            media::SamplePtr sample = media::SamplePtr::adopt(gst_app_sink_pull_sample(sink));
            if (!sample) return GST_FLOW_OK;
            {
                std::lock_guard lock(self->mutex_);
                self->latest_ = std::move(sample);
                ++self->delivered_;
            }
            if (!self->repaintQueued_.exchange(true))
                QMetaObject::invokeMethod(self, [self] { self->repaintQueued_ = false; self->update(); }, Qt::QueuedConnection);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
    }
    void detach() {
        std::lock_guard lock(mutex_);
        latest_.reset();
    }
    PaintLog& log() { return log_; }
    std::uint64_t delivered() const { return delivered_.load(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        media::SamplePtr sample;
        {
            std::lock_guard lock(mutex_);
            sample = latest_;
        }
        bool ok = false;
        if (sample) {
            GstCaps* caps = gst_sample_get_caps(sample.get());
            GstBuffer* buffer = gst_sample_get_buffer(sample.get());
            GstVideoInfo info;
            GstVideoFrame frame;
            if (caps && buffer && gst_video_info_from_caps(&info, caps) && gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
                QImage image(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_FRAME_WIDTH(&frame),
                             GST_VIDEO_FRAME_HEIGHT(&frame), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
                p.drawImage(rect(), image);
                gst_video_frame_unmap(&frame);
                ok = true;
            }
        }
        if (!ok) p.fillRect(rect(), Qt::black);
        else log_.painted(ptsOf(sample.get()), nowNs());
    }

private:
    std::mutex mutex_;
    media::SamplePtr latest_;
    std::atomic<bool> repaintQueued_{false};
    std::atomic<std::uint64_t> delivered_{0};
    PaintLog log_;
};

}  // namespace bench
