#pragma once
// Puts a widget's pixels straight into its top-level window on the X server, past Qt's repaint
// and flush. For a small area that changes many times a second (the recording clock's last
// digits) Qt's way costs far more than the pixels: the repaint manager works out regions and
// opacity, the back buffer is painted and then sent in a shared-memory image whose completion it
// waits for. Here the pixels the caller painted go in one request.
// The back buffer is not updated by it, and Qt shows the back buffer again when the window is
// exposed: the `exposed` callback is called then, for the caller to have the widget repainted.

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

struct xcb_connection_t;

class XDirectPaint {
public:
    // Null unless the application runs on X11.
    static std::unique_ptr<XDirectPaint> forWidget(QWidget* widget, std::function<void()> exposed);
    ~XDirectPaint();
    XDirectPaint(const XDirectPaint&) = delete;
    XDirectPaint& operator=(const XDirectPaint&) = delete;

    // Puts `image` (Format_RGB32, the widget's `area` at the widget's whole-number pixel
    // density) where the widget's `area` is in the window. False, and nothing put, when the
    // window's pixels are not 24-bit colour of 32 bits each or the density is fractional.
    bool put(const QRect& area, const QImage& image);
    // What the X server shows of the widget's `area` (Format_RGB32 at the widget's pixel
    // density); null when it cannot be read (a window not shown, an area off the screen).
    QImage read(const QRect& area);

private:
    class ExposeFilter;
    XDirectPaint(QWidget* widget, std::function<void()> exposed);
    // The top-level window's X id, with the graphics context for it made (and its pixel format
    // checked) the first time; 0 when it cannot be drawn into.
    std::uint32_t drawableWindow();
    // Where the widget's `area` is in the window, in the window's pixels; empty when the pixel
    // density is not a whole number.
    QRect windowArea(const QRect& area) const;

    QPointer<QWidget> widget_;
    std::function<void()> exposed_;
    std::unique_ptr<ExposeFilter> filter_;
    xcb_connection_t* connection_;  // Qt's own (it lives as long as the application)
    std::uint32_t window_ = 0, gc_ = 0;  // gc_ only for a window that can be drawn into
};
