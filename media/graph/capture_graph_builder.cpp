#include "graph/capture_graph_builder.h"

#include "graph/file_writer_element.h"
#include "gst/elements.h"

#include <cstring>
#include <functional>

namespace media {
namespace {

// A filter of elements in a chain, with the first element's sink and the last element's
// source as its pads.
FilterPtr chainFilter(const char* kind, std::vector<ElementPtr> chain, FilterRole role = FilterRole::Intermediate) {
    ElementPtr bin = ElementPtr::sink(gst_bin_new(nullptr));
    if (!addChain(GST_BIN(bin.get()), chain)) return nullptr;
    auto f = std::make_shared<IBaseFilter>(bin, role, kind);
    PadPtr in = staticPad(chain.front().get(), "sink");
    PadPtr out = staticPad(chain.back().get(), "src");
    f->addPin(std::make_shared<IPin>(f.get(), PINDIR_INPUT, "In", GUID_NULL, ghostPad(bin.get(), "sink", in.get())));
    f->addPin(std::make_shared<IPin>(f.get(), PINDIR_OUTPUT, "Out", GUID_NULL, ghostPad(bin.get(), "src", out.get())));
    return f;
}

PinPtr firstPin(const FilterPtr& f, PIN_DIRECTION dir) {
    for (const auto& p : f->EnumPins())
        if (p->direction() == dir && p->pad()) return p;
    return nullptr;
}

// The tee this builder put behind a pin, if any.
GstElement* teeBehind(const PinPtr& pin) {
    if (!pin->isConnected()) return nullptr;
    PadPtr peer = PadPtr::adopt(gst_pad_get_peer(pin->pad()));
    if (!peer) return nullptr;
    // The peer may be the ghost pad of the tee's filter bin.
    GstPtr<GstElement> parent = GstPtr<GstElement>::adopt(gst_pad_get_parent_element(peer.get()));
    if (!parent) return nullptr;
    if (!GST_IS_BIN(parent.get())) return nullptr;
    // The bin keeps its tee alive, so the pointer stays valid after this handle goes.
    ElementPtr inner = ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(parent.get()), "tee"));
    GstElement* tee = inner.get();
    if (!tee) return nullptr;
    GstElementFactory* f = gst_element_get_factory(tee);
    return f && std::strcmp(GST_OBJECT_NAME(f), "tee") == 0 ? tee : nullptr;
}

PinPtr findSourcePin(const FilterPtr& source, const GUID* category) {
    std::vector<PinPtr> outputs;
    for (const auto& p : source->EnumPins())
        if (p->direction() == PINDIR_OUTPUT && p->pad()) outputs.push_back(p);
    auto usable = [](const PinPtr& p) { return !p->isConnected() || teeBehind(p); };
    if (category) {
        for (const auto& p : outputs)
            if (p->category() == *category && usable(p)) return p;
        // Without a preview pin the preview shares the capture pin, as a splitter would.
        if (*category == PIN_CATEGORY_PREVIEW)
            for (const auto& p : outputs)
                if (p->category() == PIN_CATEGORY_CAPTURE && usable(p)) return p;
        return nullptr;
    }
    for (const auto& p : outputs)
        if (!p->isConnected()) return p;
    for (const auto& p : outputs)
        if (usable(p)) return p;
    return nullptr;
}

CapsPtr currentCaps(const PinPtr& pin) {
    if (pin->streamConfig) {
        AM_MEDIA_TYPE mt;
        if (pin->streamConfig->GetFormat(mt) == S_OK && mt.caps) return mt.caps;
    }
    CapsPtr c = CapsPtr::adopt(gst_pad_query_caps(pin->pad(), nullptr));
    if (c && !gst_caps_is_empty(c.get()) && !gst_caps_is_any(c.get())) return CapsPtr::adopt(gst_caps_fixate(c.release()));
    return c;
}

