#pragma once
// ICaptureGraphBuilder2: sets up the AVI output and connects streams, inserting what each
// path needs (a tee where preview and capture share a pin, queues, frame-rate keeping,
// conversion and decoding).

#include "graph/filter_graph_manager.h"

#include <string>

namespace media {

class ICaptureGraphBuilder2 {
public:
    HRESULT SetFiltergraph(FilterGraphManager* graph);
    // Adds an AVI multiplexer (OpenDML on) and a file writer for `fileName` (UTF-8) to the graph.
    // A failing status says what is missing.
    Status SetOutputFileName(const GUID& subtype, const std::string& fileName, FilterPtr* mux, FilterPtr* sink);
    Status SetOutputFileName(const GUID& subtype, const std::u16string& fileName, FilterPtr* mux, FilterPtr* sink);
    // Connects an unconnected output pin of `source` (of `category`, or any when null)
    // through the optional `intermediate` filter to `sink`.
    Status RenderStream(const GUID* category, const GUID* mediaType, const FilterPtr& source,
                        const FilterPtr& intermediate, const FilterPtr& sink);

private:
    FilterGraphManager* graph_ = nullptr;
    int inserted_ = 0;  // counter for the names of inserted filters
};

}  // namespace media
