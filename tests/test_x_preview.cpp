// The window on X11, where the X video sink draws the preview into the video area's own window
// from its streaming thread: the frames it draws need nothing of the window's thread, and the
// recording clock, which no preview repaint paces then, paints itself at about a camera's frame
// rate, straight into the window. Run on a private X server (tests/e2e/in_x_server.sh).
#include "label_paint_times.h"
#include "recording_fixture.h"
#include "x_direct_paint.h"

#include <QEvent>
#include <QGuiApplication>

#include <algorithm>

using testsupport::pump;
using testsupport::waitUntil;

namespace {

// Calls queued to an object's thread for it (a streaming thread's work handed over).
class QueuedCalls : public QObject {
public:
    explicit QueuedCalls(QObject* target) { target->installEventFilter(this); }
    int calls = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++calls;
        return false;
    }
};

class XPreviewTest : public testsupport::RecordingWindowTest {
protected:
    // The clock's pixels as the X server shows them now, and as Qt paints the label the usual
    // way (the whole label repainted into the back buffer and sent).
    QImage clockOnScreen() { return XDirectPaint::forWidget(form->Label1, {})->read(form->Label1->rect()); }
    QImage clockAsQtPaintsIt() {
        form->Label1->repaint();
        return clockOnScreen();
    }
    // The pixels in which two pictures of the clock differ (all of them when their sizes do).
    static int differingPixels(const QImage& a, const QImage& b) {
        if (a.size() != b.size()) return std::max(a.width() * a.height(), b.width() * b.height());
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }
};

}  // namespace

TEST_F(XPreviewTest, framesTheSinkDraws_needNothingOfTheWindowThread_andTheClockPacesItself) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    startWith("camera Cam\n  format YUY2 640x480 30\nmicrophone Mic\n  format 48000 16 2\n  enabled-line Mic\n");
    ASSERT_TRUE(waitUntil([&] { return form->VideoWindow->framesPainted() > 3 && previewShowsPicture(); }, 10000))
        << errors.join("\n").toStdString();
    ASSERT_TRUE(form->VideoWindow->component().drawsIntoWindow());

    // The preview: the camera's frames go on, the window's thread is not called for them.
    {
        QueuedCalls calls(form->VideoWindow);
        const std::uint64_t before = form->VideoWindow->framesPainted();
        pump(1000);
        const std::uint64_t frames = form->VideoWindow->framesPainted() - before;
        EXPECT_GE(frames, 10u);
        EXPECT_LE(calls.calls, 1) << calls.calls << " calls for " << frames << " frames";
    }

    // A recording: the clock moves, painted at most once every kOwnPaceMs, and no frame calls
    // the window's thread.
    click(form->btnStart);
    ASSERT_TRUE(form->btnStop->isEnabled()) << errors.join("\n").toStdString();
    pump(300);
    {
        QueuedCalls calls(form->VideoWindow);
        testsupport::LabelPaintTimes paints(form->Label1);
        const std::uint64_t before = form->VideoWindow->framesPainted();
        pump(1500);
        EXPECT_GE(form->VideoWindow->framesPainted() - before, 15u);
        EXPECT_LE(calls.calls, 1);
        EXPECT_GE(paints.at.size(), 10u) << "the clock must keep moving";
        EXPECT_GE(paints.shortestGapMs(), PacedLabel::kOwnPaceMs - 1);
        // Put straight into the window: Qt's repaint and flush take no part in a tick.
        EXPECT_GE(paints.direct, int(paints.at.size()) - 2) << paints.direct << " of " << paints.at.size();
        // Stop: the last time taken is the one on the screen.
        click(form->btnStop);
        const QString kept = form->Label1->text();
        pump(PacedLabel::kOwnPaceMs + 100);
        EXPECT_EQ(form->Label1->text(), kept);
        EXPECT_EQ(paints.lastPainted, kept);
        // What the ticks put into the window is what Qt paints for the same text.
        const QImage shown = clockOnScreen();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(differingPixels(shown, clockAsQtPaintsIt()), 0) << kept.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return form->btnStart->isEnabled(); }, 30000));
    auto file = testsupport::probeAvi(output.toStdString());
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_TRUE(file.stream("video"));
    EXPECT_GT(file.stream("video")->frames, 30);
}

// The back buffer lacks what the ticks put into the window, and Qt shows it again where the
// window is uncovered: the clock must then be painted anew, not left showing an older time.
TEST_F(XPreviewTest, clockUncoveredWhileRecording_showsTheLatestTime) {
    startWith("camera Cam\n  format YUY2 640x480 30\nmicrophone Mic\n  format 48000 16 2\n  enabled-line Mic\n");
    ASSERT_TRUE(waitUntil([&] { return form->VideoWindow->framesPainted() > 3; }, 10000)) << errors.join("\n").toStdString();
    click(form->btnStart);
    ASSERT_TRUE(form->btnStop->isEnabled()) << errors.join("\n").toStdString();
    // Past the first second: the seconds' digit differs from the one Qt painted at the start.
    testsupport::LabelPaintTimes paints(form->Label1);
    pump(1200);
    ASSERT_GE(paints.direct, 10);
    {
        QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        cover.setGeometry(QRect(form->Label1->mapToGlobal(QPoint(-10, -10)), form->Label1->size() + QSize(20, 20)));
        cover.show();
        pump(150);
    }
    pump(150);
    click(form->btnStop);
    const QString kept = form->Label1->text();
    pump(PacedLabel::kOwnPaceMs + 100);
    ASSERT_EQ(form->Label1->text(), kept);
    ASSERT_NE(kept.mid(6, 2), QStringLiteral("00")) << kept.toStdString();
    const QImage shown = clockOnScreen();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(differingPixels(shown, clockAsQtPaintsIt()), 0) << kept.toStdString();
    ASSERT_TRUE(waitUntil([&] { return form->btnStart->isEnabled(); }, 30000));
}
