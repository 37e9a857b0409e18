// Preview benchmark: Vizora's window against a bare Qt widget painting the same test picture.
//
// For each path it measures, in a fresh child process, the time from spawning the process to
// the first painted preview frame, the CPU used per second of a running 1280x720 YUY2 30 fps
// preview, and the frames painted against the frames the source produced. The paths run
// alternately, several times; the table shows medians and ratios.
//
//   bench_preview [--runs N] [--warmup S] [--window S]
//   (children: bench_preview --child vizora|bare WARMUP WINDOW SCRIPT)
//
// Run it under Xvfb (xvfb-run -a bench_preview) or with QT_QPA_PLATFORM=offscreen; the
// children report the platform they painted on.

#include "bench_support.h"

#include "error_dispatch.h"
#include "main_form.h"
#include "startup_preparation.h"
#include "unit_main.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 30;
constexpr int kPreviewWidth = 369, kPreviewHeight = 265;  // the video window control's size

std::string barePipeline() {
    char s[1024];
    std::snprintf(s, sizeof s,
                  "videotestsrc is-live=true pattern=smpte horizontal-speed=2 ! "
                  "video/x-raw,format=YUY2,width=%d,height=%d,framerate=%d/1 ! videoscale ! videoconvert ! "
                  "video/x-raw,format=BGRx,width=%d,height=%d,pixel-aspect-ratio=1/1 ! "
                  "appsink name=preview sync=false max-buffers=1 drop=true enable-last-sample=false qos=false",
                  kWidth, kHeight, kFps, kPreviewWidth, kPreviewHeight);
    return s;
}

// Watches the frames the video window control shows: each paint that drew a frame is logged with
// the frame's timestamp and the moment it finished; where the X sink draws the frames into the
// control's window, each frame announced to the window's thread, seen within a millisecond.
class PaintWatcher : public QObject {
public:
    explicit PaintWatcher(TVideoWindowControl* control) : control_(control) {
        control->installEventFilter(this);
        poll_.setInterval(1);
        connect(&poll_, &QTimer::timeout, this, [this] { note(control_->component().latestFrame()); });
        poll_.start();
    }
    bench::PaintLog& log() { return log_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != control_ || event->type() != QEvent::Paint) return false;
        media::SamplePtr sample = control_->component().latestFrame();
        static_cast<QObject*>(control_)->event(event);  // the control's own paint
        note(sample);
        return true;
    }

private:
    void note(const media::SamplePtr& sample) {
        if (control_->framesPainted() == seen_) return;
        seen_ = control_->framesPainted();
        log_.painted(bench::ptsOf(sample.get()), bench::nowNs());
    }
    TVideoWindowControl* control_;
    QTimer poll_;
    std::uint64_t seen_ = 0;
    bench::PaintLog log_;
};

// After the first frame: a warm-up, then the measuring window; reports and ends the process.
void measureAfterFirstFrame(bench::PaintLog& log, double warmup, double window, std::function<std::uint64_t()> delivered) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, [=, &log] {
        if (log.firstPaintNs() == 0) return;
        poll->stop();
        bench::report("FIRST_PAINT_NS", log.firstPaintNs());
        QTimer::singleShot(int(warmup * 1000), Qt::PreciseTimer, [=, &log] {
            const double cpu0 = bench::cpuSelf();
            const std::int64_t t0 = bench::nowNs();
            const std::uint64_t d0 = delivered();
            const auto threads0 = bench::threadCpu();
            log.startCounting(kFps);
            QTimer::singleShot(int(window * 1000), Qt::PreciseTimer, [=, &log] {
                const double cpu1 = bench::cpuSelf();
                const std::int64_t t1 = bench::nowNs();
                log.stopCounting();
                const double span = (t1 - t0) / 1e9;
                bench::reportThreads(threads0, bench::threadCpu(), span);
                bench::report("WINDOW_S", span);
                bench::report("CPU_PER_S", (cpu1 - cpu0) / span);
                bench::report("PAINTED", log.count());
                bench::report("EXPECTED", span * kFps);
                bench::report("SKIPPED", log.skipped());
                bench::report("REPEATED", log.repeated());
                bench::report("DELIVERED", std::int64_t(delivered() - d0));
                bench::report("DONE", std::string("1"));
                std::fflush(stdout);
                _exit(0);  // the figures are out; teardown is not measured
            });
        });
    });
    poll->start();
    QTimer::singleShot(30000, [] {
        bench::report("ERROR", std::string("no preview frame within 30 s"));
        _exit(2);
    });
}

