#include "graph/preview_jpeg_decoder.h"

#include <gst/video/video.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

namespace media {

int previewJpegScaleDenominator(int imageWidth, int imageHeight, int width, int height) {
    int denominator = 1;
    if (width <= 0 || height <= 0) return denominator;
    // The decoder's picture at 1/d is the image's size divided by d, rounded up.
    for (int d : {2, 4, 8})
        if ((imageWidth + d - 1) / d >= width && (imageHeight + d - 1) / d >= height) denominator = d;
    return denominator;
}

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// into the frame's decode, which drops the frame.
struct JumpingErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

}  // namespace

struct PreviewJpegDecoder {
    GstElement parent;
    GstPad* sink;
    GstPad* src;
    int targetWidth, targetHeight;
    bool jpeg;                      // the stream is JPEG (else raw frames pass through)
    int fpsN, fpsD, parN, parD;     // of the JPEG stream, for the decoded frames' caps
    int sentWidth, sentHeight;      // the size in the caps last sent downstream
    bool warned;                    // a frame that did not decode was reported
    jpeg_decompress_struct decoder;
    JumpingErrors errors;
    // The frame being decoded, kept here so a jump out of libjpeg can release it.
    GstBuffer* out;
    GstMapInfo outMap;
    bool outMapped;
};

struct PreviewJpegDecoderClass {
    GstElementClass parent;
};

namespace {

GstElementClass* parentClass = nullptr;

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("image/jpeg; video/x-raw"));
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));

PreviewJpegDecoder* self(GstObject* parent) { return reinterpret_cast<PreviewJpegDecoder*>(parent); }

void errorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<JumpingErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings about damaged data are not printed: a damaged frame is still shown as decoded,
// a broken one is dropped and reported once.
void ignoreMessage(j_common_ptr, int) {}

bool sendCaps(PreviewJpegDecoder* d, int width, int height) {
    CapsPtr caps = CapsPtr::adopt(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, width,
                                                      "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, d->fpsN,
                                                      d->fpsD, "pixel-aspect-ratio", GST_TYPE_FRACTION, d->parN, d->parD, nullptr));
    if (!gst_pad_push_event(d->src, gst_event_new_caps(caps.get()))) return false;
    d->sentWidth = width;
    d->sentHeight = height;
    return true;
}

void releaseOut(PreviewJpegDecoder* d) {
    if (d->outMapped) gst_buffer_unmap(d->out, &d->outMap);
    d->outMapped = false;
    if (d->out) gst_buffer_unref(d->out);
    d->out = nullptr;
}

// Decodes one JPEG frame at the preview's scale into d->out; false (with the reason in
// d->errors.message) when it cannot be decoded. Nothing here may need a destructor: libjpeg
// leaves it by a jump.
bool decodeFrame(PreviewJpegDecoder* d, const GstMapInfo& in) {
    jpeg_decompress_struct* c = &d->decoder;
    if (setjmp(d->errors.jump)) {
        jpeg_abort_decompress(c);
        releaseOut(d);
        return false;
    }
    jpeg_mem_src(c, in.data, in.size);
    jpeg_read_header(c, TRUE);
    c->scale_num = 1;
    c->scale_denom = unsigned(previewJpegScaleDenominator(int(c->image_width), int(c->image_height), d->targetWidth, d->targetHeight));
    c->out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(c);
    const unsigned width = c->output_width, height = c->output_height, stride = width * 4;
    d->out = gst_buffer_new_allocate(nullptr, gsize(stride) * height, nullptr);
    d->outMapped = d->out && gst_buffer_map(d->out, &d->outMap, GST_MAP_WRITE);
    if (!d->outMapped) {
        std::snprintf(d->errors.message, sizeof d->errors.message, "no memory for a %ux%u picture", width, height);
        jpeg_abort_decompress(c);
        releaseOut(d);
        return false;
    }
    while (c->output_scanline < height) {
        JSAMPROW rows[16];
        const unsigned n = std::min(16u, height - c->output_scanline);
        for (unsigned i = 0; i < n; ++i) rows[i] = d->outMap.data + gsize(c->output_scanline + i) * stride;
        jpeg_read_scanlines(c, rows, n);
    }
    jpeg_finish_decompress(c);
    gst_buffer_unmap(d->out, &d->outMap);
    d->outMapped = false;
    return true;
}

