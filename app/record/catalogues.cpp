/*
 * Turns the number or name a user typed into a position in a device or compressor catalogue, and
 * reads what a bound device offers. Catalogues are built on first request and kept, so a position
 * found in one stays usable for later calls on the same object. Lookups end either in a valid
 * position or in a UsageError, so callers need no check of the result. The device readers work on
 * an instance that the caller has already bound.
 */
#include "catalogues.h"

#include "options.h"

#include <algorithm>
#include <cctype>

namespace record {
namespace {

// The cast keeps bytes above 127 from reaching tolower as negative numbers, for which its
// behaviour is undefined.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Empty text is not a number, and neither is "-1": both are looked up as names.
bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::string numbers(const std::vector<int>& positions) {
    std::string out;
    for (int p : positions) out += (out.empty() ? "" : ", ") + std::to_string(p);
    return out;
}

std::string allowedNumbers(int count) {
    if (count == 0) return "there are none";
    if (count == 1) return "the only one is 0";
    return "allowed: 0 to " + std::to_string(count - 1);
}

// Positions whose name equals `text`, exactly, else ignoring case.
std::vector<int> matching(const std::vector<std::string>& names, const std::string& text) {
    // An exact match shuts out the folded ones. With "Cam" and "cam" listed, "cam" gives position
    // 1 alone, while "CAM" gives both 0 and 1, which pick refuses as ambiguous.
    std::vector<int> exact, folded;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) exact.push_back(int(i));
        else if (lower(names[i]) == lower(text)) folded.push_back(int(i));
    }
    return exact.empty() ? folded : exact;
}

// `written` is the argument as the user wrote it (with a prefix such as "audio:" that `text`
// no longer has), so the message quotes what was typed.
int pick(const std::vector<std::string>& names, const std::string& text, const std::string& option, const std::string& kind,
         const std::string& listOption, const std::string& written) {
    const int count = int(names.size());
    // Digits are taken as a position and never tried as a name, so an entry listed as "2" is
    // reached by its number.
    if (allDigits(text)) {
        // Nine digits fit an int; longer text could make stoi throw out_of_range. It becomes count
        // instead, which fails the range check below and gets the ordinary message.
        int i = text.size() > 9 ? count : std::stoi(text);
        if (i < count) return i;
        throw UsageError(option + " " + written + ": no such " + kind + " (" + allowedNumbers(count) + "; see " + listOption + ")");
    }
    std::vector<int> found = matching(names, text);
    if (found.size() == 1) return found.front();
    if (found.empty()) throw UsageError(option + " '" + written + "': no " + kind + " has this name (see " + listOption + ")");
    throw UsageError(option + " '" + written + "': " + std::to_string(found.size()) + " " + kind + "s have this name (" + numbers(found) +
                     "); give the number");
}

std::vector<std::string> namesOf(const media::TSysDevEnum& catalogue) {
    std::vector<std::string> names;
    for (int i = 0; i < catalogue.CountFilters(); ++i) names.push_back(catalogue.FilterName(i));
    return names;
}

}  // namespace

namespace {

// The reference points into the caller's unique_ptr, so it is good only while the Catalogues
// object lives.
media::TSysDevEnum& readOnce(std::unique_ptr<media::TSysDevEnum>& catalogue, const media::GUID& category) {
    if (!catalogue) catalogue = std::make_unique<media::TSysDevEnum>(category);
    return *catalogue;
}

}  // namespace

media::TSysDevEnum& Catalogues::devices(media::MediaKind kind) {
    return readOnce(devices_[int(kind)], media::captureCategory(kind));
}

media::TSysDevEnum& Catalogues::compressors(media::MediaKind kind) {
    return readOnce(compressors_[int(kind)], media::compressorCategory(kind));
}

int findEntry(const media::TSysDevEnum& catalogue, const std::string& text, const std::string& option, const std::string& kind,
              const std::string& listOption, const std::string& written) {
    return pick(namesOf(catalogue), text, option, kind, listOption, written.empty() ? text : written);
}

std::string compressorFactory(media::TSysDevEnum& compressors, int i) {
    // "enc:video:jpegenc" -> "jpegenc"
    std::string m = media::monikerToString(compressors.GetMoniker(i));
    // The last colon counts, as a moniker has several.
    const auto colon = m.rfind(':');
    return colon == std::string::npos ? m : m.substr(colon + 1);
}

int findCompressor(media::TSysDevEnum& compressors, const std::string& text, const std::string& option, const std::string& kind) {
    if (!allDigits(text)) {
        // Factory names come first and must match in case; only when none fits are the listed
        // names tried. Digits skip this loop and go straight to pick as a position.
        for (int i = 0; i < compressors.CountFilters(); ++i)
            if (compressorFactory(compressors, i) == text) return i;
    }
    return pick(namesOf(compressors), text, option, kind, "--list-compressors", text);
}

VideoDevice readVideoDevice(const media::FilterPtr& instance) {
    VideoDevice d;
    d.instance = instance;
    media::TPinList pins(instance);
    // A device without pins keeps an empty format list.
    if (pins.Count() > 0) d.formats.SetPin(pins.First());
    return d;
}

AudioDevice readAudioDevice(const media::FilterPtr& instance) {
    AudioDevice d;
    d.instance = instance;
    media::TPinList pins(instance);
    // Must run before the loop below, which takes whatever pins then holds as input lines. Each
    // call replaces the pin set before, so the last output pin supplies the formats.
    media::takeOutputPins(pins, [&](const media::PinPtr& pin) { d.formats.SetPin(pin); });
    for (int i = 0; i < pins.Count(); ++i) {
        d.lines.push_back(pins.Items(i)->name());
        // A pin without a mixer counts as not enabled, but still gets its entry, so lines and
        // enabled share their indexes.
        bool on = false;
        if (auto mixer = pins.Items(i)->inputMixer) mixer->get_Enable(&on);
        d.enabled.push_back(on);
        // Later lines overwrite earlier ones: enabled states on, off, on give 2. With none on, the
        // value stays -1.
        if (on) d.enabledLine = i;
    }
    return d;
}

}  // namespace record