int childVizora(int argc, char** argv, double warmup, double window, const char* script) {
    // The entry's own way to the test devices.
    setenv("VIZORA_TEST_DEVICES", script, 1);
    ui::setErrorPresenter([](QWidget*, const QString&, const QString& text) {
        std::fprintf(stderr, "vizora error: %s\n", text.toUtf8().constData());
    });
    bench::report("MARK_MAIN_NS", bench::nowNs());
    unit_main::initialization();
    app::StartupPreparation preparation;
    QApplication app(argc, argv);
    bench::report("PLATFORM", QApplication::platformName().toStdString());
    bench::report("MARK_QAPP_NS", bench::nowNs());
    preparation.waitForFonts();
    bench::report("MARK_FONTS_NS", bench::nowNs());
    TVideoForm form;
    bench::report("MARK_FORM_NS", bench::nowNs());
    preparation.wait();
    bench::report("MARK_PREPARED_NS", bench::nowNs());
    PaintWatcher watcher(form.VideoWindow);
    ui::dispatch(&form, [&] { form.FormCreate(&form); });
    bench::report("MARK_FORMCREATE_NS", bench::nowNs());
    form.show();
    bench::report("MARK_SHOW_NS", bench::nowNs());
    auto& component = form.VideoWindow->component();
    measureAfterFirstFrame(watcher.log(), warmup, window, [&component] { return component.framesDelivered(); });
    return QApplication::exec();
}

int childBare(int argc, char** argv, double warmup, double window) {
    bench::report("MARK_MAIN_NS", bench::nowNs());
    gst_init(nullptr, nullptr);
    bench::report("MARK_GST_INIT_NS", bench::nowNs());
    QApplication app(argc, argv);
    bench::report("PLATFORM", QApplication::platformName().toStdString());
    bench::report("MARK_QAPP_NS", bench::nowNs());
    bench::BareVideoWidget widget;
    widget.resize(kPreviewWidth, kPreviewHeight);
    GError* raw = nullptr;
    media::ElementPtr pipeline = media::ElementPtr::sink(gst_parse_launch(barePipeline().c_str(), &raw));
    media::GErrorPtr error(raw);
    if (!pipeline) {
        bench::report("ERROR", std::string(error ? error->message : "pipeline"));
        return 2;
    }
    media::ElementPtr sink = media::ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "preview"));
    widget.attach(sink.get());
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    bench::report("MARK_PLAYING_NS", bench::nowNs());
    widget.show();
    bench::report("MARK_SHOW_NS", bench::nowNs());
    measureAfterFirstFrame(widget.log(), warmup, window, [&widget] { return widget.delivered(); });
    return QApplication::exec();
}

struct Run {
    std::string path;
    double firstMs = -1, cpu = -1, painted = -1, expected = -1, skipped = -1, repeated = -1, delivered = -1;
    std::map<std::string, double> marks;  // child milestones, ms after the spawn
    std::map<std::string, double> threads;  // CPU per second of each thread in the window
    bool ok = false;
};

double ratio(double a, double b) { return b > 0 ? a / b : NAN; }