GstFlowReturn chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    PreviewJpegDecoder* d = self(parent);
    if (!d->jpeg) return gst_pad_push(d->src, buffer);
    GstPtr<GstBuffer> frame = GstPtr<GstBuffer>::adopt(buffer);
    GstMapInfo in;
    if (!gst_buffer_map(frame.get(), &in, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(d, STREAM, DECODE, ("The preview could not read a frame of the camera."), (nullptr));
        return GST_FLOW_ERROR;
    }
    const bool decoded = decodeFrame(d, in);
    gst_buffer_unmap(frame.get(), &in);
    if (!decoded) {
        // One broken frame is no reason to end the preview (or the recording beside it).
        if (!d->warned)
            GST_ELEMENT_WARNING(d, STREAM, DECODE, ("The preview dropped a camera frame it could not decode."),
                                ("%s", d->errors.message));
        d->warned = true;
        return GST_FLOW_OK;
    }
    GstPtr<GstBuffer> out = GstPtr<GstBuffer>::adopt(d->out);
    d->out = nullptr;
    gst_buffer_copy_into(out.get(), frame.get(), GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
    const int width = int(d->decoder.output_width), height = int(d->decoder.output_height);
    if ((width != d->sentWidth || height != d->sentHeight) && !sendCaps(d, width, height)) return GST_FLOW_NOT_NEGOTIATED;
    return gst_pad_push(d->src, out.release());
}

gboolean sinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    PreviewJpegDecoder* d = self(parent);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return gst_pad_event_default(pad, parent, event);
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    d->jpeg = gst_structure_has_name(s, "image/jpeg");
    if (!d->jpeg) return gst_pad_push_event(d->src, event);  // raw frames go on as they are
    if (!gst_structure_get_fraction(s, "framerate", &d->fpsN, &d->fpsD)) d->fpsN = 0, d->fpsD = 1;
    if (!gst_structure_get_fraction(s, "pixel-aspect-ratio", &d->parN, &d->parD)) d->parN = d->parD = 1;
    gst_event_unref(event);
    // The decoded size is known from the caps, so the caps go downstream now, ahead of the
    // segment; a frame of another size sends new ones.
    int width = 0, height = 0;
    d->sentWidth = d->sentHeight = 0;
    if (gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height) && width > 0 && height > 0) {
        const int den = previewJpegScaleDenominator(width, height, d->targetWidth, d->targetHeight);
        return sendCaps(d, (width + den - 1) / den, (height + den - 1) / den);
    }
    return TRUE;
}

// The JPEG frames the decoder takes: those it can decode at a half of their size or less for the
// preview. At full size jpegdec's decode to YUV planes, scaled and converted after, costs less
// than a decode straight to BGRx, so such frames are left to it; with no area, no JPEG at all.
GstCaps* jpegTaken(const PreviewJpegDecoder* d) {
    if (d->targetWidth <= 0 || d->targetHeight <= 0) return gst_caps_new_empty();
    return gst_caps_new_simple("image/jpeg", "width", GST_TYPE_INT_RANGE, 2 * d->targetWidth - 1, G_MAXINT, "height",
                               GST_TYPE_INT_RANGE, 2 * d->targetHeight - 1, G_MAXINT, nullptr);
}

