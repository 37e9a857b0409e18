/*
 * Counts the buffers that pass every sink pad made while a RecordingInputs lives, then picks out
 * the pads that belong to one recording. A hook on GStreamer's pad-added signal gives each new
 * sink pad a probe with its own tally, so the object must exist before the recording's graph is
 * built. Once that graph is linked, locate() walks back from the AVI multiplexer to where each
 * stream entered, and stream() reads the tallies found. expectInSync() compares those readings
 * with the finished file.
 */
#include "recording_inputs.h"

#include "gst/pad_probe.h"
#include "gst/ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace testsupport {
namespace {

// Written on the streaming thread that carries the pad's data, read from the test's.
struct PadTally {
    std::atomic<long> buffers{0};
    // Running time at which the last counted buffer ended; it stays GST_CLOCK_TIME_NONE until a
    // buffer with a timestamp follows a time segment.
    std::atomic<GstClockTime> end{GST_CLOCK_TIME_NONE};
    // Monotonic arrival time of the end of stream; 0 means none has passed.
    std::atomic<gint64> endOfStreamUs{0};
    GstSegment segment{};  // the streaming thread's own
    bool hasSegment = false;

    // The presentation time is preferred and the decoding time stands in for it. A buffer at 2.00
    // s lasting 40 ms, in a segment that starts at 0, sets `end` to 2.04 s. A buffer without any
    // time is still counted but leaves `end` alone.
    void count(GstBuffer* buffer) {
        GstClockTime at = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : GST_BUFFER_DTS(buffer);
        if (GST_CLOCK_TIME_IS_VALID(at) && GST_BUFFER_DURATION_IS_VALID(buffer)) at += GST_BUFFER_DURATION(buffer);
        if (hasSegment && GST_CLOCK_TIME_IS_VALID(at)) end = gst_segment_to_running_time(&segment, GST_FORMAT_TIME, at);
        ++buffers;
    }
};

// A videorate's counts of repeated and dropped frames. The element sets them to zero when it
// stops, which the graph's teardown after the finish does: they are taken as its end of stream
// leaves it, and read from the element until then.
struct RateCounts {
    media::ElementPtr rate;
    std::atomic<long> repeated{0}, dropped{0};
    std::atomic<bool> ended{false};

    void read(long* repeatedOut, long* droppedOut) const {
        if (ended) {
            *repeatedOut = repeated;
            *droppedOut = dropped;
            return;
        }
        // Both properties are 64-bit and g_object_get writes through the pointers, so narrower
        // variables here would be overrun.
        guint64 r = 0, d = 0;
        g_object_get(rate.get(), "duplicate", &r, "drop", &d, nullptr);
        *repeatedOut = long(r);
        *droppedOut = long(d);
    }
};

bool isFactory(GstElement* element, const char* name) {
    GstElementFactory* f = element ? gst_element_get_factory(element) : nullptr;
    return f && std::strcmp(GST_OBJECT_NAME(f), name) == 0;
}

}  // namespace

// The mutex guards `pads` and `muxInputs`, which padAdded fills from whichever thread adds a pad.
// `streams` is used without it by locate() and stream(), so those two must not run at the same
// time.
struct RecordingInputs::Impl {
    std::mutex mutex;
    // Every sink pad made while this lives; the handle keeps the address from being reused.
    std::map<GstPad*, std::pair<media::PadPtr, std::shared_ptr<PadTally>>> pads;
    std::vector<std::pair<std::string, media::PadPtr>> muxInputs;  // kind, pad; in the order made
    guint signal = 0;
    gulong hook = 0;
    struct Found {
        std::shared_ptr<PadTally> entered, multiplexed;
        std::vector<std::shared_ptr<RateCounts>> rates;  // the videorates on the way
    };
    std::map<std::string, Found> streams;

