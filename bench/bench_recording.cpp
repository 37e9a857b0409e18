// Recording benchmark: 1280x720 30 fps with 48 kHz stereo into an AVI, with the JPEG and with
// the H.264 (x264) compressor, three ways, each in its own child process:
//   vizora  the real window: the compressor chosen in its list, Start, N seconds, Stop;
//   bare    the same GStreamer graph Vizora builds, from gst_parse_launch, preview painted in a
//           plain widget, ended with end of stream;
//   ffmpeg  ffmpeg doing the same job from its own test sources.
// It reports CPU seconds per second of recording (and ratios to the bare graph), the frames in
// each file against seconds x 30, and for Vizora the time from the Stop click to a complete
// file and to the first new preview frame.
//
//   bench_recording [--seconds N] [--codecs jpeg,x264] [--paths vizora,bare,ffmpeg] [--keep] [--threads]
// --threads prints the steady CPU of each thread of the children, by thread name.
// BENCH_NO_CLOCK=1 stops the window's recording clock after Start (to see what it costs);
// BENCH_DOT=file writes Vizora's running recording graph as Graphviz.
//
// Run it under Xvfb (xvfb-run -a bench_recording) or with QT_QPA_PLATFORM=offscreen.

#include "bench_support.h"

#include "error_dispatch.h"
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

// What Vizora's graph holds for this camera and microphone (media/graph/capture_graph_builder.cpp,
// media/graph/video_window.cpp, the encoder defaults of media/devices/encoder_catalogue.cpp).
std::string bareGraph(const std::string& codec, const std::string& out) {
    const std::string encoder = codec == "jpeg" ? "jpegenc" : "x264enc speed-preset=veryfast tune=zerolatency key-int-max=60";
    return "videotestsrc is-live=true pattern=smpte horizontal-speed=2 ! "
           "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1 ! tee name=vt allow-not-linked=true "
           "vt. ! queue leaky=downstream max-size-buffers=2 max-size-bytes=0 max-size-time=0 ! videoscale ! videoconvert ! "
           "video/x-raw,format=BGRx,width=369,height=265,pixel-aspect-ratio=1/1 ! "
           "appsink name=preview sync=false max-buffers=1 drop=true enable-last-sample=false qos=false "
           "vt. ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000 ! videorate ! video/x-raw,framerate=30/1 ! "
           "videoconvert ! video/x-raw,format=I420 ! " +
           encoder +
           " ! mux.video_0 "
           "audiotestsrc is-live=true freq=440 volume=0.3 ! audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved ! "
           "tee allow-not-linked=true ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=2000000000 ! audiorate ! "
           "mux.audio_0 "
           "avimux name=mux bigfile=true ! filesink async=false location=\"" +
           out + "\"";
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

// videorate's counters: frames it dropped (came too early) and repeated (a gap in the stream).
void reportVideorate(GstElement* pipeline) {
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* f = gst_element_get_factory(e);
        if (f && std::strcmp(GST_OBJECT_NAME(f), "videorate") == 0) {
            guint64 in = 0, out = 0, drop = 0, dup = 0;
            g_object_get(e, "in", &in, "out", &out, "drop", &drop, "duplicate", &dup, nullptr);
            bench::report("VIDEORATE_IN", std::int64_t(in));
            bench::report("VIDEORATE_DROP", std::int64_t(drop));
            bench::report("VIDEORATE_DUP", std::int64_t(dup));
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const std::int64_t end = bench::nowNs() + std::int64_t(timeoutMs) * 1000000;
    while (!done()) {
        if (bench::nowNs() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!done()) usleep(200);
    }
    return true;
}

// The moment of each paint of the video window control that drew a frame.
class PaintWatcher : public QObject {
public:
    explicit PaintWatcher(TVideoWindowControl* control) : control_(control) { control->installEventFilter(this); }
    std::uint64_t count() const { return count_; }
    std::int64_t lastNs() const { return lastNs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != control_ || event->type() != QEvent::Paint) return false;
        const auto before = control_->framesPainted();
        static_cast<QObject*>(control_)->event(event);  // the control's own paint
        if (control_->framesPainted() > before) {
            ++count_;
            lastNs_ = bench::nowNs();
        }
        return true;
    }

private:
    TVideoWindowControl* control_;
    std::uint64_t count_ = 0;
    std::int64_t lastNs_ = 0;
};

// What every recording child reports of its run: times in ns of the clock, CPU in seconds.
void reportRun(std::int64_t t0, std::int64_t started, std::int64_t stop0, std::int64_t stop1, double cpu0, double cpu1,
               Steady& steady) {
    bench::report("RECORDED_S", (stop0 - started) / 1e9);
    bench::report("CPU_S", cpu1 - cpu0);
    bench::report("CPU_PER_S", (cpu1 - cpu0) / ((stop0 - started) / 1e9));
    bench::report("STEADY_CPU_PER_S", steady.perSecond());
    steady.reportThreads();
    bench::report("START_MS", (started - t0) / 1e6);
    bench::report("STOP_MS", (stop1 - stop0) / 1e6);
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
    if (index < 0) {
        bench::report("ERROR", "no video compressor named like " + codec);
        return 2;
    }
    form.ListBox1->setCurrentIndex(index);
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
    // Diagnostic: without the recording clock's label updates (every 10 ms).
    if (std::getenv("BENCH_NO_CLOCK")) form.Timer1->stop();
    Steady steady;
    steady.wait(seconds);  // the recording runs for the seconds asked once Start has returned
    reportVideorate(form.FilterGraph->graphBuilder()->pipeline());
    const std::uint64_t paintsBefore = watcher.count();
    const std::int64_t stop0 = bench::nowNs();
    form.btnStop->click();
    const std::int64_t stop1 = bench::nowNs();
    const double cpu1 = bench::cpuSelf();
    const bool previewBack = pumpUntil([&] { return watcher.count() > paintsBefore; }, 5000);

    reportRun(t0, started, stop0, stop1, cpu0, cpu1, steady);
    if (previewBack) bench::report("PREVIEW_BACK_MS", (watcher.lastNs() - stop0) / 1e6);
    bench::report("ERRORS", std::int64_t(errors));
    bench::report("DONE", std::string("1"));
    std::fflush(stdout);
    _exit(0);  // the figures are out; teardown is not measured
}

int childBare(int argc, char** argv, const std::string& codec, double seconds, const char* out) {
    gst_init(nullptr, nullptr);
    QApplication app(argc, argv);
    bench::report("PLATFORM", QApplication::platformName().toStdString());
    bench::BareVideoWidget widget;
    widget.resize(369, 265);
    widget.show();
    GError* raw = nullptr;
    media::ElementPtr pipeline = media::ElementPtr::sink(gst_parse_launch(bareGraph(codec, out).c_str(), &raw));
    media::GErrorPtr error(raw);
    if (!pipeline || error) {
        bench::report("ERROR", std::string(error ? error->message : "pipeline"));
        return 2;
    }
    media::ElementPtr sink = media::ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "preview"));
    widget.attach(sink.get());
    media::BusPtr bus = media::BusPtr::adopt(gst_element_get_bus(pipeline.get()));

    const double cpu0 = bench::cpuSelf();
    const std::int64_t t0 = bench::nowNs();
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const std::int64_t started = bench::nowNs();
    Steady steady;
    steady.wait(seconds);
    reportVideorate(pipeline.get());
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
    reportRun(t0, started, stop0, stop1, cpu0, cpu1, steady);
    bench::report("PREVIEW_PAINTED", std::int64_t(widget.log().firstPaintNs() != 0));
    bench::report("DONE", std::string("1"));
    return 0;
}

