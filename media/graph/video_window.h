#pragma once
// TVideoWindow: the component whose renderer draws the picture inside the window's video
// area. The renderer scales and converts the stream to the area's size in pixels and hands
// each frame over; the area (a widget of the window) paints the newest one.

#include "graph/tfilter_graph.h"

#include <atomic>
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

    // Called on a streaming thread after a new frame was stored; must only queue work.
    void setFrameNotify(std::function<void()> notify);
    // The newest frame (BGRx), or null. Safe from any thread.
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
    std::shared_ptr<Shared> shared_;
    std::atomic<std::uint64_t> delivered_{0};
    std::function<std::pair<int, int>()> targetSize_;
    bool running_ = false;
};

}  // namespace media
