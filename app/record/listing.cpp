/*
 * Prints the numbered lists that a user picks devices, formats, compressors and lines from. The
 * numbers are the catalogue positions that findEntry accepts, so both must keep counting from 0 in
 * the same order. Formats and lines need the device itself: it is found by name or number, opened,
 * read and then printed. The title is written only after those steps, so a UsageError or Failure
 * leaves no half-printed list.
 */
#include "listing.h"

#include "failure.h"
#include "options.h"

#include <iomanip>

namespace record {
namespace {

// setw holds for the number alone: 7 is padded to three columns and the text follows as it is.
void entry(std::ostream& out, int i, const std::string& text) { out << std::setw(3) << i << "  " << text << '\n'; }

void names(std::ostream& out, const char* title, media::TSysDevEnum& catalogue, bool factories) {
    out << title << ":\n";
    if (catalogue.CountFilters() == 0) out << "  (none)\n";
    for (int i = 0; i < catalogue.CountFilters(); ++i)
        entry(out, i, catalogue.FilterName(i) + (factories ? "  [" + compressorFactory(catalogue, i) + "]" : ""));
}

std::string deviceTitle(media::MediaKind kind, media::TSysDevEnum& catalogue, int i) {
    return std::string(media::kindName(kind)) + " device " + std::to_string(i) + " (" + catalogue.FilterName(i) + ")";
}

}  // namespace

media::FilterPtr openDevice(media::TSysDevEnum& catalogue, int i, media::MediaKind kind) {
    media::FilterPtr f = catalogue.GetBaseFilter(i);
    // A null filter becomes a Failure here, so callers can use the result without a check of their
    // own.
    if (!f)
        throw Failure("cannot open " + deviceTitle(kind, catalogue, i) + ": it is unplugged or in use by another program");
    return f;
}

void listDevices(Catalogues& c, std::ostream& out) {
    names(out, "Video capture devices", c.videoDevices(), false);
    names(out, "Audio capture devices", c.audioDevices(), false);
}

void listFormats(Catalogues& c, const std::string& target, std::ostream& out) {
    using media::MediaKind;
    MediaKind kind = MediaKind::Video;
    std::string device = target;
    // Captures device by reference, so it sees the text after a prefix has been removed. It is
    // called only to learn whether the lookup throws; its position is dropped.
    auto deviceOf = [&](MediaKind k) {
        return findEntry(c.devices(k), device, "--list-formats", std::string(media::kindName(k)) + " device", "--list-devices");
    };
    // A prefix settles the kind without trying the other one. Both prefixes are six characters
    // long.
    if (target.starts_with("audio:")) kind = MediaKind::Audio, device.erase(0, 6);
    else if (target.starts_with("video:")) device.erase(0, 6);
    else {
        // A bare name that only an audio device has is the audio device.
        try {
            deviceOf(MediaKind::Video);
        } catch (const UsageError&) {
            try {
                deviceOf(MediaKind::Audio);
                // Reached only when the audio lookup succeeded. If both fail, kind stays Video and
                // the lookup below reports the error in terms of a video device.
                kind = MediaKind::Audio;
            } catch (const UsageError&) {
            }
        }
    }
    media::TSysDevEnum& catalogue = c.devices(kind);
    // Looks the device up again outside the try, so that a mistake now reaches the caller. Passing
    // target makes the message quote "audio:Mic" where device holds only "Mic".
    const int i = findEntry(catalogue, device, "--list-formats", std::string(media::kindName(kind)) + " device",
                            "--list-devices", target);
    media::FilterPtr f = openDevice(catalogue, i, kind);
    const media::TEnumMediaType formats = kind == MediaKind::Audio ? readAudioDevice(f).formats : readVideoDevice(f).formats;
    out << "Formats of " << deviceTitle(kind, catalogue, i) << ":\n";
    if (formats.Count() == 0) out << "  (none)\n";
    for (int k = 0; k < formats.Count(); ++k) entry(out, k, formats.MediaDescription(k));
}

void listCompressors(Catalogues& c, std::ostream& out) {
    names(out, "Video compressors", c.videoCompressors(), true);
    names(out, "Audio compressors", c.audioCompressors(), true);
}

void listLines(Catalogues& c, const std::string& target, std::ostream& out) {
    media::TSysDevEnum& catalogue = c.audioDevices();
    const int i = findEntry(catalogue, target, "--list-lines", "audio device", "--list-devices");
    AudioDevice d = readAudioDevice(openDevice(catalogue, i, media::MediaKind::Audio));
    out << "Input lines of " << deviceTitle(media::MediaKind::Audio, catalogue, i) << ":\n";
    if (d.lines.empty()) out << "  (none)\n";
    // enabled has one entry for each line, so k is valid in both.
    for (size_t k = 0; k < d.lines.size(); ++k) entry(out, int(k), d.lines[k] + (d.enabled[k] ? "  (enabled)" : ""));
}

}  // namespace record
