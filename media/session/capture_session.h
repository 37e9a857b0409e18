#pragma once
// One recording, for the window and for vizora-record alike: it builds the capture graph (the
// formats and input line on the sources, the AVI multiplexer and the
// file writer, the picture and the sound through their optional compressors, the preview
// beside them when asked), runs it, reports its progress and finishes the file.
//
// The steps are public, in the order a recording takes them, so that the window's Start can
// take them one by one and look only at the statuses its behaviour names; start() takes them
// all and checks every one. Finishing is the graph's own: end of stream through the
// multiplexer, watched by the graph's one file-writer watch, given up after
// FilterGraphManager::kStallMs without progress.
//
// Others add to every recording through a CaptureWatch: checks made before anything is
// deleted or built, and watches that run from the start to the finish.

#include "graph/lists.h"
#include "graph/tfilter_graph.h"
#include "gst/pad_probe.h"
#include "output/duration_limit.h"
#include "session/capture_progress.h"
#include "session/capture_request.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace media {

// A recording that cannot start, with what failed in words a user can act on.
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The graph a session records with: the window's, with its components and renderer.
struct CaptureGraph {
    TFilterGraph& graph;
    TFilter& video;
    TFilter& audio;
    TGraphComponent* renderer = nullptr;  // shows the picture beside the recording
};

class CaptureSession;

// Sets `format` on the first pin of `source` while it takes part in a graph (raising
// InterfaceNotSupported when the source has no instance); nothing without a format.
Status applyCaptureFormat(TFilter& source, const std::optional<AM_MEDIA_TYPE>& format);

// Something every recording of a session does besides recording.
class CaptureWatch {
public:
    virtual ~CaptureWatch() = default;
    // Before the old file is deleted or anything is built (the request and the sources are
    // the session's already); raises CaptureError to refuse.
    virtual void beforeStart(const CaptureSession& session) { (void)session; }
    // The graph runs.
    virtual void started(CaptureSession& session) { (void)session; }
    // The file is finished (or given up: `error` says why); also after a failed start.
    virtual void finished(CaptureSession& session, const std::string& error) {
        (void)session;
        (void)error;
    }
};

class CaptureSession : public QObject {
public:
    // Records with the window's graph and components; graph events stay the window's.
    explicit CaptureSession(CaptureGraph graph);
    // Records with a graph of its own (no renderer); its events come through onFault/onEnded.
    CaptureSession();
    ~CaptureSession() override;
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void addWatch(std::shared_ptr<CaptureWatch> watch) {
        watches_.insert(watches_.begin() + checksFirst_++, std::move(watch));
    }
    // The watch whose check replaces the old file (session/output_guard.h): it comes after
    // every other watch's check, so that a refusal of theirs deletes nothing.
    void addOutputWatch(std::shared_ptr<CaptureWatch> watch) { watches_.push_back(std::move(watch)); }

    // The whole start with every status checked; raises CaptureError (or the graph layer's
    // errors) with what failed.
    void start(CaptureRequest request);

    // The steps of start(), in their order. Each returns its status for the caller to judge;
    // what the graph layer itself raises (a device that is not there, a list index) passes on.
    // Takes the request; the watches' checks run here, and the output guard's claim replaces
    // the old file (session/output_guard.h).
    void prepare(CaptureRequest request);
    void resetGraph();          // the graph comes down to its components, active
    Status applyAudioSettings();  // the format on every output pin, then the input line
    Status applyVideoFormat();    // on the video source's first pin
    Status setUpOutputFile();     // the multiplexer and the file writer
    Status renderPreview();       // the live picture beside the recording, when asked
    Status renderVideo();         // through the chosen compressor, else straight
    Status renderSound();         // likewise; nothing when no sound is asked for
    void run();                   // from here the file is written

    const CaptureRequest& request() const { return request_; }
    // The source filters taking part in the recording (null: none).
    FilterPtr videoSource() const;
    FilterPtr audioSource() const;
    bool running() const;
    CaptureProgress progress() const;

    // Finishes the file and stops the graph: raises GraphError when the file could not be
    // completed. Nothing to do when no recording runs.
    void finish();

    // With a graph of its own: errors from its streaming threads, and the file completed
    // without a finish being asked for (every stream ended). On this thread.
    std::function<void(const GraphEvent&)> onFault;
    std::function<void()> onEnded;
    // A finish gave up on a stalled writer; called before the graph is taken down (which a
    // writer blocked inside the system would hold up), with the text finish() fails with.
    std::function<void(const std::string&)> onStall;
    // The picture reached the request's length; its streams end there by themselves, and the
    // file completes (onEnded with a graph of its own). On this thread.
    std::function<void()> onLengthReached;

    struct Counters;  // shared with the pad probes

private:
    FilterGraphManager& manager() const;
    TFilterList& compressors() { return request_.compressors ? *request_.compressors : ownCompressors_; }
    Status renderThrough(const CompressorChoice& choice, TFilter& source, const GUID* uncompressedCategory);
    void watchRecording();
    void ended(const std::string& error);

    // A graph of its own, when the session was not given one (declared before the view on it).
    std::unique_ptr<TFilterGraph> ownGraph_;
    std::unique_ptr<TFilter> ownVideo_, ownAudio_;
    TFilterGraph& graph_;
    TFilter& video_;
    TFilter& audio_;
    TGraphComponent* renderer_;

    CaptureRequest request_;
    TFilterList ownCompressors_;
    FilterPtr mux_, writer_;
    std::shared_ptr<Counters> counters_;
    std::vector<PadProbe> probes_;  // on the multiplexer's video inputs
    std::unique_ptr<DurationLimit> lengthLimit_;  // on the multiplexer's inputs, with a length
    std::vector<ElementPtr> frameRateKeepers_;
    std::vector<std::shared_ptr<CaptureWatch>> watches_;  // the output watches last
    std::ptrdiff_t checksFirst_ = 0;                       // the watches before them
    bool watched_ = false;  // the watches have heard of a start whose end they have not heard
    mutable std::int64_t lastPosition_ = 0;
};

}  // namespace media