std::string framerateOf(GstCaps* caps) {
    int n = 0, d = 1;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    if (!gst_structure_get_fraction(s, "framerate", &n, &d) || n <= 0) return {};
    return std::to_string(n) + "/" + std::to_string(d);
}

bool acceptsI420(GstPad* encoderInput) {
    CapsPtr accepted = CapsPtr::adopt(gst_pad_query_caps(encoderInput, nullptr));
    CapsPtr i420 = CapsPtr::adopt(gst_caps_from_string("video/x-raw,format=I420"));
    return accepted && gst_caps_can_intersect(accepted.get(), i420.get());
}

const char* rawFormat(GstCaps* caps) { return gst_structure_get_string(gst_caps_get_structure(caps, 0), "format"); }

bool muxTakesRawVideo(const char* format) {
    static const char* taken[] = {"YUY2", "I420", "BGR", "BGRx", "BGRA", "GRAY8", "UYVY"};
    for (const char* t : taken)
        if (format && std::strcmp(format, t) == 0) return true;
    return false;
}

bool muxTakesRawAudio(const char* format) {
    static const char* taken[] = {"U8", "S16LE", "S24LE", "S32LE"};
    for (const char* t : taken)
        if (format && std::strcmp(format, t) == 0) return true;
    return false;
}

// A decoder for a compressed camera format, or null when the format is raw.
ElementPtr decoderFor(const char* name) {
    if (std::strcmp(name, "image/jpeg") == 0) return makeElement("jpegdec");
    if (std::strcmp(name, "video/x-h264") == 0) return makeElement("avdec_h264");
    return nullptr;
}

