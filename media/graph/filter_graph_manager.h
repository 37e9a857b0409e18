#pragma once
// The filter graph manager: a GStreamer pipeline holding filters by name.
//
// Filters that no connection reaches stay idle while the graph runs (their state is locked,
// so an unconnected source never streams into nothing). Stopping a graph that writes a file
// first drains every stream into the file (end of stream through each recording branch,
// waited for with a bound), so a stopped recording is a complete AVI.

#include "com/status.h"
#include "graph/filter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace media {

class BusWatch;

// Something the graph reports from its streaming threads, delivered on the window's thread.
struct GraphEvent {
    enum Kind { Error, EndOfStream, Warning } kind;
    std::string text;     // for the user
    std::string debug;    // for the log
    std::string source;   // the element that reported it
    bool fromFileWriter = false;
    bool diskFull = false;
};

class FilterGraphManager {
public:
    FilterGraphManager();
    ~FilterGraphManager();
    FilterGraphManager(const FilterGraphManager&) = delete;
    FilterGraphManager& operator=(const FilterGraphManager&) = delete;

    // IFilterGraph
    HRESULT AddFilter(const FilterPtr& filter, const std::string& name);
    HRESULT RemoveFilter(const FilterPtr& filter);
    struct Entry {
        FilterPtr filter;
        std::string name;
    };
    const std::vector<Entry>& filters() const { return filters_; }
    bool contains(const FilterPtr& filter) const;

    // Links two pads of filters in the graph.
    HRESULT ConnectPads(GstPad* src, GstPad* sink);

    // IMediaControl
    HRESULT Run();
    HRESULT Stop();
    bool running() const { return running_; }

    // IMediaSeeking: the running graph's position in 100 ns units.
    HRESULT GetCurrentPosition(std::int64_t* position);

    // The branches that end in a file: the pad where each branch starts (end of stream sent
    // there drains the branch), and the file writer's sink pad (its end of stream means the
    // file is complete).
    void addRecordingBranch(GstPad* head);
    void setFileWriter(GstElement* writer);
    bool writesFile() const { return fileWriter_ != nullptr; }

    // Events from the streaming threads, delivered on the window's thread.
    void setEventHandler(std::function<void(const GraphEvent&)> handler);

    GstElement* pipeline() const { return pipeline_.get(); }
    std::string dot() const;  // Graphviz description of the live pipeline

    // Bound on the wait for a file to complete at Stop.
    static constexpr int kFinishTimeoutMs = 3000;

private:
    bool finishFile();
    void handleMessage(GstMessage* msg);
    void forgetRecording();

    ElementPtr pipeline_;
    std::vector<Entry> filters_;
    std::vector<PadPtr> recordingHeads_;
    ElementPtr fileWriter_;
    gulong writerProbe_ = 0;
    std::shared_ptr<std::atomic<bool>> fileDone_ = std::make_shared<std::atomic<bool>>(false);
    bool running_ = false;
    gint64 runSinceUs_ = 0;  // monotonic time when the graph last began to run
    std::unique_ptr<BusWatch> busWatch_;
    std::function<void(const GraphEvent&)> eventHandler_;
};

}  // namespace media