int parent(int runs, double warmup, double window) {
    std::string dir = bench::makeTempDir("vizora-bench-preview-");
    std::string script = bench::writeTempFile(dir, "devices.txt", bench::kScript);
    std::string exe = bench::selfExe();
    std::vector<Run> results;
    std::string platform;
    std::printf("bench_preview: %d alternating runs per path, %.1f s warm-up, %.1f s window\n", runs, warmup, window);
    std::printf("%-7s %4s %12s %9s %8s %9s %8s %9s\n", "path", "run", "first(ms)", "CPU/s", "painted", "expected", "skipped",
                "repeated");
    for (int i = 0; i < runs; ++i) {
        for (const char* path : {"vizora", "bare"}) {
            bench::ChildResult c = bench::runChild(
                {exe, "--child", path, std::to_string(warmup), std::to_string(window), script});
            Run r;
            r.path = path;
            r.ok = c.exitCode == 0 && c.has("DONE");
            if (c.has("PLATFORM")) platform = c.values["PLATFORM"];
            if (r.ok) {
                r.firstMs = (c.num("FIRST_PAINT_NS") - double(c.spawnedNs)) / 1e6;
                r.cpu = c.num("CPU_PER_S");
                r.painted = c.num("PAINTED");
                r.expected = c.num("EXPECTED");
                r.skipped = c.num("SKIPPED");
                r.repeated = c.num("REPEATED");
                r.delivered = c.num("DELIVERED");
                for (const auto& [k, v] : c.values)
                    if (k.rfind("THREAD_", 0) == 0) r.threads[k.substr(7)] = std::atof(v.c_str());
                for (const auto& [k, v] : c.values)
                    if (k.rfind("MARK_", 0) == 0) r.marks[k.substr(5, k.size() - 8)] = (std::atof(v.c_str()) - double(c.spawnedNs)) / 1e6;
                std::printf("%-7s %4d %12.1f %9.4f %8.0f %9.1f %8.0f %9.0f\n", path, i + 1, r.firstMs, r.cpu, r.painted,
                            r.expected, r.skipped, r.repeated);
            } else {
                std::printf("%-7s %4d failed (exit %d%s%s)\n", path, i + 1, c.exitCode, c.has("ERROR") ? ": " : "",
                            c.has("ERROR") ? c.values["ERROR"].c_str() : "");
            }
            std::fflush(stdout);
            results.push_back(r);
        }
    }
    auto med = [&](const char* path, double Run::*field) {
        std::vector<double> v;
        for (const auto& r : results)
            if (r.ok && r.path == path) v.push_back(r.*field);
        return bench::median(v);
    };
    const double vFirst = med("vizora", &Run::firstMs), bFirst = med("bare", &Run::firstMs);
    const double vCpu = med("vizora", &Run::cpu), bCpu = med("bare", &Run::cpu);
    double vSkippedMax = 0, vDroppedMax = 0;
    for (const auto& r : results)
        if (r.ok && r.path == "vizora") {
            vSkippedMax = std::max(vSkippedMax, r.skipped);
            vDroppedMax = std::max(vDroppedMax, std::round(r.expected) - r.painted);
        }
    std::printf("\nplatform: %s\n", platform.c_str());
    std::printf("%-34s %12s %12s %8s %10s\n", "median", "Vizora", "bare", "ratio", "target");
    std::printf("%-34s %12.1f %12.1f %8.2f %10s %s\n", "start to first painted frame (ms)", vFirst, bFirst,
                ratio(vFirst, bFirst), "<= 1.5x", ratio(vFirst, bFirst) <= 1.5 ? "met" : "MISSED");
    std::printf("%-34s %12.4f %12.4f %8.2f %10s %s\n", "CPU per second of preview (s/s)", vCpu, bCpu, ratio(vCpu, bCpu),
                "<= 1.2x", ratio(vCpu, bCpu) <= 1.2 ? "met" : "MISSED");
    std::printf("%-34s %12.1f %12.1f\n", "frames painted per window", med("vizora", &Run::painted), med("bare", &Run::painted));
    std::printf("%-34s %12.1f %12.1f\n", "frames expected (30/s x window)", med("vizora", &Run::expected),
                med("bare", &Run::expected));
    std::printf("%-34s %12.1f %12.1f\n", "frames delivered to the appsink", med("vizora", &Run::delivered),
                med("bare", &Run::delivered));
    std::printf("%-34s %12.1f %12.1f %8s %10s %s\n", "source frames never painted", med("vizora", &Run::skipped),
                med("bare", &Run::skipped), "", "0", vSkippedMax == 0 ? "met" : "MISSED");
    for (const char* path : {"vizora", "bare"}) {
        std::map<std::string, std::vector<double>> marks;
        for (const auto& r : results)
            if (r.ok && r.path == path)
                for (const auto& [k, v] : r.marks) marks[k].push_back(v);
        std::printf("%s milestones (median ms after spawn):", path);
        for (const auto& [k, v] : marks) std::printf(" %s %.1f", k.c_str(), bench::median(v));
        std::printf("\n");
        std::map<std::string, std::vector<double>> threads;
        for (const auto& r : results)
            if (r.ok && r.path == path)
                for (const auto& [k, v] : r.threads) threads[k].push_back(v);
        std::printf("%s CPU by thread (median s/s):", path);
        for (const auto& [k, v] : threads)
            if (bench::median(v) >= 0.0005) std::printf(" %s %.4f", k.c_str(), bench::median(v));
        std::printf("\n");
    }
    std::printf("(worst Vizora run: %.0f source frames never painted, expected minus painted %.0f)\n", vSkippedMax,
                vDroppedMax);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::strcmp(argv[1], "--child") == 0) {
        const double warmup = std::atof(argv[3]), window = std::atof(argv[4]);
        if (std::strcmp(argv[2], "vizora") == 0) return childVizora(argc, argv, warmup, window, argv[5]);
        return childBare(argc, argv, warmup, window);
    }
    int runs = 5;
    double warmup = 2, window = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--warmup") == 0) warmup = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--window") == 0) window = std::atof(argv[i + 1]);
    }
    return parent(std::max(1, runs), warmup, window);
}
