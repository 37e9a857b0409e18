// What the recording clock costs: the window over the test devices with its preview running,
// measured for a few seconds with the clock (Timer1) ticking and without, alternately, each in
// a fresh child process. Reports the window thread's CPU, the X server's CPU (its pid given by
// with_xvfb.sh), how often Label1, its group box and the window were painted, the clock's
// updates, and the window thread's CPU per tick of the clock and per repaint of the window.
//
//   bench_clock [--pairs N] [--seconds S]
#include "bench_support.h"
#include "error_dispatch.h"
#include "main_form.h"
#include "unit_main.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstring>

namespace {

class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    std::int64_t paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The window thread's CPU spent in each event of one type sent to `target` (its own handling,
// every filter installed before this one skipped): the clock's ticks on Timer1, the window's
// repaints (the update request that paints every widget due and flushes them to the X server).
class EventCpu : public QObject {
public:
    EventCpu(QObject* target, QEvent::Type type) : target_(target), type_(type) { target->installEventFilter(this); }
    std::int64_t events = 0, ns = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != target_ || e->type() != type_ || inside_) return false;
        inside_ = true;
        const std::int64_t t0 = threadNs();
        target_->event(e);
        ns += threadNs() - t0;
        ++events;
        inside_ = false;
        return true;
    }

private:
    static std::int64_t threadNs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    QObject* target_;
    QEvent::Type type_;
    bool inside_ = false;
};

int child(int argc, char** argv, bool clock, double seconds, const char* script) {
    setenv("VIZORA_TEST_DEVICES", script, 1);
    ui::setErrorPresenter([](QWidget*, const QString&, const QString& text) {
        std::fprintf(stderr, "vizora error: %s\n", text.toUtf8().constData());
    });
    unit_main::initialization();
    gst_init(nullptr, nullptr);
    QApplication app(argc, argv);
    TVideoForm form;
    ui::dispatch(&form, [&] { form.FormCreate(&form); });
    form.show();
    PaintCounter label(form.Label1), group(form.GroupBox1), window(&form), video(form.VideoWindow);
    EventCpu ticks(form.Timer1, QEvent::Timer), repaints(&form, QEvent::UpdateRequest);
    std::int64_t updates = 0;
    QString last = form.Label1->text();
    QTimer::singleShot(2000, [&] {
        if (clock) form.Timer1->start();
        const auto threadsBefore = bench::threadCpu();
        const double xBefore = bench::xServerCpu();
        const std::int64_t t0 = bench::nowNs();
        label.paints = group.paints = window.paints = video.paints = 0;
        ticks.events = ticks.ns = repaints.events = repaints.ns = 0;
        // After the clock's own handler, which was connected first.
        QObject::connect(form.Timer1, &QTimer::timeout, [&] {
            if (form.Label1->text() != last) ++updates, last = form.Label1->text();
        });
        QTimer::singleShot(int(seconds * 1000), [&, threadsBefore, xBefore, t0] {
            const double span = (bench::nowNs() - t0) / 1e9;
            const auto threadsAfter = bench::threadCpu();
            const double xAfter = bench::xServerCpu();
            const std::string self = threadsAfter.count("bench_clock") ? "bench_clock" : "";
            bench::report("WINDOW_THREAD", (threadsAfter.at(self) - threadsBefore.at(self)) / span);
            if (xBefore >= 0 && xAfter >= 0) bench::report("XSERVER", (xAfter - xBefore) / span);
            bench::report("INTERVAL", std::int64_t(form.Timer1->interval()));
            bench::report("TEXT_CHANGES", updates / span);
            bench::report("PAINTS_LABEL1", label.paints / span);
            bench::report("PAINTS_GROUPBOX1", group.paints / span);
            bench::report("PAINTS_WINDOW", window.paints / span);
            bench::report("PAINTS_VIDEO", video.paints / span);
            if (ticks.events) bench::report("TICK_US", ticks.ns / 1e3 / ticks.events);
            if (repaints.events) bench::report("REPAINT_US", repaints.ns / 1e3 / repaints.events);
            bench::report("REPAINTS", repaints.events / span);
            QApplication::quit();
        });
    });
    int rc = QApplication::exec();
    unit_main::finalization();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, std::strcmp(argv[2], "on") == 0, std::atof(argv[3]), argv[4]);
    int pairs = 3;
    double seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--pairs") == 0) pairs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    }
    const std::string dir = bench::makeTempDir("bench_clock");
    const std::string script = bench::writeTempFile(dir, "devices.txt", bench::kScript);
    std::map<std::string, std::map<std::string, std::vector<double>>> figures;  // mode -> key -> runs
    for (int p = 0; p < pairs; ++p)
        for (const char* mode : {"on", "off"}) {
            auto r = bench::runChild({bench::selfExe(), "--child", mode, std::to_string(seconds), script}, true);
            if (r.exitCode != 0) std::fprintf(stderr, "child %s exited %d\n", mode, r.exitCode);
            for (const auto& [k, v] : r.values) figures[mode][k].push_back(std::atof(v.c_str()));
        }
    for (const char* mode : {"on", "off"}) {
        std::printf("clock %s (%d runs, medians [min..max] per second):\n", mode, pairs);
        for (const auto& [k, runs] : figures[mode]) {
            auto [lo, hi] = std::minmax_element(runs.begin(), runs.end());
            std::printf("  %-18s %9.4f  [%.4f .. %.4f]\n", k.c_str(), bench::median(runs), *lo, *hi);
        }
    }
    const auto& on = figures["on"];
    const auto& off = figures["off"];
    if (on.count("WINDOW_THREAD") && off.count("WINDOW_THREAD") && on.count("TEXT_CHANGES")) {
        double cost = bench::median(on.at("WINDOW_THREAD")) - bench::median(off.at("WINDOW_THREAD"));
        double x = on.count("XSERVER") && off.count("XSERVER") ? bench::median(on.at("XSERVER")) - bench::median(off.at("XSERVER")) : 0;
        double n = bench::median(on.at("TEXT_CHANGES"));
        std::printf("clock: window thread %.4f s/s, X server %.4f s/s, %.0f updates/s, %.3f ms per update (both)\n",
                    cost, x, n, n > 0 ? (cost + x) / n * 1000 : 0);
    }
    return 0;
}
