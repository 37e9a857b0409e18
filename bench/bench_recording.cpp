// Recording benchmark: 1280x720 (or --size) 30 fps with 48 kHz stereo into an AVI, with the JPEG and with
// the H.264 (x264) compressor, three ways, each in its own child process:
//   vizora  the real window: the compressor chosen in its list, Start, N seconds, Stop;
//   bare    the same GStreamer graph Vizora builds, from gst_parse_launch, preview painted in a
//           plain widget, ended with end of stream;
//   ffmpeg  ffmpeg doing the same job from its own test sources.
// It reports CPU seconds per second of recording (and ratios to the bare graph), the frames in
// each file against seconds x 30, the time from the stop to a complete file (end of stream at
// the file writer, seen by a probe the bench puts on the writer it finds in the graph, after the
// multiplexer has written its index and rewritten its header), the whole stop (for Vizora the
// btnStop click, which also rebuilds the preview; for bare the end-of-stream round trip), and
// for Vizora the time to the first new preview frame.
//
//   bench_recording [--seconds N] [--rounds N] [--size WxH] [--codecs jpeg,x264] [--paths vizora,bare,ffmpeg]
//                   [--camera YUY2|MJPG] [--keep] [--threads]
// --codecs takes jpeg, x264 and none (the camera's frames into the file as they come).
// BENCH_BARE_SINK=x paints the bare graph's preview with ximagesink from its streaming thread.
// --threads prints the steady CPU of each thread of the children, by thread name.
// BENCH_NO_CLOCK=1 stops the window's recording clock after Start (to see what it costs);
// BENCH_DOT=file writes Vizora's running recording graph as Graphviz.
// BENCH_STOP_TRACE=1 prints, for each run, when end of stream passed each pad after the stop.
//
// Run it under Xvfb (xvfb-run -a bench_recording) or with QT_QPA_PLATFORM=offscreen.

#include "bench_graphs.h"
#include "bench_support.h"

#include "error_dispatch.h"
#include "gst/pad_probe.h"
#include "main_form.h"
#include "unit_main.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kFps = 30;

// The bare graph's preview is painted by a plain Qt widget from an app sink (BENCH_BARE_SINK
// unset or "qt"), or drawn by ximagesink in a window of its own from its streaming thread
// (BENCH_BARE_SINK=x).
std::string bareGraph(const std::string& codec, const std::string& out, const std::string& size, const std::string& camera) {
    const char* sink = std::getenv("BENCH_BARE_SINK");
    return bench::bareGraph(codec, out, size, camera, sink && std::strcmp(sink, "x") == 0 ? "ximagesink" : "appsink");
}

// The test camera's format: YUY2, or MJPG (--camera MJPG).
std::string cameraFormat() {
    const char* c = std::getenv("BENCH_CAMERA");
    return c && *c ? c : "YUY2";
}

