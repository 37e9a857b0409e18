#include "devices/test_devices_script.h"

#include <gst/gst.h>

#include <cmath>
#include <sstream>

namespace media {
namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool parseInt(const std::string& s, int* out) {
    try {
        size_t used = 0;
        int v = std::stoi(s, &used);
        if (used != s.size()) return false;
        *out = v;
        return true;
    } catch (...) {
        return false;
    }
}

bool parseNumber(const std::string& s, double* out) {
    try {
        size_t used = 0;
        double v = std::stod(s, &used);
        if (used != s.size() || !std::isfinite(v)) return false;
        *out = v;
        return true;
    } catch (...) {
        return false;
    }
}

// "30", "29.97" or "30000/1001".
bool parseRate(const std::string& s, int* num, int* den) {
    if (auto slash = s.find('/'); slash != std::string::npos)
        return parseInt(s.substr(0, slash), num) && parseInt(s.substr(slash + 1), den) && *num > 0 && *den > 0;
    double v = 0;
    if (!parseNumber(s, &v) || v <= 0) return false;
    gst_util_double_to_fraction(v, num, den);
    return true;
}

// "YUY2 640x480 30 [real 29.7]"
bool parseVideoFormat(const std::vector<std::string>& w, TestVideoFormat* f) {
    if (w.size() != 3 && w.size() != 5) return false;
    f->fourcc = w[0];
    static const char* known[] = {"YUY2", "UYVY", "YVYU", "I420", "YV12", "NV12", "Y800", "RGB24", "RGB32", "MJPG"};
    bool ok = false;
    for (const char* k : known) ok = ok || f->fourcc == k;
    if (!ok) return false;
    auto x = w[1].find('x');
    if (x == std::string::npos || !parseInt(w[1].substr(0, x), &f->width) || !parseInt(w[1].substr(x + 1), &f->height) ||
        f->width <= 0 || f->height <= 0)
        return false;
    if (!parseRate(w[2], &f->fpsNum, &f->fpsDen)) return false;
    f->realNum = f->fpsNum, f->realDen = f->fpsDen;
    if (w.size() == 5) return w[3] == "real" && parseRate(w[4], &f->realNum, &f->realDen);
    return true;
}

// "48000 16 2"
bool parseAudioFormat(const std::vector<std::string>& w, TestAudioFormat* f) {
    if (w.size() != 3) return false;
    return parseInt(w[0], &f->rate) && parseInt(w[1], &f->bits) && parseInt(w[2], &f->channels) && f->rate > 0 &&
           (f->bits == 8 || f->bits == 16 || f->bits == 24 || f->bits == 32) && f->channels > 0 && f->channels <= 8;
}

}  // namespace

