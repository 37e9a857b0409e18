#pragma once
// ICaptureGraphBuilder2: sets up the AVI output and connects streams, inserting what each
// path needs (a tee where preview and capture share a pin, queues, frame-rate keeping,
// conversion and decoding).

#include "graph/filter_graph_manager.h"

#include <string>
#include <utility>

namespace media {

class ICaptureGraphBuilder2 {
public:
    HRESULT SetFiltergraph(FilterGraphManager* graph);
    // Adds an AVI multiplexer (OpenDML on) and a file writer for `fileName` to the graph.
    HRESULT SetOutputFileName(const GUID& subtype, const std::u16string& fileName, FilterPtr* mux, FilterPtr* sink);
    // Connects an unconnected output pin of `source` (of `category`, or any when null)
    // through the optional `intermediate` filter to `sink`.
    HRESULT RenderStream(const GUID* category, const GUID* mediaType, const FilterPtr& source,
                         const FilterPtr& intermediate, const FilterPtr& sink);

    // A readable reason for the last failing status, handed over once.
    std::string takeFailureDetail() { return std::exchange(failureDetail_, std::string()); }

private:
    HRESULT fail(HRESULT hr, std::string detail) {
        failureDetail_ = std::move(detail);
        return hr;
    }
    FilterGraphManager* graph_ = nullptr;
    std::string failureDetail_;
    int inserted_ = 0;  // counter for the names of inserted filters
};

}  // namespace media