    // Called for every pad any element adds, on the thread that adds it.
    static gboolean padAdded(GSignalInvocationHint*, guint count, const GValue* params, gpointer data) {
        // The parameters are the element and its new pad. Returning TRUE keeps the hook installed;
        // FALSE would remove it and later pads would go uncounted.
        if (count < 2) return TRUE;
        auto* self = static_cast<Impl*>(data);
        auto* element = GST_ELEMENT(g_value_get_object(&params[0]));
        auto* pad = GST_PAD(g_value_get_object(&params[1]));
        if (!GST_PAD_IS_SINK(pad)) return TRUE;
        // The probe and the map share the tally, so data still flowing after this object is gone
        // has somewhere to be counted.
        auto tally = std::make_shared<PadTally>();
        media::addPadProbe(pad,
                           GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                           GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                           [tally](GstPad*, GstPadProbeInfo* info) {
                               // The type bits say what the probe's data pointer holds, so they
                               // are checked before it is used as a buffer.
                               if (auto* buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && (info->type & GST_PAD_PROBE_TYPE_BUFFER)) {
                                   tally->count(buffer);
                               } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
                                   GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
                                   for (guint i = 0; i < gst_buffer_list_length(list); ++i) tally->count(gst_buffer_list_get(list, i));
                               } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info); event && GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
                                   gst_event_copy_segment(event, &tally->segment);
                                   // Only a time segment can turn a timestamp into running time;
                                   // after one in another format, buffers are counted without
                                   // moving `end`.
                                   tally->hasSegment = tally->segment.format == GST_FORMAT_TIME;
                               } else if (event && GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
                                   tally->endOfStreamUs = g_get_monotonic_time();
                               }
                               return GST_PAD_PROBE_OK;
                           });
        const std::lock_guard<std::mutex> lock(self->mutex);
        self->pads[pad] = {media::PadPtr::ref(pad), tally};
        // Either the factory name or the type name is enough to recognise the multiplexer.
        if (isFactory(element, "avimux") || std::strcmp(G_OBJECT_TYPE_NAME(element), "GstAviMux") == 0) {
            const char* name = GST_PAD_NAME(pad);
            if (g_str_has_prefix(name, "video_")) self->muxInputs.emplace_back("video", media::PadPtr::ref(pad));
            if (g_str_has_prefix(name, "audio_")) self->muxInputs.emplace_back("audio", media::PadPtr::ref(pad));
        }
        return TRUE;
    }

    // Null for a pad that was added before the hook was installed.
    std::shared_ptr<PadTally> tallyOf(GstPad* pad) {
        const std::lock_guard<std::mutex> lock(mutex);
        auto it = pads.find(pad);
        return it == pads.end() ? nullptr : it->second.second;
    }
};

RecordingInputs::RecordingInputs() : impl_(std::make_unique<Impl>()) {
    // Signals are registered when their class is initialised, so GStreamer must be initialised
    // before this runs.
    impl_->signal = g_signal_lookup("pad-added", GST_TYPE_ELEMENT);
    impl_->hook = g_signal_add_emission_hook(impl_->signal, 0, &Impl::padAdded, impl_.get(), nullptr);
}

RecordingInputs::~RecordingInputs() {
    // The hook carries a raw pointer to the Impl, so it has to go before the Impl is freed.
    if (impl_->hook) g_signal_remove_emission_hook(impl_->signal, impl_->hook);
}

namespace {

// The sink pad upstream of which the stream reaching `sink` comes, one element up: through the
// ghost pads of the bins it passes. Sets `source` to the real pad that feeds it, or to null
// where `sink` is not linked.
media::PadPtr upstream(media::PadPtr sink, media::PadPtr* source) {
    // Each pass that continues leaves one enclosing bin. For a queue first inside a bin, the peer
    // is the inner side of the bin's ghost pad, so `sink` becomes that ghost pad and the next pass
    // looks outside. The ghost pad has a tally too, as bins announce their pads like other
    // elements.
    for (;;) {
        media::PadPtr peer = media::PadPtr::adopt(gst_pad_get_peer(sink.get()));
        if (!peer) {
            *source = nullptr;
            return sink;
        }
        // The inner side of a bin's sink ghost pad: the stream comes through that ghost pad.
        if (GST_IS_PROXY_PAD(peer.get()) && !GST_IS_GHOST_PAD(peer.get())) {
            sink = media::PadPtr::adopt(GST_PAD(gst_proxy_pad_get_internal(GST_PROXY_PAD(peer.get()))));
            if (!sink) {
                *source = nullptr;
                return sink;
            }
            continue;
        }
        // A bin's source ghost pad: the stream comes from the pad inside it targets.
        while (peer && GST_IS_GHOST_PAD(peer.get())) peer = media::PadPtr::adopt(gst_ghost_pad_get_target(GST_GHOST_PAD(peer.get())));
        *source = peer;
        return sink;
    }
}

}  // namespace