std::string probeFrames(const std::string& file) {
    std::string cmd = "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 \"" +
                      file + "\" 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

struct Result {
    std::string codec, path;
    bool ok = false;
    double cpuPerS = NAN, steady = NAN, recorded = NAN, stopMs = NAN, previewMs = NAN;
    double dropped = NAN, repeated = NAN;  // videorate's counters
    long frames = -1;
    std::string note;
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

int parent(double seconds, const std::vector<std::string>& codecs, const std::vector<std::string>& paths, bool keep,
           bool threads) {
    std::string dir = bench::makeTempDir("vizora-bench-recording-");
    std::string script = bench::writeTempFile(dir, "devices.txt", bench::kScript);
    std::string exe = bench::selfExe();
    std::vector<Result> results;
    std::string platform;
    char secs[32];
    std::snprintf(secs, sizeof secs, "%g", seconds);
    std::printf("bench_recording: %s s of 1280x720 30 fps + 48 kHz stereo per run, files in %s\n", secs, dir.c_str());
    for (const auto& codec : codecs) {
        for (const auto& path : paths) {
            Result r;
            r.codec = codec;
            r.path = path;
            std::string out = dir + "/" + codec + "-" + path + ".avi";
            bench::ChildResult c;
            if (path == "ffmpeg") {
                std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                                 "testsrc2=size=1280x720:rate=30", "-f", "lavfi", "-i",
                                                 "sine=frequency=440:sample_rate=48000", "-ac", "2", "-t", secs};
                if (codec == "jpeg") args.insert(args.end(), {"-c:v", "mjpeg"});
                else args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-pix_fmt", "yuv420p"});
                args.insert(args.end(), {"-c:a", "pcm_s16le", out});
                c = bench::runChild(args);
                r.ok = c.exitCode == 0;
                r.cpuPerS = c.cpu / seconds;
                r.recorded = seconds;
            } else {
                std::vector<std::string> args = {exe, "--child", path, codec, secs};
                if (path == "vizora") args.push_back(script);
                args.push_back(out);
                c = bench::runChild(args);
                r.ok = c.exitCode == 0 && c.has("DONE");
                if (c.has("PLATFORM")) platform = c.values["PLATFORM"];
                r.cpuPerS = c.num("CPU_PER_S", NAN);
                r.steady = c.num("STEADY_CPU_PER_S", NAN);
                r.dropped = c.num("VIDEORATE_DROP", NAN);
                r.repeated = c.num("VIDEORATE_DUP", NAN);
                r.recorded = c.num("RECORDED_S", NAN);
                r.stopMs = c.num("STOP_MS", NAN);
                r.previewMs = c.num("PREVIEW_BACK_MS", NAN);
                if (c.has("COMPRESSOR")) r.note = c.values["COMPRESSOR"];
                if (c.has("ERROR")) r.note = c.values["ERROR"];
                if (c.num("ERRORS", 0) > 0) r.note += " (errors shown)";
            }
            if (threads) {
                std::printf("  %s %s, steady CPU by thread (s/s):", codec.c_str(), path.c_str());
                for (const auto& [k, v] : c.values)
                    if (k.rfind("THREAD_", 0) == 0 && std::atof(v.c_str()) >= 0.0005) std::printf(" %s %.4f", k.c_str() + 7, std::atof(v.c_str()));
                std::printf("\n");
            }
            std::string frames = probeFrames(out);
            r.frames = frames.empty() ? -1 : std::atol(frames.c_str());
            std::printf("  %-5s %-7s %s: CPU/s %.3f (steady %.3f), %.3f s recorded, %ld frames, stop %.1f ms %s\n", codec.c_str(),
                        path.c_str(), r.ok ? "ok" : "FAILED", r.cpuPerS, r.steady, r.recorded, r.frames, r.stopMs, r.note.c_str());
            std::fflush(stdout);
            results.push_back(r);
            if (!keep) std::remove(out.c_str());
        }
    }
    std::printf("\nplatform: %s\n", platform.c_str());
    std::printf("%-6s %-7s %8s %8s %8s %8s %7s %8s %8s %9s %9s %9s %12s\n", "codec", "path", "CPU/s", "vs bare", "steady",
                "vs bare", "frames", "expected", "missing", "vr-drop", "vr-dup", "stop(ms)", "preview(ms)");
    bool cpuMet = true, framesMet = true, stopMet = true;
    for (const auto& r : results) {
        double bare = NAN, bareSteady = NAN;
        for (const auto& b : results)
            if (b.codec == r.codec && b.path == "bare" && b.ok) {
                bare = b.cpuPerS;
                bareSteady = b.steady;
            }
        const double expected = std::round(seconds * kFps);
        const long dropped = r.frames < 0 ? -1 : long(expected) - r.frames;
        std::printf("%-6s %-7s %8.3f %8.2f %8.3f %8.2f %7ld %8.0f %8ld %9.0f %9.0f %9.1f %12.1f%s\n", r.codec.c_str(),
                    r.path.c_str(), r.cpuPerS, r.cpuPerS / bare, r.steady, r.steady / bareSteady, r.frames, expected, dropped,
                    r.dropped, r.repeated, r.stopMs, r.previewMs, r.ok ? "" : "  (failed)");
        if (r.path == "vizora") {
            cpuMet = cpuMet && r.ok && r.cpuPerS / bare <= 1.1;
            framesMet = framesMet && r.ok && dropped <= 0;
            stopMet = stopMet && r.ok && r.stopMs <= 150;
        }
    }
    std::printf("\ntargets for Vizora: CPU within 1.1x of bare %s; 0 dropped frames %s; Stop within 150 ms %s\n",
                cpuMet ? "met" : "MISSED", framesMet ? "met" : "MISSED", stopMet ? "met" : "MISSED");
    if (keep) std::printf("files kept in %s\n", dir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::strcmp(argv[1], "--child") == 0) {
        const std::string path = argv[2], codec = argv[3];
        const double seconds = std::atof(argv[4]);
        if (path == "vizora" && argc >= 7) return childVizora(argc, argv, codec, seconds, argv[5], argv[6]);
        return childBare(argc, argv, codec, seconds, argv[5]);
    }
    double seconds = 30;
    std::vector<std::string> codecs = {"jpeg", "x264"}, paths = {"vizora", "bare", "ffmpeg"};
    bool keep = false, threads = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--keep") keep = true;
        else if (a == "--threads") threads = true;
        else if (i + 1 < argc && a == "--seconds") seconds = std::atof(argv[++i]);
        else if (i + 1 < argc && a == "--codecs") codecs = split(argv[++i]);
        else if (i + 1 < argc && a == "--paths") paths = split(argv[++i]);
    }
    return parent(std::max(1.0, seconds), codecs, paths, keep, threads);
}
