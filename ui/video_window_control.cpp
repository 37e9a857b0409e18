#include "video_window_control.h"

#include <gst/video/video.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>

namespace {

// Whether the window runs on X11, where the renderer's X sink can draw into the area's own
// window; decided once per process.
bool onX11() {
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    return x11;
}

}  // namespace

TVideoWindowControl::TVideoWindowControl(QWidget* parent) : QWidget(parent), component_("VideoWindow") {
    setObjectName(QStringLiteral("VideoWindow"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (onX11()) {
        // The area alone becomes a native window: its siblings, the window's other controls,
        // stay painted together in the window's back buffer.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_NoSystemBackground);
        // Asked when a renderer is made (on the window's thread), once the window exists.
        component_.setWindowHandle([this] { return std::uintptr_t(winId()); });
    }
    // Frames arrive on a streaming thread: at most one repaint is queued at a time, and the
    // control may be gone by the time it runs. A frame the X sink draws itself needs nothing
    // of the window's thread once the area has handed itself over to the sink (the component
    // counts it): the window's thread is not woken for it.
    auto alive = alive_;
    component_.setFrameNotify([this, alive](bool drawnIntoWindow) {
        if (!alive->load()) return;
        if (drawnIntoWindow && handedToSink_.load()) return;
        if (repaintQueued_.exchange(true)) return;
        QMetaObject::invokeMethod(
            this, [this, alive] { if (alive->load()) frameArrived(); }, Qt::QueuedConnection);
    });
    updateTargetSize();
}

TVideoWindowControl::~TVideoWindowControl() {
    alive_->store(false);
    component_.setFrameNotify(nullptr);
}

void TVideoWindowControl::frameArrived() {
    repaintQueued_ = false;
    if (component_.drawsIntoWindow()) {
        // The sink has drawn the frame already. From now on Qt leaves the area to it, until the
        // picture is dropped (paintEvent); the sink's further frames are its own business.
        if (!testAttribute(Qt::WA_PaintOnScreen)) setAttribute(Qt::WA_PaintOnScreen);
        handedToSink_ = true;
    } else {
        update();
    }
    if (frameArrivedHook_) frameArrivedHook_();
}

void TVideoWindowControl::updateTargetSize() {
    component_.setTargetSize([this] {
        const qreal dpr = devicePixelRatioF();
        return std::pair<int, int>{int(width() * dpr + 0.5), int(height() * dpr + 0.5)};
    });
}


namespace {

// Paints a BGRx sample over the whole rectangle.
bool paintSample(QPainter& p, const QRect& target, GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return false;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return false;
    QImage image(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_FRAME_WIDTH(&frame),
                 GST_VIDEO_FRAME_HEIGHT(&frame), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
    p.drawImage(target, image);
    gst_video_frame_unmap(&frame);
    return true;
}

}  // namespace

QPaintEngine* TVideoWindowControl::paintEngine() const {
    // Painted on screen only while the X sink draws the area, and then Qt paints nothing there
    // (paintEvent); otherwise Qt paints it through the window's back buffer, with no engine of
    // its own.
    return nullptr;
}

void TVideoWindowControl::paintEvent(QPaintEvent*) {
    if (testAttribute(Qt::WA_PaintOnScreen)) {
        if (component_.latestFrame()) {
            component_.expose();  // exposed or resized: the sink draws its last frame again
            return;
        }
        // The picture was dropped (stopped, no device): Qt paints the area black again, and
        // the next picture's first frame hands it over to the sink again.
        handedToSink_ = false;
        setAttribute(Qt::WA_PaintOnScreen, false);
        update();
        return;
    }
    QPainter p(this);
    media::SamplePtr sample = component_.latestFrame();
    if (!sample || !paintSample(p, rect(), sample.get())) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    ++painted_;
}

QImage TVideoWindowControl::currentImage() {
    QImage image(size() * devicePixelRatioF(), QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::black);
    QPainter p(&image);
    if (media::SamplePtr sample = component_.latestFrame()) paintSample(p, rect(), sample.get());
    return image;
}