ElementPtr queue(bool leaky) {
    ElementPtr q = makeElement("queue");
    if (leaky)
        g_object_set(q.get(), "leaky", 2, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
    else  // a recording branch never drops: it holds up to two seconds while the encoder catches up
        g_object_set(q.get(), "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64(2 * GST_SECOND), nullptr);
    return q;
}

// What a source pin delivers, as the paths decide on it.
struct StreamFormat {
    explicit StreamFormat(GstCaps* c) : caps(c), name(gst_structure_get_name(gst_caps_get_structure(c, 0))) {
        audio = g_str_has_prefix(name, "audio/");
        raw = std::strcmp(name, "video/x-raw") == 0 || std::strcmp(name, "audio/x-raw") == 0;
    }
    GstCaps* caps;
    const char* name;  // "video/x-raw", "image/jpeg" ...
    bool audio = false;
    bool raw = false;
};

// The elements of one path, or the status why there are none.
struct Chain {
    std::vector<ElementPtr> elements;
    HRESULT failure = S_OK;
};

// To the video window's renderer: the preview never holds up a recording, and a compressed
// camera format is decoded for it.
Chain rendererChain(const StreamFormat& f, const PinPtr& rendererIn) {
    Chain c;
    c.elements.push_back(queue(true));
    // A renderer that decodes the format itself (for its own picture size) gets it as it is.
    const bool rendererTakes = rendererIn && gst_pad_query_accept_caps(rendererIn->pad(), f.caps);
    if (!f.raw && !rendererTakes) {
        if (ElementPtr dec = decoderFor(f.name)) c.elements.push_back(dec);
        else c.failure = VFW_E_CANNOT_RENDER;
    }
    return c;
}

// Sound to the multiplexer, or to a compressor when `compressed`.
Chain soundChain(const StreamFormat& f, bool compressed) {
    Chain c;
    c.elements.push_back(queue(false));
    // Keeps the sound continuous by its timestamps: gaps are filled, overlaps dropped. A
    // sound card whose clock drifts from the system's is brought back once it is off by
    // 20 ms, well inside one frame, yet above the jitter of a real source's timestamps.
    ElementPtr rate = makeElement("audiorate");
    if (rate) g_object_set(rate.get(), "tolerance", guint64(20 * GST_MSECOND), nullptr);
    c.elements.push_back(rate);
    if (compressed) {
        c.elements.push_back(makeElement("audioconvert"));
        c.elements.push_back(makeElement("audioresample"));
    } else if (!muxTakesRawAudio(rawFormat(f.caps))) {
        c.elements.push_back(makeElement("audioconvert"));
        c.elements.push_back(capsFilter("audio/x-raw,format=S16LE"));
    }
    return c;
}

// The picture to the multiplexer, or to a compressor whose input is `compressorInput`.
Chain pictureChain(const StreamFormat& f, GstPad* compressorInput) {
    Chain c;
    c.elements.push_back(queue(false));
    const std::string fps = framerateOf(f.caps);
    const bool decode = !f.raw && compressorInput;
    if (decode) {
        if (ElementPtr dec = decoderFor(f.name)) c.elements.push_back(dec);
        else c.failure = VFW_E_CANNOT_CONNECT;
    }
    const bool rawNow = f.raw || decode;
    // An AVI has no timestamps: keep the stream at its nominal rate by the frames'
    // timestamps, repeating or dropping a frame where the device ran slow or fast.
    if (!fps.empty() && (rawNow || std::strcmp(f.name, "image/jpeg") == 0)) {
        c.elements.push_back(makeElement("videorate"));
        c.elements.push_back(capsFilter(((rawNow ? "video/x-raw," : "image/jpeg,") + ("framerate=" + fps)).c_str()));
    }
    if (rawNow && compressorInput) {
        c.elements.push_back(makeElement("videoconvert"));
        // Left to itself the conversion picks 4:4:4, which most players reject.
        if (acceptsI420(compressorInput)) c.elements.push_back(capsFilter("video/x-raw,format=I420"));
    } else if (rawNow && !muxTakesRawVideo(rawFormat(f.caps))) {
        c.elements.push_back(makeElement("videoconvert"));
        c.elements.push_back(capsFilter("video/x-raw,format=I420"));
    }
    return c;
}

// A tee in a filter of its own, with its input pin; it hands out a pad per path.
FilterPtr teeFilterFor() {
    ElementPtr t = makeElement("tee", "tee");
    g_object_set(t.get(), "allow-not-linked", TRUE, nullptr);
    ElementPtr bin = ElementPtr::sink(gst_bin_new(nullptr));
    gst_bin_add(GST_BIN(bin.get()), t.get());
    auto teeFilter = std::make_shared<IBaseFilter>(bin, FilterRole::Intermediate, "tee");
    PadPtr in = staticPad(t.get(), "sink");
    teeFilter->addPin(std::make_shared<IPin>(teeFilter.get(), PINDIR_INPUT, "Input", GUID_NULL, ghostPad(bin.get(), "sink", in.get())));
    return teeFilter;
}

GstElement* teeOf(const FilterPtr& teeFilter) {
    // The bin keeps its tee alive, so the pointer stays valid after this handle goes.
    ElementPtr t = ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(teeFilter->element()), "tee"));
    return t.get();
}

// Undoes the steps of a stream being built, last first, unless the stream is complete.
class Rollback {
public:
    ~Rollback() {
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
    }
    void add(std::function<void()> step) { undo_.push_back(std::move(step)); }
    void commit() { undo_.clear(); }

private:
    std::vector<std::function<void()>> undo_;
};

// A new output of the tee behind `pin` (made on first use: preview and capture share one
// device pin), as a pad of the tee's filter; null with `hr` when the pin is taken otherwise.
PadPtr newTeeOutput(FilterGraphManager& graph, const PinPtr& pin, int& inserted, Rollback& rollback, HRESULT& hr) {
    GstElement* tee = teeBehind(pin);
    if (!tee) {
        if (pin->isConnected()) {
            hr = VFW_E_ALREADY_CONNECTED;
            return nullptr;
        }
        FilterPtr teeFilter = teeFilterFor();
        graph.AddFilter(teeFilter, "Smart Tee " + std::to_string(++inserted));
        hr = graph.ConnectPads(pin->pad(), teeFilter->EnumPins().front()->pad());
        if (Failed(hr)) {
            graph.RemoveFilter(teeFilter);
            return nullptr;
        }
        tee = teeOf(teeFilter);
    }
    GstElement* teeBin = GST_ELEMENT(GST_OBJECT_PARENT(tee));
    PadPtr teeOut = requestPad(tee, "src_%u");
    PadPtr teeGhost = ghostPad(teeBin, nullptr, teeOut.get());
    rollback.add([=] {
        gst_element_remove_pad(teeBin, teeGhost.get());
        gst_element_release_request_pad(tee, teeOut.get());
    });
    return teeGhost;
}

}  // namespace