gboolean sinkQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    PreviewJpegDecoder* d = self(parent);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
        // JPEG, and whatever raw video the rest of the renderer takes.
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        CapsPtr caps = CapsPtr::adopt(gst_caps_merge(jpegTaken(d), gst_pad_peer_query_caps(d->src, nullptr)));
        if (filter) caps = CapsPtr::adopt(gst_caps_intersect_full(filter, caps.get(), GST_CAPS_INTERSECT_FIRST));
        gst_query_set_caps_result(query, caps.get());
        return TRUE;
    }
    case GST_QUERY_ACCEPT_CAPS: {
        // JPEG that can be decoded smaller; raw video when the rest of the renderer takes it.
        GstCaps* caps = nullptr;
        gst_query_parse_accept_caps(query, &caps);
        const bool accepted = gst_structure_has_name(gst_caps_get_structure(caps, 0), "image/jpeg")
                                  ? gst_caps_is_subset(caps, CapsPtr::adopt(jpegTaken(d)).get())
                                  : gst_pad_peer_query_accept_caps(d->src, caps);
        gst_query_set_accept_caps_result(query, accepted);
        return TRUE;
    }
    case GST_QUERY_ALLOCATION: {
        // JPEG frames are ours to decode: nothing to propose. Raw frames go on downstream.
        GstCaps* caps = nullptr;
        gst_query_parse_allocation(query, &caps, nullptr);
        if (caps && gst_structure_has_name(gst_caps_get_structure(caps, 0), "image/jpeg")) return TRUE;
        return gst_pad_peer_query(d->src, query);
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

void finalize(GObject* object) {
    auto* d = reinterpret_cast<PreviewJpegDecoder*>(object);
    releaseOut(d);
    jpeg_destroy_decompress(&d->decoder);
    G_OBJECT_CLASS(parentClass)->finalize(object);
}

void classInit(gpointer klass, gpointer) {
    parentClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "Preview JPEG decoder", "Codec/Decoder/Video",
                                          "Decodes JPEG frames at the preview's size; passes raw video through", "Vizora");
}

void instanceInit(GTypeInstance* instance, gpointer) {
    auto* d = reinterpret_cast<PreviewJpegDecoder*>(instance);
    d->sink = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_chain_function(d->sink, chain);
    gst_pad_set_event_function(d->sink, sinkEvent);
    gst_pad_set_query_function(d->sink, sinkQuery);
    GST_PAD_SET_PROXY_SCHEDULING(d->sink);
    gst_element_add_pad(GST_ELEMENT(d), d->sink);
    d->src = gst_pad_new_from_static_template(&srcTemplate, "src");
    gst_pad_use_fixed_caps(d->src);
    gst_element_add_pad(GST_ELEMENT(d), d->src);
    d->targetWidth = d->targetHeight = 0;
    d->jpeg = false;
    d->fpsN = 0, d->fpsD = 1, d->parN = d->parD = 1;
    d->sentWidth = d->sentHeight = 0;
    d->warned = false;
    d->out = nullptr;
    d->outMapped = false;
    d->decoder.err = jpeg_std_error(&d->errors.manager);
    d->errors.manager.error_exit = errorExit;
    d->errors.manager.emit_message = ignoreMessage;
    d->errors.message[0] = 0;
    jpeg_create_decompress(&d->decoder);
}

GType decoderType() {
    static const GType type = g_type_register_static_simple(GST_TYPE_ELEMENT, "VizoraPreviewJpegDecoder",
                                                            sizeof(PreviewJpegDecoderClass), classInit,
                                                            sizeof(PreviewJpegDecoder), instanceInit, GTypeFlags(0));
    return type;
}

}  // namespace

ElementPtr makePreviewJpegDecoder(int width, int height) {
    GType type = decoderType();
    if (!type) return nullptr;
    ElementPtr element = ElementPtr::sink(GST_ELEMENT(g_object_new(type, nullptr)));
    auto* d = reinterpret_cast<PreviewJpegDecoder*>(element.get());
    d->targetWidth = std::max(0, width);
    d->targetHeight = std::max(0, height);
    return element;
}

}  // namespace media