bool parseTestScript(const std::string& text, TestScript* out, std::string* error) {
    TestScript script;
    std::istringstream in(text);
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    for (std::string raw; std::getline(in, raw);) {
        ++lineNo;
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        auto space = line.find_first_of(" \t");
        std::string key = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : trim(line.substr(space));
        auto args = words(rest);

        if (key == "camera" || key == "microphone" || key == "tvcard") {
            if (rest.empty()) return fail("a device needs a name");
            TestDeviceScript d;
            d.kind = key == "camera" ? TestDeviceKind::Camera : key == "microphone" ? TestDeviceKind::Microphone : TestDeviceKind::TvCard;
            d.name = rest;
            script.devices.push_back(std::move(d));
            continue;
        }
        if (key == "video-compressors" || key == "audio-compressors") {
            if (rest != "replace") return fail("expected \"" + key + " replace\"");
            (key == "video-compressors" ? script.replaceVideoCompressors : script.replaceAudioCompressors) = true;
            continue;
        }
        if (key == "video-compressor" || key == "audio-compressor") {
            if (args.size() < 2) return fail("expected \"" + key + " FACTORY NAME\"");
            TestCompressorScript c;
            c.category = key == "video-compressor" ? CLSID_VideoCompressorCategory : CLSID_AudioCompressorCategory;
            c.factory = args[0];
            c.name = trim(rest.substr(rest.find(args[0]) + args[0].size()));
            script.compressors.push_back(std::move(c));
            continue;
        }

        if (script.devices.empty()) return fail("\"" + key + "\" before the first device");
        TestDeviceScript& d = script.devices.back();
        if (key == "format" || key == "preview-format") {
            bool preview = key == "preview-format";
            if (d.isVideo()) {
                TestVideoFormat f;
                if (!parseVideoFormat(args, &f)) return fail("expected \"" + key + " FOURCC WIDTHxHEIGHT FPS [real FPS]\"");
                (preview ? d.previewVideoFormats : d.videoFormats).push_back(f);
            } else {
                TestAudioFormat f;
                if (!parseAudioFormat(args, &f)) return fail("expected \"" + key + " RATE BITS CHANNELS\"");
                (preview ? d.previewAudioFormats : d.audioFormats).push_back(f);
            }
        } else if (key == "line" || key == "enabled-line") {
            if (rest.empty()) return fail("a line needs a name");
            d.lines.push_back({rest, key == "enabled-line"});
        } else if (key == "pins") {
            d.pinsGiven = true;
            d.pins.clear();
            for (const auto& p : args) {
                if (p == "capture") d.pins.push_back(CapturePinKind::Capture);
                else if (p == "preview") d.pins.push_back(CapturePinKind::Preview);
                else if (p == "lines") d.pins.push_back(CapturePinKind::InputLines);
                else if (p == "none") continue;
                else return fail("unknown pin \"" + p + "\" (capture, preview, lines or none)");
            }
        } else if (key == "no-pins") {
            d.pinsGiven = true;
            d.pins.clear();
        } else if (key == "no-mixer") {
            d.noMixer = true;
        } else if (key == "refuse-bind") {
            d.refuseBind = true;
        } else if (key == "vanish-after") {
            if (args.size() != 1 || !parseInt(args[0], &d.vanishAfter) || d.vanishAfter < 0)
                return fail("expected \"vanish-after READINGS\"");
        } else if (key == "fail-after") {
            if (args.size() != 1 || !parseNumber(args[0], &d.failAfter) || d.failAfter < 0)
                return fail("expected \"fail-after SECONDS\"");
        } else if (key == "pattern") {
            if (args.size() != 1) return fail("expected \"pattern NAME\"");
            d.pattern = args[0];
        } else if (key == "tone") {
            if (args.size() != 1 || !parseNumber(args[0], &d.toneHz) || d.toneHz <= 0) return fail("expected \"tone HERTZ\"");
        } else if (key == "drift") {
            if (args.size() != 1 || !parseNumber(args[0], &d.driftPpm) || std::abs(d.driftPpm) >= 1e5)
                return fail("expected \"drift PPM\"");
        } else if (key == "stations") {
            d.stations.clear();
            for (const auto& a : args) {
                int ch = 0;
                if (!parseInt(a, &ch)) return fail("expected \"stations CHANNEL...\"");
                d.stations.push_back(ch);
            }
        } else if (key == "channel") {
            int ch = 0;
            if (args.size() != 1 || !parseInt(args[0], &ch)) return fail("expected \"channel NUMBER\"");
            d.channel = ch;
        } else {
            return fail("unknown keyword \"" + key + "\"");
        }
    }

    for (auto& d : script.devices) {
        if (d.isVideo() && d.videoFormats.empty()) d.videoFormats.push_back({"YUY2", 640, 480});
        if (!d.isVideo() && d.audioFormats.empty()) d.audioFormats.push_back({});
        if (d.pattern.empty()) d.pattern = d.kind == TestDeviceKind::TvCard ? "smpte" : "ball";
        if (d.kind == TestDeviceKind::TvCard && d.stations.empty()) d.stations = {5, 21, 34};
        if (d.channel < 0 && !d.stations.empty()) d.channel = d.stations.front();
        if (!d.pinsGiven) {
            d.pins = {CapturePinKind::Capture};
            if (!d.lines.empty()) d.pins.push_back(CapturePinKind::InputLines);
        }
    }
    *out = std::move(script);
    return true;
}

const std::string& demoTestScriptText() {
    static const std::string text = R"(# Vizora's built-in test devices ("demo").
camera Vizora Test Camera
  format YUY2 640x480 30
  format I420 640x480 30
  format MJPG 640x480 30
  format YUY2 1280x720 30
  format MJPG 1280x720 30
  format YUY2 320x240 30
  pattern smpte

microphone Vizora Test Microphone
  format 48000 16 2
  format 44100 16 2
  format 22050 16 1
  format 8000 8 1
  tone 440
  line Mikrofon
  enabled-line Linkový vstup

tvcard Vizora Test TV Card
  format YUY2 720x576 25
  format I420 720x576 25
  stations 5 21 34
  pattern smpte
)";
    return text;
}

}  // namespace media
