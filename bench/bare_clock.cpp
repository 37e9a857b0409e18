// The least a Qt window pays for a recording clock like Vizora's, to set beside bench_clock's
// figure for the window: a plain window of Vizora's size with one label-sized widget that, like
// Label1, takes a new "hh:mm:ss:zzz" text at every tick of a timer with the window timer's period
// (16 ms) and is painted at most at every other tick (plain QPainter::drawText, no prepared
// glyphs, no copied background). Measured in pairs: S seconds with the clock ticking and S
// without, in one process; prints the thread's CPU of each half and the difference, and the X
// server's (its pid given by with_xvfb.sh).
//
//   bare_clock [--pairs N] [--seconds S]
#include "bench_support.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

class ClockFace : public QWidget {
public:
    using QWidget::QWidget;
    void setText(const QString& text) { text_ = text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, text_);
    }

private:
    QString text_ = QStringLiteral("00:00:00:000");
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int pairs = 3, seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--pairs") == 0) pairs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
    }

    QWidget window;
    window.resize(649, 612);
    auto* face = new ClockFace(&window);
    face->setGeometry(483, 39, 148, 29);
    QFont font = face->font();
    font.setPixelSize(23);
    font.setBold(true);
    face->setFont(font);
    window.show();

    const auto start = std::chrono::steady_clock::now();
    int ticks = 0;
    QTimer tick;
    tick.setInterval(16);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        face->setText(QString::asprintf("%02lld:%02lld:%02lld:%03lld", ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60,
                                        ms % 1000));
        if (++ticks % 2 == 0) face->repaint(face->rect());
    });

    // Halves in turn: with the clock, then without; the first second lets the window settle.
    std::vector<double> with, without, xWith, xWithout;
    double mark = 0, xMark = 0;
    int half = 0;
    QTimer halves;
    auto nextHalf = [&] {
        const double now = threadSeconds(), xNow = bench::xServerCpu();
        if (half > 0) {
            (half % 2 == 1 ? with : without).push_back((now - mark) / seconds);
            if (xNow >= 0) (half % 2 == 1 ? xWith : xWithout).push_back((xNow - xMark) / seconds);
        }
        if (half == 2 * pairs) {
            app.quit();
            return;
        }
        ++half;
        if (half % 2 == 1) tick.start();
        else tick.stop();
        mark = threadSeconds();
        xMark = bench::xServerCpu();
    };
    QObject::connect(&halves, &QTimer::timeout, nextHalf);
    QTimer::singleShot(1000, [&] {
        halves.start(seconds * 1000);
        nextHalf();
    });
    app.exec();

    for (size_t i = 0; i < with.size() && i < without.size(); ++i)
        std::printf("pair %zu: with the clock %.4f s/s, without %.4f s/s, the clock %.4f s/s\n", i + 1, with[i], without[i],
                    with[i] - without[i]);
    std::vector<double> diff;
    for (size_t i = 0; i < with.size() && i < without.size(); ++i) diff.push_back(with[i] - without[i]);
    std::printf("median: with %.4f, without %.4f, the clock %.4f s/s of the window's thread\n", bench::median(with),
                bench::median(without), bench::median(diff));
    if (!xWith.empty())
        std::printf("X server: with %.4f, without %.4f s/s\n", bench::median(xWith), bench::median(xWithout));
    return 0;
}
