#pragma once
// The filter graph component and its component filters.
//
// TFilterGraph in capture mode owns, while active, one filter graph manager and one capture
// graph builder. Component filters (the video window's renderer, the two source filters)
// enter the graph when it is activated or when they are attached to an active graph; a
// source component binds its stored moniker into a new filter instance at that moment,
// through the source binder the device layer installs.

#include "com/moniker.h"
#include "graph/capture_graph_builder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media {

class TFilterGraph;

// A component that supplies one filter to the graph while attached and active.
class TGraphComponent {
public:
    explicit TGraphComponent(std::string name) : name_(std::move(name)) {}
    // A component that goes while attached leaves its graph first.
    virtual ~TGraphComponent();
    const std::string& Name() const { return name_; }

    // The filter instance the component holds now; null when it holds none.
    const FilterPtr& instance() const { return instance_; }
    // IBaseFilter of the component: its instance, or InterfaceNotSupported.
    FilterPtr baseFilter() const;

    // The graph the component is attached to, or null.
    TFilterGraph* attachedGraph() const { return attachedTo_; }

    // Notices from the graph.
    virtual void notifyRun() {}
    virtual void notifyStop() {}

protected:
    friend class TFilterGraph;
    // Makes a new filter instance, or null when none can be made.
    virtual FilterPtr makeFilter() = 0;
    FilterPtr instance_;

private:
    std::string name_;
    TFilterGraph* attachedTo_ = nullptr;
};

// How a source component's moniker becomes a new filter instance (null when the device cannot
// be made or opened). The device layer installs it (devices/device_registry.cpp); the graph
// knows no devices. Without a binder no moniker binds.
using SourceBinder = std::function<FilterPtr(const Moniker&)>;
void setSourceBinder(SourceBinder binder);

// TBaseFilter: the stored device, a serialised moniker.
class TBaseFilter {
public:
    const Moniker& moniker() const { return moniker_; }
    void setMoniker(Moniker m) { moniker_ = std::move(m); }
    size_t DataLength() const { return moniker_.size(); }

private:
    Moniker moniker_;
};

// TFilter: a source filter component holding a device moniker.
class TFilter : public TGraphComponent {
public:
    using TGraphComponent::TGraphComponent;
    TBaseFilter BaseFilter;
    TFilterGraph* FilterGraph() const { return attachedGraph(); }
    // Attach (a graph) or detach (null).
    void setFilterGraph(TFilterGraph* graph);

protected:
    FilterPtr makeFilter() override;
};

class TFilterGraph {
public:
    enum GraphMode { gmNormal, gmCapture };
    explicit TFilterGraph(std::string name = "FilterGraph");
    ~TFilterGraph();
    TFilterGraph(const TFilterGraph&) = delete;
    TFilterGraph& operator=(const TFilterGraph&) = delete;

    GraphMode Mode = gmCapture;
    bool GraphEdit = true;  // publish the graph for inspection while active

    bool Active() const { return manager_ != nullptr; }
    void setActive(bool active) { active ? Activate() : Deactivate(); }
    void Activate();
    void Deactivate();

    // Component management: attach in order; detach removes from the graph when active.
    void attach(TGraphComponent* c);
    void detach(TGraphComponent* c);
    bool isAttached(const TGraphComponent* c) const;

    void Stop();        // raises GraphError on a failing status
    void Run();         // raises GraphError on a failing status
    void ClearGraph();  // stop, disconnect every pin, remove every non-component filter
    void ResetGraph();  // clear, stop, activate

    // Interfaces of the active graph; null when inactive (callers use require()).
    ICaptureGraphBuilder2* captureGraphBuilder() const { return builder_.get(); }
    FilterGraphManager* graphBuilder() const { return manager_.get(); }
    FilterGraphManager* mediaControl() const { return manager_.get(); }
    FilterGraphManager* mediaSeeking() const { return manager_.get(); }

    // Errors and end of stream from the running graph, on the window's thread. Each event
    // carries the run it belongs to; compare it with run() before acting on it later.
    void setEventHandler(std::function<void(const GraphEvent&)> handler);
    // The current run: it changes whenever the graph starts or stops running.
    std::uint64_t run() const { return run_; }

    // Whether a Stop is finishing a file right now (the window's events go on meanwhile), and
    // who hears when a finish has ended.
    bool finishing() const { return manager_ && manager_->finishing(); }
    void setFinishedHandler(std::function<void()> handler) { finishedHandler_ = std::move(handler); }

    // Where the graph is published while active, empty when it is not.
    const std::string& publishedPath() const { return publishedPath_; }

private:
    void enter(TGraphComponent* c);
    void leave(TGraphComponent* c);
    bool isComponentFilter(const FilterPtr& f) const;
    void publish();
    void unpublish();

    std::string name_;
    std::unique_ptr<FilterGraphManager> manager_;
    std::unique_ptr<ICaptureGraphBuilder2> builder_;
    std::vector<TGraphComponent*> components_;
    std::function<void(const GraphEvent&)> eventHandler_;
    std::function<void()> finishedHandler_;
    std::uint64_t run_ = 1;
    std::string publishedPath_;
};

}  // namespace media
