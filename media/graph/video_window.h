#pragma once
// TVideoWindow: the component whose renderer draws the picture inside the window's video
// area. The renderer scales and converts the stream to the area's size in pixels; then either
// it hands each frame over and the area (a widget of the window) paints the newest one, or,
// given the area's own X window, an X video sink draws each frame into that window from its
// streaming thread. Either way the newest frame is kept and counted.

#include "graph/tfilter_graph.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace media {

// Whether the renderer converts a raw picture of `frameHeight` rows to BGRx in the same pass as
// it scales it to an area `areaHeight` rows high, rather than scaling it in its own format and
// converting the smaller picture: whichever costs less.
bool previewConvertsWhileScaling(int frameHeight, int areaHeight);

class TVideoWindow : public TGraphComponent {
public:
    explicit TVideoWindow(std::string name = "VideoWindow");
    ~TVideoWindow() override;

    // The size of the picture to produce, in device pixels; asked each time a renderer is
    // made, so it follows the area's size and the screen's pixel ratio. Without one the
    // renderer hands frames over at the stream's own size.
    void setTargetSize(std::function<std::pair<int, int>()> size);

    // The native X window the area is, asked each time a renderer is made: with one (and the X
    // sink installed) the renderer draws into it itself; without one it hands frames over.
    void setWindowHandle(std::function<std::uintptr_t()> handle);
    // The renderer made last draws into the area's window (frames are not to be painted).
    bool drawsIntoWindow() const { return windowSink_.get() != nullptr; }
    // Draws the last frame again into the area's window, after the window was exposed or
    // resized; nothing when the renderer hands frames over. Window thread.
    void expose();

    // Called on a streaming thread after a new frame was stored, with whether the X sink draws
    // it into the area's window itself (else the area paints it); must only queue work (it is
    // called under the component's lock).
    void setFrameNotify(std::function<void(bool drawnIntoWindow)> notify);
    // The newest frame (BGRx; drawn into a window, in the X server's format, BGRx at 24 bits),
    // or null; drawn into a window, null too once the renderer has stopped. Safe from any thread.
    SamplePtr latestFrame() const;
    // Frames handed over since the component was made.
    std::uint64_t framesDelivered() const { return delivered_.load(); }

    void notifyRun() override;
    void notifyStop() override;
    bool running() const { return running_; }
    // Drops the frame shown, so the area goes back to black.
    void clearFrame();

protected:
    FilterPtr makeFilter() override;

private:
    struct Shared;
    static void keepFrame(Shared& shared, SamplePtr sample);
    std::shared_ptr<Shared> shared_;
    std::atomic<std::uint64_t> delivered_{0};
    std::function<std::pair<int, int>()> targetSize_;
    std::function<std::uintptr_t()> windowHandle_;
    ElementPtr windowSink_;  // the X sink of the renderer made last, if it draws into the window
    bool running_ = false;
};

}  // namespace media