HRESULT ICaptureGraphBuilder2::SetFiltergraph(FilterGraphManager* graph) {
    graph_ = graph;
    return S_OK;
}

Status ICaptureGraphBuilder2::SetOutputFileName(const GUID& subtype, const std::u16string& fileName, FilterPtr* mux,
                                                FilterPtr* sink) {
    return SetOutputFileName(subtype, toUtf8(fileName.c_str(), fileName.size()), mux, sink);
}

Status ICaptureGraphBuilder2::SetOutputFileName(const GUID& subtype, const std::string& path, FilterPtr* mux,
                                                FilterPtr* sink) {
    if (!graph_) return E_UNEXPECTED;
    if (subtype != MEDIASUBTYPE_Avi) return E_INVALIDARG;
    ElementPtr avimux = makeElement("avimux");
    if (!avimux) return {E_FAIL, "GStreamer's AVI multiplexer or file writer is missing: install gstreamer1.0-plugins-good."};
    g_object_set(avimux.get(), "bigfile", TRUE, nullptr);  // OpenDML: files pass 4 GB
    std::string why;
    ElementPtr filesink = makeFileWriter(path, &why);
    if (!filesink) return {E_FAIL, why};

    auto muxFilter = std::make_shared<IBaseFilter>(avimux, FilterRole::Multiplexer, "avimux");
    PadPtr muxOut = staticPad(avimux.get(), "src");
    muxFilter->addPin(std::make_shared<IPin>(muxFilter.get(), PINDIR_OUTPUT, "AVI Out", GUID_NULL, muxOut));
    auto writer = std::make_shared<IBaseFilter>(filesink, FilterRole::FileWriter, "filesink");
    PadPtr writerIn = staticPad(filesink.get(), "sink");
    writer->addPin(std::make_shared<IPin>(writer.get(), PINDIR_INPUT, "in", GUID_NULL, writerIn));

    graph_->AddFilter(muxFilter, "AVI Mux");
    graph_->AddFilter(writer, path);
    HRESULT hr = graph_->ConnectPads(muxOut.get(), writerIn.get());
    if (Failed(hr)) return hr;
    graph_->setFileWriter(filesink.get());
    if (mux) *mux = muxFilter;
    if (sink) *sink = writer;
    return S_OK;
}

