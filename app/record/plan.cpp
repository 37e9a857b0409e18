/*
 * Turns the parsed options into a CaptureRequest. Each device text is looked up in its catalogue,
 * the device is opened to read what it offers, and the chosen indexes become monikers, names and
 * media types in the plan. The order is video device, tuner, audio device, compressors, and the
 * first step that throws ends the work without a plan. A compressor passes through two instances:
 * one takes the --set values and keeps them, and a second, made afterwards, is the one the plan
 * hands to the recording.
 */
#include "plan.h"

#include "failure.h"
#include "listing.h"

#include "session/output_file.h"

namespace record {
namespace {

// A count of 0 has its own text because the range would read "0 to -1"; a count of 3 gives
// "allowed: 0 to 2".
std::string formatsAllowed(int count, const std::string& listOption) {
    if (count == 0) return "the device lists no formats";
    return "allowed: 0 to " + std::to_string(count - 1) + "; see " + listOption;
}

struct Compressor {
    // -1 means no compressor was chosen; makePlan tests for it before it asks for a recording
    // instance.
    int index = -1;
    media::FilterPtr settingsInstance;  // the instance the settings are made on
    const char* kind = "";
};

// Without a text the result keeps index -1 and a null instance, which applySettings reads as "not
// chosen".
Compressor chooseCompressor(media::TSysDevEnum& catalogue, const std::optional<std::string>& text, const char* option,
                            const char* kind) {
    Compressor c;
    c.kind = kind;
    if (!text) return c;
    c.index = findCompressor(catalogue, *text, option, kind);
    c.settingsInstance = catalogue.GetBaseFilter(c.index);
    // The entry exists but no filter came of it, so this is a Failure and not a UsageError.
    if (!c.settingsInstance)
        throw Failure(std::string("cannot make the ") + kind + " " + catalogue.FilterName(c.index));
    return c;
}

// The separator goes before every name but the first, so names a and b give "a, b".
std::string offeredNames(const media::CompressorSettings& settings) {
    std::string names;
    for (const std::string& n : settings.names()) names += (names.empty() ? "" : ", ") + n;
    return names.empty() ? "no settings" : names;
}

// Each --set goes to the compressor that offers the setting (the video compressor first), or
// to the one its prefix names; the values are then kept for the compressor, as the dialog's
// OK keeps them, so the instance the recording makes gets them.
void applySettings(const std::vector<Setting>& settings, const Compressor& video, const Compressor& audio) {
    // Without any --set nothing is kept either, so the values kept for the compressors stay
    // untouched.
    if (settings.empty()) return;
    if (!video.settingsInstance && !audio.settingsInstance)
        throw UsageError("--set " + settings.front().argument + ": no compressor is chosen (--video-compressor, --audio-compressor)");
    // Borrowed pointers: the two Compressor arguments hold the instances for the whole call, which
    // keeps them valid.
    media::CompressorSettings* v = video.settingsInstance ? video.settingsInstance->settings.get() : nullptr;
    media::CompressorSettings* a = audio.settingsInstance ? audio.settingsInstance->settings.get() : nullptr;
    for (const Setting& s : settings) {
        media::CompressorSettings* target = nullptr;
        // A setting with a prefix skips the offers() test; a property its compressor does not know
        // is left for set() to refuse.
        if (s.target == Setting::Target::Video) {
            if (!v) throw UsageError("--set " + s.argument + ": no video compressor is chosen (--video-compressor)");
            target = v;
        } else if (s.target == Setting::Target::Audio) {
            if (!a) throw UsageError("--set " + s.argument + ": no audio compressor is chosen (--audio-compressor)");
            target = a;
        } else if (v && v->offers(s.property)) {
            // A property both compressors offer lands here, so the audio compressor gets it only
            // through the "audio." prefix.
            target = v;
        } else if (a && a->offers(s.property)) {
            target = a;
        } else {
            std::string offered;
            if (v) offered += "the video compressor offers " + offeredNames(*v);
            if (a) offered += std::string(offered.empty() ? "" : "; ") + "the audio compressor offers " + offeredNames(*a);
            throw UsageError("--set " + s.argument + ": no setting \"" + s.property + "\"; " + offered);
        }
        std::string error;
        if (!target->set(s.property, s.value, &error)) throw UsageError("--set " + s.argument + ": " + error);
    }
    // Reached only when every --set was accepted: a refused value throws inside the loop, before
    // anything is kept. Both compressors are kept, even if just one received a setting.
    if (v) v->keep();
    if (a) a->keep();
}

// Returns early without a --tv option, so a device that has no tuner is an error only when tuning
// was asked for. An option not given causes no call, and the tuner keeps its present value for it.
void tune(const Options& o, const media::FilterPtr& video, const std::string& deviceName) {
    if (!o.tvChannel && !o.tvCountry && !o.tvInput) return;
    auto tuner = media::queryInterface<media::IAMTVTuner>(video);
    // Just for the message below: when several --tv options were given, the channel is named
    // first, then the country, then the input.
    const char* option = o.tvChannel ? "--tv-channel" : o.tvCountry ? "--tv-country" : "--tv-input";
    if (!tuner) throw UsageError(std::string(option) + ": the video device (" + deviceName + ") has no TV tuner");
    // The tuner belongs to the device: what is set here holds for the instance that records.
    media::HRESULT hr = media::S_OK;
    // Input type and country go before the channel because the tuner resolves a channel number
    // through them; set in another order, the number could be looked up in the wrong channel plan.
    if (o.tvInput && media::Failed(hr = tuner->put_InputType(1, *o.tvInput)))
        throw UsageError("--tv-input: the tuner refused it: " + media::AMGetErrorText(hr));
    if (o.tvCountry && media::Failed(hr = tuner->put_CountryCode(*o.tvCountry)))
        throw UsageError("--tv-country " + std::to_string(*o.tvCountry) + ": the tuner refused it: " + media::AMGetErrorText(hr));
    if (o.tvChannel && media::Failed(hr = tuner->put_Channel(*o.tvChannel, 1, 1)))
        throw UsageError("--tv-channel " + std::to_string(*o.tvChannel) + ": the tuner has no such channel (" + media::AMGetErrorText(hr) + ")");
}

// The instance the recording uses, made once its settings are kept.
media::CompressorChoice recordingInstance(media::TSysDevEnum& catalogue, int index) {
    media::CompressorChoice choice;
    if (index == -1) return choice;
    choice.name = catalogue.FilterName(index);
    media::FilterPtr instance = catalogue.GetBaseFilter(index);
    // The instance is created above, at planning time, and not when make is called; a repeated
    // call returns the same one.
    choice.make = [instance] { return instance; };
    return choice;
}

}  // namespace

media::CaptureRequest makePlan(const Options& o, Catalogues& c) {
    media::CaptureRequest plan;
    plan.sound = !o.noSound;
    plan.audioDevice = media::Moniker();  // none unless the sound is recorded

    // The video device and its format.
    media::TSysDevEnum& videos = c.videoDevices();
    // Index 0 is the default below, so an empty catalogue has to be caught here. With --video
    // given, findEntry gets to judge the text instead.
    if (videos.CountFilters() == 0 && !o.video) throw Failure("no video capture device found");
    const int v = o.video ? findEntry(videos, *o.video, "--video", "video device", "--list-devices") : 0;
    plan.videoDevice = videos.GetMoniker(v);
    plan.videoDeviceName = videos.FilterName(v);
    VideoDevice video = readVideoDevice(openDevice(videos, v, media::MediaKind::Video));
    // With 4 formats, --format 3 names the last one and --format 4 is refused.
    if (o.format && *o.format >= video.formats.Count())
        throw UsageError("--format " + std::to_string(*o.format) + ": no such format of " + videos.FilterName(v) + " (" +
                         formatsAllowed(video.formats.Count(), "--list-formats " + std::to_string(v)) + ")");
    // -1 stands for a device that lists no formats; plan.videoFormat then keeps its initial value.
    const int format = o.format ? *o.format : (video.formats.Count() > 0 ? 0 : -1);
    if (format != -1) plan.videoFormat = video.formats.MediaType(format);
    tune(o, video.instance, videos.FilterName(v));

    // The audio device, its format and input line.
    if (plan.sound) {
        // Under --no-sound this block is skipped: no audio device is opened, and --audio,
        // --audio-format and --line have no effect on the plan.
        media::TSysDevEnum& audios = c.audioDevices();
        if (audios.CountFilters() == 0 && !o.audio) throw Failure("no audio capture device found; give --no-sound to record the picture only");
        const int a = o.audio ? findEntry(audios, *o.audio, "--audio", "audio device", "--list-devices") : 0;
        plan.audioDevice = audios.GetMoniker(a);
        plan.audioDeviceName = audios.FilterName(a);
        AudioDevice audio = readAudioDevice(openDevice(audios, a, media::MediaKind::Audio));
        if (o.audioFormat && *o.audioFormat >= audio.formats.Count())
            throw UsageError("--audio-format " + std::to_string(*o.audioFormat) + ": no such format of " + audios.FilterName(a) + " (" +
                             formatsAllowed(audio.formats.Count(), "--list-formats audio:" + std::to_string(a)) + ")");
        const int af = o.audioFormat ? *o.audioFormat : (audio.formats.Count() > 0 ? 0 : -1);
        if (af != -1) plan.audioFormat = audio.formats.MediaType(af);
        // size() is unsigned; the cast keeps the comparison between signed numbers.
        if (o.line && *o.line >= int(audio.lines.size()))
            throw UsageError("--line " + std::to_string(*o.line) + ": no such input line of " + audios.FilterName(a) + " (" +
                             (audio.lines.empty() ? std::string("it has none")
                                                  : "allowed: 0 to " + std::to_string(audio.lines.size() - 1) + ", see --list-lines " +
                                                        std::to_string(a)) +
                             ")");
        // Without --line the plan repeats the line readAudioDevice found enabled.
        plan.inputLine = o.line ? *o.line : audio.enabledLine;
    }

    // The compressors: settings on one instance, then a new instance for the recording.
    Compressor vc, ac;
    if (o.videoCompressor) vc = chooseCompressor(c.videoCompressors(), o.videoCompressor, "--video-compressor", "video compressor");
    if (o.audioCompressor) ac = chooseCompressor(c.audioCompressors(), o.audioCompressor, "--audio-compressor", "audio compressor");
    // Has to run before the recording instances are made: one made earlier would not get the
    // values kept here.
    applySettings(o.settings, vc, ac);
    if (vc.index != -1) plan.videoCompressor = recordingInstance(c.videoCompressors(), vc.index);
    if (ac.index != -1) plan.audioCompressor = recordingInstance(c.audioCompressors(), ac.index);
    plan.outputFile = o.output ? *o.output : media::defaultOutputFile();
    return plan;
}

}  // namespace record
