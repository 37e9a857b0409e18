#include "x_direct_paint.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

xcb_connection_t* xConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The reply of an X request, freed as xcb asks.
template <typename T>
struct Reply {
    T* data;
    ~Reply() { std::free(data); }
    T* operator->() const { return data; }
    explicit operator bool() const { return data != nullptr; }
};

// Whether `visual` of a `depth`-bit window takes 32-bit pixels laid out as QImage's RGB32 is
// in memory (blue in the lowest byte), so that an image's bytes go to the server as they are.
bool takesRgb32(xcb_connection_t* c, xcb_visualid_t visual, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool thirtyTwoBits = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24) thirtyTwoBits = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!thirtyTwoBits) return false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                           v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    return false;
}

}  // namespace

// Tells the painter's owner when the X server asks for a part of its window again: Qt then puts
// the back buffer there, which lacks what was put past it.
class XDirectPaint::ExposeFilter : public QAbstractNativeEventFilter {
public:
    explicit ExposeFilter(XDirectPaint* owner) : owner_(owner) { qGuiApp->installNativeEventFilter(this); }
    ~ExposeFilter() override { qGuiApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !owner_->window_) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_EXPOSE &&
            reinterpret_cast<const xcb_expose_event_t*>(event)->window == owner_->window_ && owner_->exposed_)
            owner_->exposed_();
        return false;  // Qt handles it as ever
    }

private:
    XDirectPaint* owner_;
};

std::unique_ptr<XDirectPaint> XDirectPaint::forWidget(QWidget* widget, std::function<void()> exposed) {
    if (!widget || !xConnection()) return nullptr;
    return std::unique_ptr<XDirectPaint>(new XDirectPaint(widget, std::move(exposed)));
}

XDirectPaint::XDirectPaint(QWidget* widget, std::function<void()> exposed)
    : widget_(widget), exposed_(std::move(exposed)), filter_(std::make_unique<ExposeFilter>(this)), connection_(xConnection()) {}

XDirectPaint::~XDirectPaint() {
    filter_.reset();
    if (xcb_connection_t* c = connection_; c && gc_) {
        xcb_free_gc(c, gc_);
        xcb_flush(c);
    }
}

std::uint32_t XDirectPaint::drawableWindow() {
    xcb_connection_t* c = connection_;
    QWindow* handle = widget_ ? widget_->window()->windowHandle() : nullptr;
    if (!c || !handle) return 0;
    const auto window = std::uint32_t(handle->winId());
    if (window != window_) {
        // A window of its own (made again, or the widget moved to another): checked once.
        if (gc_) xcb_free_gc(c, gc_);
        gc_ = 0;
        window_ = window;
        Reply<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)};
        Reply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)};
        if (attributes && geometry && takesRgb32(c, attributes->visual, geometry->depth)) {
            gc_ = xcb_generate_id(c);
            const std::uint32_t noExposures = 0;
            xcb_create_gc(c, gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        }
    }
    return gc_ ? window : 0;  // a context is made only for a window that can be drawn into
}

QRect XDirectPaint::windowArea(const QRect& area) const {
    const qreal dpr = widget_->devicePixelRatioF();
    if (dpr < 1 || dpr != std::floor(dpr)) return {};
    const int scale = int(dpr);
    const QPoint at = widget_->mapTo(widget_->window(), area.topLeft());
    return QRect(at * scale, area.size() * scale);
}

bool XDirectPaint::put(const QRect& area, const QImage& image) {
    xcb_connection_t* c = connection_;
    if (!c || !widget_ || image.format() != QImage::Format_RGB32) return false;
    const QRect target = windowArea(area);
    const std::uint32_t window = drawableWindow();
    if (!window || target.isEmpty() || image.size() != target.size() || image.bytesPerLine() != image.width() * 4)
        return false;
    // One request (a few kilobytes for a clock's digits); larger areas take Qt's way.
    if (std::size_t(image.sizeInBytes()) + 64 > std::size_t(xcb_get_maximum_request_length(c)) * 4) return false;
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc_, std::uint16_t(target.width()), std::uint16_t(target.height()),
                  std::int16_t(target.x()), std::int16_t(target.y()), 0, 24, std::uint32_t(image.sizeInBytes()),
                  image.constBits());
    xcb_flush(c);
    return true;
}

QImage XDirectPaint::read(const QRect& area) {
    xcb_connection_t* c = connection_;
    if (!c || !widget_) return {};
    const QRect source = windowArea(area);
    const std::uint32_t window = drawableWindow();
    if (!window || source.isEmpty()) return {};
    // An area the server cannot give (outside the screen, a window not shown) is an error of
    // this request alone, taken here instead of reaching Qt's handler as a warning.
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_image_reply_t> reply{xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, std::int16_t(source.x()), std::int16_t(source.y()),
                      std::uint16_t(source.width()), std::uint16_t(source.height()), ~0u),
        &error)};
    std::free(error);
    if (!reply || xcb_get_image_data_length(reply.data) != source.width() * source.height() * 4) return {};
    QImage image(source.size(), QImage::Format_RGB32);
    const std::uint8_t* data = xcb_get_image_data(reply.data);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        std::memcpy(line, data + std::size_t(y) * source.width() * 4, std::size_t(source.width()) * 4);
        for (int x = 0; x < image.width(); ++x) line[x] |= 0xff000000u;  // the server's spare byte is not alpha
    }
    image.setDevicePixelRatio(widget_->devicePixelRatioF());
    return image;
}