Status ICaptureGraphBuilder2::RenderStream(const GUID* category, const GUID* mediaType, const FilterPtr& source,
                                           const FilterPtr& intermediate, const FilterPtr& sink) {
    (void)mediaType;
    if (!graph_) return E_UNEXPECTED;
    if (!source || !sink) return E_POINTER;
    if (!graph_->contains(source) || !graph_->contains(sink) || (intermediate && !graph_->contains(intermediate)))
        return E_INVALIDARG;
    PinPtr pin = findSourcePin(source, category);
    if (!pin) return VFW_E_NOT_FOUND;
    CapsPtr caps = currentCaps(pin);
    if (!caps || gst_caps_is_empty(caps.get())) return VFW_E_NO_ACCEPTABLE_TYPES;
    const StreamFormat format(caps.get());

    // Where the branch ends: the intermediate filter's input (then its output goes on to the
    // sink), or the sink's input.
    PinPtr interIn = intermediate ? firstPin(intermediate, PINDIR_INPUT) : nullptr;
    PinPtr interOut = intermediate ? firstPin(intermediate, PINDIR_OUTPUT) : nullptr;
    if (intermediate && (!interIn || !interOut)) return VFW_E_CANNOT_CONNECT;

    // The elements the path needs, by where it goes and what it carries.
    const bool toMux = sink->role() == FilterRole::Multiplexer;
    Chain chain = sink->role() == FilterRole::Renderer ? rendererChain(format, firstPin(sink, PINDIR_INPUT))
                  : format.audio                       ? soundChain(format, intermediate != nullptr)
                                                       : pictureChain(format, intermediate ? interIn->pad() : nullptr);
    if (Failed(chain.failure)) return chain.failure;
    FilterPtr converter = chainFilter(format.audio ? "audio path" : "video path", std::move(chain.elements));
    if (!converter)
        return {VFW_E_CANNOT_CONNECT, "A GStreamer element the stream needs is missing: install the GStreamer plugin packages."};

    // A compressor feeding the multiplexer gets a queue behind it. The multiplexer interleaves
    // picture half a second behind sound, holding the video stream back that long: without the
    // queue the hold reaches back into the compressor, which then works half a second late and
    // has that much picture still to compress when the recording is stopped.
    FilterPtr muxQueue;
    if (intermediate && toMux) {
        muxQueue = chainFilter(format.audio ? "audio to multiplexer" : "video to multiplexer", {queue(false)});
        if (!muxQueue) return {VFW_E_CANNOT_CONNECT, "GStreamer's queue element is missing: install the GStreamer core."};
    }

    Rollback rollback;
    HRESULT hr = S_OK;
    PadPtr teeOut = newTeeOutput(*graph_, pin, inserted_, rollback, hr);
    if (!teeOut) return hr;

    graph_->AddFilter(converter, std::string(format.audio ? "Audio" : "Video") + " Path " + std::to_string(++inserted_));
    rollback.add([this, converter] { graph_->RemoveFilter(converter); });
    GstPad* convIn = converter->EnumPins()[0]->pad();
    GstPad* convOut = converter->EnumPins()[1]->pad();

    PadPtr sinkPad;
    if (toMux) {
        sinkPad = requestPad(sink->element(), format.audio ? "audio_%u" : "video_%u");
        if (sinkPad) rollback.add([=] { gst_element_release_request_pad(sink->element(), sinkPad.get()); });
    } else if (PinPtr in = firstPin(sink, PINDIR_INPUT)) {
        sinkPad = PadPtr::ref(in->pad());
    }
    if (!sinkPad) return VFW_E_CANNOT_CONNECT;

    // The links, each undone with the rest when a later one fails.
    auto link = [&](GstPad* from, GstPad* to) {
        HRESULT hr = graph_->ConnectPads(from, to);
        if (Succeeded(hr)) rollback.add([from = PadPtr::ref(from), to = PadPtr::ref(to)] { gst_pad_unlink(from.get(), to.get()); });
        return hr;
    };
    hr = link(teeOut.get(), convIn);
    if (Succeeded(hr) && intermediate) {
        hr = link(convOut, interIn->pad());
        if (Succeeded(hr) && muxQueue) {
            graph_->AddFilter(muxQueue, std::string(format.audio ? "Audio" : "Video") + " Queue " + std::to_string(++inserted_));
            rollback.add([this, muxQueue] { graph_->RemoveFilter(muxQueue); });
            hr = link(interOut->pad(), muxQueue->EnumPins()[0]->pad());
            if (Succeeded(hr)) hr = link(muxQueue->EnumPins()[1]->pad(), sinkPad.get());
        } else if (Succeeded(hr)) {
            hr = link(interOut->pad(), sinkPad.get());
        }
    } else if (Succeeded(hr)) {
        hr = link(convOut, sinkPad.get());
    }
    if (Failed(hr)) return hr;
    rollback.commit();
    if (toMux) graph_->addRecordingBranch(convIn);
    return S_OK;
}

}  // namespace media
