#pragma once
// The filter graph manager: a GStreamer pipeline holding filters by name.
//
// Filters that no connection reaches stay idle while the graph runs (their state is locked,
// so an unconnected source never streams into nothing). Stopping a graph that writes a file
// first drains every stream into the file: end of stream is sent into each recording branch
// from GStreamer's own thread pool (a branch whose queue is full would block the sender), and
// the window's thread waits for it event-driven, in a local event loop that keeps the window
// painting, until the writer has the end of stream or an error. Only a writer that makes no
// progress for kStallMs ends the wait early; the file may then be incomplete and Stop says so.
// Who must not wait any longer (a writer blocked inside the system could not even be taken
// down) hears of the stall first, through the stall handler, before the graph is stopped.

#include "com/status.h"
#include "graph/file_writer_watch.h"
#include "graph/filter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QObject;

namespace media {

class BusWatch;

// Something the graph reports from its streaming threads, delivered on the window's thread.
struct GraphEvent {
    // FileComplete: end of stream reached the file writer without a finish being asked for
    // (every recorded stream ended by itself); the file is complete.
    enum Kind { Error, EndOfStream, Warning, FileComplete } kind;
    std::string text;     // for the user
    std::string debug;    // for the log
    std::string source;   // the element that reported it
    bool fromFileWriter = false;  // the writer or the multiplexer: the file can take no more
    bool diskFull = false;
    // The graph run the event belongs to (stamped by the graph component); an event of a run
    // that has ended since is stale.
    std::uint64_t run = 0;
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

    // IMediaControl. A failing status carries GStreamer's own words for the failure.
    Status Run();
    Status Stop();
    bool running() const { return running_; }
    // Whether Stop is waiting for the file to be finished (the window's events go on meanwhile).
    bool finishing() const { return finish_ != nullptr; }

    // IMediaSeeking: the running graph's position in 100 ns units.
    HRESULT GetCurrentPosition(std::int64_t* position);

    // The branches that end in a file: the pad where each branch starts (end of stream sent
    // there drains the branch), and the file writer's sink pad (its end of stream means the
    // file is complete).
    void addRecordingBranch(GstPad* head);
    void setFileWriter(GstElement* writer);
    bool writesFile() const { return writerWatch_ != nullptr; }
    // The one watch on the file writer (buffers, bytes, completion); null without a file.
    const FileWriterWatch* fileWriterWatch() const { return writerWatch_.get(); }
    // Called on this thread when a finish gives up on a stalled writer, before the graph is
    // stopped, with the text Stop will fail with.
    void setStallHandler(std::function<void(const std::string&)> handler) { stallHandler_ = std::move(handler); }

    // Events from the streaming threads, delivered on the window's thread.
    void setEventHandler(std::function<void(const GraphEvent&)> handler);

    GstElement* pipeline() const { return pipeline_.get(); }
    std::string dot() const;  // Graphviz description of the live pipeline

    // How long a file writer may go without a buffer while a recording is finished before the
    // finish is given up: well above any encoder's time for one frame.
    static constexpr int kStallMs = 5000;
    // How long the graph's start may wait for its sources' devices before it gives up.
    static constexpr int kStartBoundMs = 5000;

private:
    struct Finish;
    Status finishFile();
    void waitForFinish(Finish& finish);
    void handleMessage(GstMessage* msg);
    bool isFileBranch(GstObject* source) const;
    void forgetRecording();

    ElementPtr pipeline_;
    std::vector<Entry> filters_;
    std::vector<PadPtr> recordingHeads_;
    std::unique_ptr<FileWriterWatch> writerWatch_;
    ElementPtr multiplexer_;   // the element that feeds the writer
    bool fileFailed_ = false;  // the writer or multiplexer failed: the file takes no end of stream
    bool writerClosed_ = false;  // the graph stopped and its writer closed the file for good
    Finish* finish_ = nullptr;
    std::function<void(const std::string&)> stallHandler_;
    bool running_ = false;
    gint64 runSinceUs_ = 0;  // monotonic time when the graph last began to run
    std::unique_ptr<BusWatch> busWatch_;
    std::function<void(const GraphEvent&)> eventHandler_;
};

}  // namespace media