void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(std::max(0, ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Records from 1 s after the start until the stop: CPU per second in the steady state, when
// neither building nor finishing a graph counts.
struct Steady {
    double cpu0 = 0, cpu1 = 0;
    std::int64_t t0 = 0, t1 = 0;
    std::map<std::string, double> threads0, threads1;
    void wait(double seconds) {
        pump(1000);
        cpu0 = bench::cpuSelf();
        threads0 = bench::threadCpu();
        t0 = bench::nowNs();
        pump(int(seconds * 1000) - 1000);
        cpu1 = bench::cpuSelf();
        threads1 = bench::threadCpu();
        t1 = bench::nowNs();
    }
    void reportThreads() const { bench::reportThreads(threads0, threads1, (t1 - t0) / 1e9); }
    double perSecond() const { return (cpu1 - cpu0) / ((t1 - t0) / 1e9); }
};

// Calls `fn` with every element of `pipeline`, in bins too, and the name of its factory.
template <typename Fn>
void forEachElement(GstElement* pipeline, Fn fn) {
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* f = gst_element_get_factory(e);
        fn(e, f ? GST_OBJECT_NAME(f) : "");
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

// videorate's counters: frames it dropped (came too early) and repeated (a gap in the stream).
void reportVideorate(GstElement* pipeline) {
    forEachElement(pipeline, [](GstElement* e, const char* factory) {
        if (std::strcmp(factory, "videorate") != 0) return;
        guint64 in = 0, out = 0, drop = 0, dup = 0;
        g_object_get(e, "in", &in, "out", &out, "drop", &drop, "duplicate", &dup, nullptr);
        bench::report("VIDEORATE_IN", std::int64_t(in));
        bench::report("VIDEORATE_DROP", std::int64_t(drop));
        bench::report("VIDEORATE_DUP", std::int64_t(dup));
    });
}

// When end of stream passed the pads of a graph after the stop: probes the bench installs from
// outside on the running graph (the file writer's sink pad always, every pad when asked).
class EosTrace {
public:
    void watch(GstElement* pipeline, bool everyPad) {
        forEachElement(pipeline, [&](GstElement* e, const char* factory) {
            const bool writer = std::strcmp(factory, "filesink") == 0;
            if (writer || everyPad)
                for (GList* l = e->sinkpads; l; l = l->next) add(GST_PAD(l->data), writer);
            if (everyPad)
                for (GList* l = e->srcpads; l; l = l->next) add(GST_PAD(l->data), false);
        });
    }
    std::int64_t fileCompleteNs() const { return state_->fileNs.load(); }
    // What the graph's queues hold at the stop (the backlog end of stream waits behind).
    static void printQueues(GstElement* pipeline) {
        forEachElement(pipeline, [](GstElement* e, const char* factory) {
            if (std::strcmp(factory, "queue") != 0) return;
            guint buffers = 0;
            guint64 time = 0;
            g_object_get(e, "current-level-buffers", &buffers, "current-level-time", &time, nullptr);
            media::GCharPtr path(gst_object_get_path_string(GST_OBJECT(e)));
            std::printf("    queue %s holds %u buffers, %.1f ms\n", path.get(), buffers, time / 1e6);
        });
    }
    // Each pad's end of stream in ms after `t0`, in the order they came.
    void print(std::int64_t t0) const {
        std::lock_guard lock(state_->mutex);
        for (const auto& [pad, ns] : state_->seen) std::printf("    eos %8.1f ms  %s\n", (ns - t0) / 1e6, pad.c_str());
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::pair<std::string, std::int64_t>> seen;
        std::atomic<std::int64_t> fileNs{0};
    };
    void add(GstPad* pad, bool writer) {
        media::GCharPtr path(gst_object_get_path_string(GST_OBJECT(pad)));
        probes_.emplace_back(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                             [state = state_, writer, name = std::string(path ? path.get() : "?")](GstPad*, GstPadProbeInfo* info) {
                                 if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
                                 const std::int64_t now = bench::nowNs();
                                 if (writer) {
                                     std::int64_t none = 0;
                                     state->fileNs.compare_exchange_strong(none, now);
                                 }
                                 std::lock_guard lock(state->mutex);
                                 state->seen.emplace_back(name, now);
                                 return GST_PAD_PROBE_OK;
                             });
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<media::PadProbe> probes_;
};

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const std::int64_t end = bench::nowNs() + std::int64_t(timeoutMs) * 1000000;
    while (!done()) {
        if (bench::nowNs() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!done()) usleep(200);
    }
    return true;
}

// The frames the video window control showed, and when the last one was: each paint that drew
// a frame, timed as it ends, or, where the X sink draws the frames into the control's window,
// each one announced to the window's thread, seen when next asked (the loops below ask every
// fraction of a millisecond).
class PaintWatcher : public QObject {
public:
    explicit PaintWatcher(TVideoWindowControl* control) : control_(control) { control->installEventFilter(this); }
    std::uint64_t count() {
        note();
        return count_;
    }
    std::int64_t lastNs() const { return lastNs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != control_ || event->type() != QEvent::Paint) return false;
        static_cast<QObject*>(control_)->event(event);  // the control's own paint
        note();
        return true;
    }

private:
    void note() {
        if (control_->framesPainted() == seen_) return;
        seen_ = control_->framesPainted();
        ++count_;
        lastNs_ = bench::nowNs();
    }
    TVideoWindowControl* control_;
    std::uint64_t seen_ = 0, count_ = 0;
    std::int64_t lastNs_ = 0;
};

// What every recording child reports of its run: times in ns of the clock, CPU in seconds.
void reportRun(std::int64_t t0, std::int64_t started, std::int64_t stop0, std::int64_t stop1, double cpu0, double cpu1,
               Steady& steady, const EosTrace& trace) {
    bench::report("RECORDED_S", (stop0 - started) / 1e9);
    bench::report("CPU_S", cpu1 - cpu0);
    bench::report("CPU_PER_S", (cpu1 - cpu0) / ((stop0 - started) / 1e9));
    bench::report("STEADY_CPU_PER_S", steady.perSecond());
    steady.reportThreads();
    bench::report("START_MS", (started - t0) / 1e6);
    bench::report("STOP_MS", (stop1 - stop0) / 1e6);
    if (trace.fileCompleteNs()) bench::report("FILE_COMPLETE_MS", (trace.fileCompleteNs() - stop0) / 1e6);
    if (std::getenv("BENCH_STOP_TRACE")) trace.print(stop0);
}

int childVizora(int argc, char** argv, const std::string& codec, double seconds, const char* script, const char* out) {
    setenv("VIZORA_TEST_DEVICES", script, 1);
    int errors = 0;
    ui::setErrorPresenter([&errors](QWidget*, const QString&, const QString& text) {
        ++errors;
        std::fprintf(stderr, "vizora error: %s\n", text.toUtf8().constData());
    });
    unit_main::initialization();
    gst_init(nullptr, nullptr);
    QApplication app(argc, argv);
    bench::report("PLATFORM", QApplication::platformName().toStdString());
    TVideoForm form;
    PaintWatcher watcher(form.VideoWindow);
    ui::dispatch(&form, [&] { form.FormCreate(&form); });
    form.show();
    if (!pumpUntil([&] { return watcher.count() > 0; }, 20000)) {
        bench::report("ERROR", std::string("no preview frame"));
        return 2;
    }
    int index = -1;
    for (const char* name : codec == "jpeg" ? std::vector<const char*>{"JPEG"} : std::vector<const char*>{"x264", "H.264"})
        if (index < 0) index = form.ListBox1->findText(QString::fromUtf8(name), Qt::MatchContains);
    if (codec != "none" && index < 0) {
        bench::report("ERROR", "no video compressor named like " + codec);
        return 2;
    }
    form.ListBox1->setCurrentIndex(codec == "none" ? -1 : index);  // none: the camera's frames as they come
    form.ListBox2->setCurrentIndex(-1);  // sound as PCM
    form.cbZvuk->setChecked(true);
    bench::report("COMPRESSOR", form.ListBox1->currentText().toStdString());
    unit_main::OutputFileName = QString::fromUtf8(out);
    pump(1000);  // the preview settles

    const double cpu0 = bench::cpuSelf();
    const std::int64_t t0 = bench::nowNs();
    form.btnStart->click();
    const std::int64_t started = bench::nowNs();
    if (!form.recording()) {
        bench::report("ERROR", std::string("the recording did not start"));
        return 2;
    }
    if (const char* dot = std::getenv("BENCH_DOT")) {
        QFile f(QString::fromUtf8(dot));
        if (f.open(QIODevice::WriteOnly)) f.write(form.FilterGraph->graphBuilder()->dot().c_str());
    }
    // Diagnostic: without the recording clock's label updates.
    if (std::getenv("BENCH_NO_CLOCK")) form.Timer1->stop();
    Steady steady;
    steady.wait(seconds);  // the recording runs for the seconds asked once Start has returned
    reportVideorate(form.FilterGraph->graphBuilder()->pipeline());
    const std::uint64_t paintsBefore = watcher.count();
    EosTrace trace;
    trace.watch(form.FilterGraph->graphBuilder()->pipeline(), std::getenv("BENCH_STOP_TRACE"));
    if (std::getenv("BENCH_STOP_TRACE")) EosTrace::printQueues(form.FilterGraph->graphBuilder()->pipeline());
    const std::int64_t stop0 = bench::nowNs();
    form.btnStop->click();
    const std::int64_t stop1 = bench::nowNs();
    const double cpu1 = bench::cpuSelf();
    const bool previewBack = pumpUntil([&] { return watcher.count() > paintsBefore; }, 5000);

    reportRun(t0, started, stop0, stop1, cpu0, cpu1, steady, trace);
    if (previewBack) bench::report("PREVIEW_BACK_MS", (watcher.lastNs() - stop0) / 1e6);
    bench::report("ERRORS", std::int64_t(errors));
    bench::report("DONE", std::string("1"));
    std::fflush(stdout);
    _exit(0);  // the figures are out; teardown is not measured
}

int childBare(int argc, char** argv, const std::string& codec, double seconds, const char* out, const std::string& size,
              const std::string& camera) {
    gst_init(nullptr, nullptr);
    QApplication app(argc, argv);
    bench::report("PLATFORM", QApplication::platformName().toStdString());
    bench::BareVideoWidget widget;
    widget.resize(369, 265);
    widget.show();
    GError* raw = nullptr;
    media::ElementPtr pipeline = media::ElementPtr::sink(gst_parse_launch(bareGraph(codec, out, size, camera).c_str(), &raw));
    media::GErrorPtr error(raw);
    if (!pipeline || error) {
        bench::report("ERROR", std::string(error ? error->message : "pipeline"));
        return 2;
    }
    media::ElementPtr sink = media::ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "preview"));
    if (GST_IS_APP_SINK(sink.get())) widget.attach(sink.get());
    media::BusPtr bus = media::BusPtr::adopt(gst_element_get_bus(pipeline.get()));

    const double cpu0 = bench::cpuSelf();
    const std::int64_t t0 = bench::nowNs();
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const std::int64_t started = bench::nowNs();
    Steady steady;
    steady.wait(seconds);
    reportVideorate(pipeline.get());
    EosTrace trace;
    trace.watch(pipeline.get(), std::getenv("BENCH_STOP_TRACE"));
    if (std::getenv("BENCH_STOP_TRACE")) EosTrace::printQueues(pipeline.get());
    const std::int64_t stop0 = bench::nowNs();
    gst_element_send_event(pipeline.get(), gst_event_new_eos());
    std::string failure;
    bool eos = false;
    pumpUntil([&] {
        media::MessagePtr msg = media::MessagePtr::adopt(
            gst_bus_pop_filtered(bus.get(), GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        if (!msg) return false;
        if (GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(msg.get(), &e, nullptr);
            media::GErrorPtr owned(e);
            failure = owned ? owned->message : "error";
        } else {
            eos = true;
        }
        return true;
    }, 10000);
    const std::int64_t stop1 = bench::nowNs();
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    const double cpu1 = bench::cpuSelf();
    widget.detach();
    if (!eos) {
        bench::report("ERROR", failure.empty() ? std::string("no end of stream") : failure);
        return 2;
    }
    reportRun(t0, started, stop0, stop1, cpu0, cpu1, steady, trace);
    bench::report("PREVIEW_PAINTED", std::int64_t(widget.log().firstPaintNs() != 0));
    bench::report("DONE", std::string("1"));
    return 0;
}

std::string capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

std::string probeFrames(const std::string& file) {
    return capture("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 \"" +
                   file + "\" 2>/dev/null");
}

// The video stream's bit rate in kbit/s: its packets' bytes over its frames' duration.
double videoKbps(const std::string& file) {
    std::string sizes = capture("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 \"" + file +
                                "\" 2>/dev/null | awk '{s+=$1; n++} END {print s, n}'");
    double bytes = 0, frames = 0;
    if (std::sscanf(sizes.c_str(), "%lf %lf", &bytes, &frames) != 2 || frames <= 0) return NAN;
    return bytes * 8 / 1000 / (frames / kFps);
}

// ffmpeg doing the same job: its SMPTE bars scrolled by 2 pixels a frame as the GStreamer
// pattern is, in YUY2, with a stereo tone; the video encoder's arguments given.
std::vector<std::string> ffmpegArgs(const std::string& size, const std::string& secs, const std::vector<std::string>& video,
                                    const std::string& out) {
    const double width = std::atof(size.c_str());
    char scroll[64];
    std::snprintf(scroll, sizeof scroll, "%.8f", 2.0 / width);
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                     "smptebars=size=" + size + ":rate=30,scroll=horizontal=" + scroll + ",format=yuyv422",
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-ac", "2", "-t", secs};
    args.insert(args.end(), video.begin(), video.end());
    args.insert(args.end(), {"-c:a", "pcm_s16le", out});
    return args;
}

// x264enc's own rate control as Vizora leaves it: 2048 kbit/s constant bit rate (a 600 ms
// buffer), one key frame at least every 60 frames.
const std::vector<std::string> kFfmpegX264 = {"-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency",
                                              "-pix_fmt", "yuv420p", "-b:v", "2048k", "-maxrate", "2048k",
                                              "-bufsize", "1229k", "-g", "60"};

// The MJPEG quality (-q:v) whose bit rate on ffmpeg's source comes nearest to `kbps`.
int matchMjpegQuality(const std::string& dir, const std::string& size, double kbps) {
    int best = 2;
    double bestDiff = INFINITY;
    for (int q = 2; q <= 12; ++q) {
        const std::string out = dir + "/calibrate.avi";
        auto args = ffmpegArgs(size, "3", {"-c:v", "mjpeg", "-q:v", std::to_string(q)}, out);
        args.erase(std::find(args.begin(), args.end(), "-re"));
        bench::runChild(args, true);
        const double rate = videoKbps(out);
        std::remove(out.c_str());
        std::printf("  calibration: mjpeg -q:v %d gives %.0f kbit/s\n", q, rate);
        if (std::fabs(rate - kbps) < bestDiff) bestDiff = std::fabs(rate - kbps), best = q;
    }
    return best;
}

struct Result {
    bool ok = false;
    double cpuPerS = NAN, steady = NAN, stopMs = NAN, fileMs = NAN, previewMs = NAN, kbps = NAN;
    double dropped = NAN, repeated = NAN;  // videorate's counters
    long frames = -1;
    std::map<std::string, double> threads;
};

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(',', pos);
        if (end == std::string::npos) end = s.size();
        if (end > pos) out.push_back(s.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

Result runOne(const std::string& dir, const std::string& script, const std::string& codec, const std::string& path,
              const std::string& secs, const std::string& size, int mjpegQ, bool keep, int n) {
    Result r;
    const std::string out = dir + "/" + codec + "-" + path + "-" + std::to_string(n) + ".avi";
    bench::ChildResult c;
    if (path == "ffmpeg") {
        std::vector<std::string> video = codec == "jpeg"
                                             ? std::vector<std::string>{"-c:v", "mjpeg", "-q:v", std::to_string(mjpegQ)}
                                             : kFfmpegX264;
        c = bench::runChild(ffmpegArgs(size, secs, video, out));
        r.ok = c.exitCode == 0;
        r.cpuPerS = c.cpu / std::atof(secs.c_str());
    } else {
        std::vector<std::string> args = {bench::selfExe(), "--child", path, codec, secs, size, out};
        if (path == "vizora") args.push_back(script);
        c = bench::runChild(args);
        r.ok = c.exitCode == 0 && c.has("DONE");
        r.cpuPerS = c.num("CPU_PER_S", NAN);
        r.steady = c.num("STEADY_CPU_PER_S", NAN);
        r.dropped = c.num("VIDEORATE_DROP", NAN);
        r.repeated = c.num("VIDEORATE_DUP", NAN);
        r.stopMs = c.num("STOP_MS", NAN);
        r.fileMs = c.num("FILE_COMPLETE_MS", NAN);
        r.previewMs = c.num("PREVIEW_BACK_MS", NAN);
        if (c.has("ERROR")) std::printf("    %s %s: %s\n", codec.c_str(), path.c_str(), c.values["ERROR"].c_str());
        if (c.num("ERRORS", 0) > 0) std::printf("    %s %s: the window showed an error\n", codec.c_str(), path.c_str());
        for (const auto& [k, v] : c.values)
            if (k.rfind("THREAD_", 0) == 0) r.threads[k.substr(7)] = std::atof(v.c_str());
    }
    std::string frames = probeFrames(out);
    r.frames = frames.empty() ? -1 : std::atol(frames.c_str());
    r.kbps = videoKbps(out);
    std::printf("  %-5s %-7s %s: CPU/s %.3f (steady %.3f), %ld frames, %.0f kbit/s, file complete %.1f ms, stop %.1f ms\n",
                codec.c_str(), path.c_str(), r.ok ? "ok" : "FAILED", r.cpuPerS, r.steady, r.frames, r.kbps, r.fileMs, r.stopMs);
    std::fflush(stdout);
    if (!keep) std::remove(out.c_str());
    return r;
}

int parent(double seconds, const std::vector<std::string>& codecs, const std::vector<std::string>& paths, bool keep,
           bool threads, int pairs, const std::string& size) {
    std::string dir = bench::makeTempDir("vizora-bench-recording-");
    std::string script = bench::writeTempFile(dir, "devices.txt", bench::scriptWithSize(size, cameraFormat()));
    char secs[32];
    std::snprintf(secs, sizeof secs, "%g", seconds);
    std::printf("bench_recording: %s camera, %s s of %s 30 fps + 48 kHz stereo per run, %d rounds, files in %s\n", cameraFormat().c_str(), secs, size.c_str(),
                pairs, dir.c_str());

    // ffmpeg's MJPEG at jpegenc's bit rate: measured on a short recording of the bare graph.
    int mjpegQ = 0;
    if (std::find(codecs.begin(), codecs.end(), "jpeg") != codecs.end() &&
        std::find(paths.begin(), paths.end(), "ffmpeg") != paths.end()) {
        Result probe = runOne(dir, script, "jpeg", "bare", "3", size, 0, false, 0);
        mjpegQ = matchMjpegQuality(dir, size, probe.kbps);
        std::printf("  jpegenc writes %.0f kbit/s: ffmpeg's MJPEG runs at -q:v %d\n", probe.kbps, mjpegQ);
    }

    // Rounds of every path in turn, the order reversed every other round, so that a change in
    // the machine's load falls on every path alike.
    std::map<std::pair<std::string, std::string>, std::vector<Result>> results;
    for (int round = 0; round < pairs; ++round)
        for (const auto& codec : codecs) {
            std::vector<std::string> order = paths;
            if (round % 2) std::reverse(order.begin(), order.end());
            for (const auto& path : order)
                results[{codec, path}].push_back(runOne(dir, script, codec, path, secs, size, mjpegQ, keep, round));
        }

    auto column = [](const std::vector<Result>& rs, double Result::*field) {
        std::vector<double> v;
        for (const auto& r : rs)
            if (r.ok && !std::isnan(r.*field)) v.push_back(r.*field);
        return v;
    };
    const double expected = std::round(seconds * kFps);
    std::printf("\nmedians [min .. max] of %d runs; ratios are each round's path over that round's bare graph\n", pairs);
    for (const auto& codec : codecs) {
        const auto& bare = results[{codec, "bare"}];
        for (const auto& path : paths) {
            const auto& rs = results[{codec, path}];
            std::vector<double> ratio, steadyRatio, fileRatio, frames;
            for (size_t i = 0; i < rs.size(); ++i) {
                if (i < bare.size() && bare[i].ok && rs[i].ok) {
                    ratio.push_back(rs[i].cpuPerS / bare[i].cpuPerS);
                    if (!std::isnan(rs[i].steady)) steadyRatio.push_back(rs[i].steady / bare[i].steady);
                    // The file complete against the bare graph's end-of-stream round trip.
                    if (!std::isnan(rs[i].fileMs)) fileRatio.push_back(rs[i].fileMs / bare[i].stopMs);
                }
                if (rs[i].ok) frames.push_back(double(rs[i].frames));
            }
            int failed = 0;
            for (const auto& r : rs) failed += !r.ok;
            std::printf("%-5s %-7s CPU/s %s  vs bare %s  steady %s  vs bare %s\n", codec.c_str(), path.c_str(),
                        bench::medianAndRange(column(rs, &Result::cpuPerS)).c_str(), bench::medianAndRange(ratio, "%.2f").c_str(),
                        bench::medianAndRange(column(rs, &Result::steady)).c_str(),
                        bench::medianAndRange(steadyRatio, "%.2f").c_str());
            std::printf("              frames %s of %.0f  kbit/s %s  stop ms %s  preview back ms %s  vr-drop %s  vr-dup %s%s\n",
                        bench::medianAndRange(frames, "%.0f").c_str(), expected,
                        bench::medianAndRange(column(rs, &Result::kbps), "%.0f").c_str(),
                        bench::medianAndRange(column(rs, &Result::stopMs), "%.1f").c_str(),
                        bench::medianAndRange(column(rs, &Result::previewMs), "%.1f").c_str(),
                        bench::medianAndRange(column(rs, &Result::dropped), "%.0f").c_str(),
                        bench::medianAndRange(column(rs, &Result::repeated), "%.0f").c_str(),
                        failed ? ("  (" + std::to_string(failed) + " failed)").c_str() : "");
            std::printf("              file complete ms %s  vs bare end of stream %s\n",
                        bench::medianAndRange(column(rs, &Result::fileMs), "%.1f").c_str(),
                        bench::medianAndRange(fileRatio, "%.2f").c_str());
            if (threads) {
                std::map<std::string, std::vector<double>> byThread;
                for (const auto& r : rs)
                    for (const auto& [name, v] : r.threads) byThread[name].push_back(v);
                std::printf("              steady CPU by thread (median s/s):");
                for (const auto& [name, v] : byThread)
                    if (bench::median(v) >= 0.0005) std::printf(" %s %.4f", name.c_str(), bench::median(v));
                std::printf("\n");
            }
        }
    }
    if (keep) std::printf("files kept in %s\n", dir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --child PATH CODEC SECONDS SIZE OUT [SCRIPT]
    if (argc >= 7 && std::strcmp(argv[1], "--child") == 0) {
        const std::string path = argv[2], codec = argv[3];
        const double seconds = std::atof(argv[4]);
        if (path == "vizora" && argc >= 8) return childVizora(argc, argv, codec, seconds, argv[7], argv[6]);
        return childBare(argc, argv, codec, seconds, argv[6], argv[5], cameraFormat());
    }
    double seconds = 30;
    int pairs = 3;
    std::string size = "1280x720";
    std::vector<std::string> codecs = {"jpeg", "x264"}, paths = {"vizora", "bare", "ffmpeg"};
    bool keep = false, threads = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--keep") keep = true;
        else if (a == "--threads") threads = true;
        else if (i + 1 < argc && a == "--seconds") seconds = std::atof(argv[++i]);
        else if (i + 1 < argc && a == "--codecs") codecs = split(argv[++i]);
        else if (i + 1 < argc && a == "--paths") paths = split(argv[++i]);
        else if (i + 1 < argc && a == "--rounds") pairs = std::max(1, std::atoi(argv[++i]));
        else if (i + 1 < argc && a == "--size") size = argv[++i];
        else if (i + 1 < argc && a == "--camera") setenv("BENCH_CAMERA", argv[++i], 1);  // the children see it too
    }
    return parent(std::max(1.0, seconds), codecs, paths, keep, threads, pairs, size);
}