// Must be called while the graph is still linked, as the walk follows live pad links. Returns an
// empty string on success, else what stopped it.
std::string RecordingInputs::locate() {
    std::vector<std::pair<std::string, media::PadPtr>> inputs;
    {
        // Copied so that the walk runs without the lock, which padAdded needs on other threads.
        const std::lock_guard<std::mutex> lock(impl_->mutex);
        inputs = impl_->muxInputs;
    }
    if (inputs.empty()) return "no AVI multiplexer took a stream";
    impl_->streams.clear();
    // The latest input of each kind: that of the recording under way.
    for (auto input = inputs.rbegin(); input != inputs.rend(); ++input) {
        const auto& [kind, muxInput] = *input;
        if (impl_->streams.count(kind)) continue;
        media::PadPtr sink = muxInput;
        Impl::Found found;
        // For tee, queue, videorate, encoder, multiplexer, the walk goes from the multiplexer's
        // pad to the encoder's, the videorate's and the queue's sink pads, and stops there because
        // the tee feeds the queue. The bound ends a walk that would go round in a loop.
        for (int step = 0;; ++step) {
            if (step > 64) return "the " + kind + " stream's way back from the multiplexer does not end";
            media::PadPtr source;
            sink = upstream(sink, &source);
            if (!source) return "the " + kind + " stream's way back from the multiplexer breaks off";
            media::ElementPtr element = media::ElementPtr::adopt(gst_pad_get_parent_element(source.get()));
            // An element without a pad named "sink", such as a source, ends the walk.
            media::PadPtr next = element ? media::PadPtr::adopt(gst_element_get_static_pad(element.get(), "sink")) : nullptr;
            if (isFactory(element.get(), "videorate")) {
                auto counts = std::make_shared<RateCounts>();
                counts->rate = element;
                // On the source pad, the end of stream passes after every frame the videorate
                // pushed before it, so the counts taken here are final.
                media::addPadProbe(source.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, [counts](GstPad*, GstPadProbeInfo* info) {
                    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                    if (event && GST_EVENT_TYPE(event) == GST_EVENT_EOS && !counts->ended) {
                        long r = 0, d = 0;
                        counts->read(&r, &d);
                        counts->repeated = r;
                        counts->dropped = d;
                        // Set last, so that a reader who sees it true also sees the saved counts;
                        // a second end of stream does not overwrite them.
                        counts->ended = true;
                    }
                    return GST_PAD_PROBE_OK;
                });
                found.rates.push_back(counts);
            }
            if (isFactory(element.get(), "tee") || !next) break;  // `sink` is where the stream entered
            sink = next;
        }
        found.entered = impl_->tallyOf(sink.get());
        found.multiplexed = impl_->tallyOf(muxInput.get());
        if (!found.entered || !found.multiplexed) return "the " + kind + " stream's pads were made before the count began";
        // Stored only when both tallies exist, which lets stream() dereference them unchecked.
        impl_->streams[kind] = std::move(found);
    }
    return "";
}

// A kind that locate() did not find gives a default Stream. Values read while data flows are
// momentary, and each field is loaded separately.
RecordingInputs::Stream RecordingInputs::stream(const std::string& kind) const {
    Stream out;
    auto it = impl_->streams.find(kind);
    if (it == impl_->streams.end()) return out;
    auto read = [](const PadTally& t) { return Tally{t.buffers.load(), t.end.load(), t.endOfStreamUs.load()}; };
    out.entered = read(*it->second.entered);
    out.multiplexed = read(*it->second.multiplexed);
    // A stream may pass several videorates; their counts are added up.
    for (const auto& rate : it->second.rates) {
        long repeated = 0, dropped = 0;
        rate->read(&repeated, &dropped);
        out.repeated += repeated;
        out.dropped += dropped;
    }
    return out;
}

// Meant for a finished recording, after locate() has succeeded. A file without sound passes, as
// there is nothing to compare.
void expectInSync(const ProbedFile& f, const RecordingInputs& inputs, int frames) {
    const auto* v = f.stream("video");
    ASSERT_TRUE(v);
    const auto* a = f.stream("audio");
    if (!a) return;
    const auto picture = inputs.stream("video").entered, sound = inputs.stream("audio").entered;
    ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(picture.end) && GST_CLOCK_TIME_IS_VALID(sound.end));
    // How far each stream in the file outlasts what entered. Comparing the two differences cancels
    // a shared offset: if entry ended at 110.00 s and 110.02 s and the file holds 10.00 s and
    // 10.02 s, both are -100 s. With `frames` 1 at 25 frames per second they may differ by 0.045
    // s.
    const double pictureBeyond = v->frames / v->frameRate - picture.end / 1e9;
    const double soundBeyond = a->duration - sound.end / 1e9;
    EXPECT_NEAR(soundBeyond, pictureBeyond, frames / v->frameRate + 0.005)
        << "the file holds " << v->frames << " frames and " << a->duration << " s of sound; the picture entered until "
        << picture.end / 1e9 << " s, the sound until " << sound.end / 1e9 << " s";
    ASSERT_NE(picture.endOfStreamUs, 0);
    ASSERT_NE(sound.endOfStreamUs, 0);
    // The ends of stream may arrive at most one frame apart, 40000 microseconds at 25 frames per
    // second.
    EXPECT_LE(std::abs(picture.endOfStreamUs - sound.endOfStreamUs), gint64(1e6 / v->frameRate))
        << "the streams' ends came " << (sound.endOfStreamUs - picture.endOfStreamUs) / 1000.0 << " ms apart";
}

}  // namespace testsupport
