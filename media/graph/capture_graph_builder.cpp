#include "graph/capture_graph_builder.h"

#include "graph/file_writer_element.h"
#include "gst/elements.h"

#include <cstring>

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

}  // namespace

HRESULT ICaptureGraphBuilder2::SetFiltergraph(FilterGraphManager* graph) {
    graph_ = graph;
    return S_OK;
}

HRESULT ICaptureGraphBuilder2::SetOutputFileName(const GUID& subtype, const std::u16string& fileName, FilterPtr* mux,
                                                 FilterPtr* sink) {
    if (!graph_) return E_UNEXPECTED;
    if (subtype != MEDIASUBTYPE_Avi) return E_INVALIDARG;
    ElementPtr avimux = makeElement("avimux");
    if (!avimux) {
        return fail(E_FAIL, "GStreamer's AVI multiplexer or file writer is missing: install gstreamer1.0-plugins-good.");
    }
    g_object_set(avimux.get(), "bigfile", TRUE, nullptr);  // OpenDML: files pass 4 GB
    std::string path = toUtf8(fileName.c_str(), fileName.size());
    std::string why;
    ElementPtr filesink = makeFileWriter(path, &why);
    if (!filesink) return fail(E_FAIL, why);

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

HRESULT ICaptureGraphBuilder2::RenderStream(const GUID* category, const GUID* mediaType, const FilterPtr& source,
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
    const char* capsName = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
    const bool audio = g_str_has_prefix(capsName, "audio/");
    const bool raw = std::strcmp(capsName, "video/x-raw") == 0 || std::strcmp(capsName, "audio/x-raw") == 0;

    // Where the branch ends: the intermediate filter's input (then its output goes on to the
    // sink), or the sink's input.
    PinPtr interIn = intermediate ? firstPin(intermediate, PINDIR_INPUT) : nullptr;
    PinPtr interOut = intermediate ? firstPin(intermediate, PINDIR_OUTPUT) : nullptr;
    if (intermediate && (!interIn || !interOut)) return VFW_E_CANNOT_CONNECT;

    std::vector<ElementPtr> chain;
    const bool toMux = sink->role() == FilterRole::Multiplexer;
    if (sink->role() == FilterRole::Renderer) {
        chain.push_back(queue(true));  // the preview never holds up a recording
        if (!raw) {
            if (ElementPtr dec = decoderFor(capsName)) chain.push_back(dec);
            else return VFW_E_CANNOT_RENDER;
        }
    } else if (audio) {
        chain.push_back(queue(false));
        // Keeps the sound continuous by its timestamps: gaps are filled, overlaps dropped. A
        // sound card whose clock drifts from the system's is brought back once it is off by
        // 20 ms, well inside one frame, yet above the jitter of a real source's timestamps.
        ElementPtr rate = makeElement("audiorate");
        if (rate) g_object_set(rate.get(), "tolerance", guint64(20 * GST_MSECOND), nullptr);
        chain.push_back(rate);
        if (intermediate) {
            chain.push_back(makeElement("audioconvert"));
            chain.push_back(makeElement("audioresample"));
        } else if (!muxTakesRawAudio(rawFormat(caps.get()))) {
            chain.push_back(makeElement("audioconvert"));
            chain.push_back(capsFilter("audio/x-raw,format=S16LE"));
        }
    } else {
        chain.push_back(queue(false));
        std::string fps = framerateOf(caps.get());
        const bool decode = !raw && intermediate;
        if (decode) {
            if (ElementPtr dec = decoderFor(capsName)) chain.push_back(dec);
            else return VFW_E_CANNOT_CONNECT;
        }
        const bool rawNow = raw || decode;
        // An AVI has no timestamps: keep the stream at its nominal rate by the frames'
        // timestamps, repeating or dropping a frame where the device ran slow or fast.
        if (!fps.empty() && (rawNow || std::strcmp(capsName, "image/jpeg") == 0)) {
            chain.push_back(makeElement("videorate"));
            chain.push_back(capsFilter(("framerate=" + fps).insert(0, rawNow ? "video/x-raw," : "image/jpeg,").c_str()));
        }
        if (rawNow && intermediate) {
            chain.push_back(makeElement("videoconvert"));
            // Left to itself the conversion picks 4:4:4, which most players reject.
            if (acceptsI420(interIn->pad())) chain.push_back(capsFilter("video/x-raw,format=I420"));
        } else if (rawNow && !muxTakesRawVideo(rawFormat(caps.get()))) {
            chain.push_back(makeElement("videoconvert"));
            chain.push_back(capsFilter("video/x-raw,format=I420"));
        }
    }
    FilterPtr converter = chainFilter(audio ? "audio path" : "video path", std::move(chain));
    if (!converter) {
        return fail(VFW_E_CANNOT_CONNECT, "A GStreamer element the stream needs is missing: install the GStreamer plugin packages.");
    }

    // The tee behind the pin, made on first use: preview and capture share one device pin.
    GstElement* tee = teeBehind(pin);
    if (!tee) {
        if (pin->isConnected()) return VFW_E_ALREADY_CONNECTED;
        ElementPtr t = makeElement("tee", "tee");
        g_object_set(t.get(), "allow-not-linked", TRUE, nullptr);
        ElementPtr bin = ElementPtr::sink(gst_bin_new(nullptr));
        gst_bin_add(GST_BIN(bin.get()), t.get());
        auto teeFilter = std::make_shared<IBaseFilter>(bin, FilterRole::Intermediate, "tee");
        PadPtr in = staticPad(t.get(), "sink");
        teeFilter->addPin(std::make_shared<IPin>(teeFilter.get(), PINDIR_INPUT, "Input", GUID_NULL, ghostPad(bin.get(), "sink", in.get())));
        graph_->AddFilter(teeFilter, "Smart Tee " + std::to_string(++inserted_));
        HRESULT hr = graph_->ConnectPads(pin->pad(), teeFilter->EnumPins().front()->pad());
        if (Failed(hr)) {
            graph_->RemoveFilter(teeFilter);
            return hr;
        }
        tee = t.get();
    }
    GstElement* teeBin = GST_ELEMENT(GST_OBJECT_PARENT(tee));
    PadPtr teeOut = requestPad(tee, "src_%u");
    PadPtr teeGhost = ghostPad(teeBin, nullptr, teeOut.get());

    graph_->AddFilter(converter, std::string(audio ? "Audio" : "Video") + " Path " + std::to_string(++inserted_));
    GstPad* convIn = converter->EnumPins()[0]->pad();
    GstPad* convOut = converter->EnumPins()[1]->pad();

    // A compressor feeding the multiplexer gets a queue behind it. The multiplexer interleaves
    // picture half a second behind sound, holding the video stream back that long: without the
    // queue the hold reaches back into the compressor, which then works half a second late and
    // has that much picture still to compress when the recording is stopped.
    FilterPtr muxQueue;
    if (intermediate && toMux) {
        muxQueue = chainFilter(audio ? "audio to multiplexer" : "video to multiplexer", {queue(false)});
        if (!muxQueue) return fail(VFW_E_CANNOT_CONNECT, "GStreamer's queue element is missing: install the GStreamer core.");
    }

    PadPtr sinkPad;
    if (toMux) {
        sinkPad = requestPad(sink->element(), audio ? "audio_%u" : "video_%u");
    } else if (PinPtr in = firstPin(sink, PINDIR_INPUT)) {
        sinkPad = PadPtr::ref(in->pad());
    }
    auto rollBack = [&](HRESULT hr) {
        if (gst_pad_is_linked(teeGhost.get())) gst_pad_unlink(teeGhost.get(), convIn);
        gst_element_remove_pad(teeBin, teeGhost.get());
        gst_element_release_request_pad(tee, teeOut.get());
        if (toMux && sinkPad) gst_element_release_request_pad(sink->element(), sinkPad.get());
        if (interIn && gst_pad_is_linked(interIn->pad())) interIn->Disconnect();
        if (muxQueue) {
            for (const auto& pin : muxQueue->EnumPins())
                if (gst_pad_is_linked(pin->pad())) pin->Disconnect();
            graph_->RemoveFilter(muxQueue);
        }
        graph_->RemoveFilter(converter);
        return hr;
    };
    if (!sinkPad) return rollBack(VFW_E_CANNOT_CONNECT);
    HRESULT hr = graph_->ConnectPads(teeGhost.get(), convIn);
    if (Failed(hr)) return rollBack(hr);
    if (intermediate) {
        hr = graph_->ConnectPads(convOut, interIn->pad());
        if (Failed(hr)) return rollBack(hr);
        if (muxQueue) {
            graph_->AddFilter(muxQueue, std::string(audio ? "Audio" : "Video") + " Queue " + std::to_string(++inserted_));
            hr = graph_->ConnectPads(interOut->pad(), muxQueue->EnumPins()[0]->pad());
            if (Failed(hr)) return rollBack(hr);
            hr = graph_->ConnectPads(muxQueue->EnumPins()[1]->pad(), sinkPad.get());
        } else {
            hr = graph_->ConnectPads(interOut->pad(), sinkPad.get());
        }
    } else {
        hr = graph_->ConnectPads(convOut, sinkPad.get());
    }
    if (Failed(hr)) return rollBack(hr);
    if (toMux) graph_->addRecordingBranch(convIn);
    return S_OK;
}

}  // namespace media
