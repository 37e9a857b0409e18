#pragma once
// The video window control: a black area of the main window in which the renderer's frames
// are shown. It owns the graph component whose renderer feeds it. On X11 the area is a native
// window of its own into which the renderer's X sink draws each frame from its streaming
// thread; elsewhere (Wayland, the offscreen platform) the control paints the frames it is
// handed.

#include "graph/video_window.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <functional>

class TVideoWindowControl : public QWidget {
public:
    explicit TVideoWindowControl(QWidget* parent);
    ~TVideoWindowControl() override;

    media::TVideoWindow& component() { return component_; }
    // Frames shown since start-up (for the benchmark and the tests): painted, or drawn by the X
    // sink.
    std::uint64_t framesPainted() const { return component_.drawsIntoWindow() ? component_.framesDelivered() : painted_; }
    // The picture shown now (black when there is none), at the control's size in pixels.
    QImage currentImage();
    // Called on the window's thread each time a new frame is about to be repainted, in the same
    // event as the repaint request (so a widget updated there is painted in the same flush);
    // while the X sink draws the frames, only for the first of a picture.
    void setFrameArrivedHook(std::function<void()> hook) { frameArrivedHook_ = std::move(hook); }

protected:
    void paintEvent(QPaintEvent* event) override;
    QPaintEngine* paintEngine() const override;

private:
    void frameArrived();  // window thread
    void updateTargetSize();

    media::TVideoWindow component_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::atomic<bool> repaintQueued_{false};
    // The area has left itself to the X sink (it paints on screen) and the sink's frames need
    // no call on the window's thread.
    std::atomic<bool> handedToSink_{false};
    std::uint64_t painted_ = 0;  // painted by the area itself
    std::function<void()> frameArrivedHook_;
};
