/*
 * Turns the text of a test-device script into a TestScript, and reads that text from a file or
 * supplies the built-in demo. The parser goes line by line: it checks the line, splits it into a
 * keyword and its text, and looks the keyword up in two tables, one for the script and one for the
 * device last started, so the order of lines matters. The checks return a message, empty when the
 * value is accepted, and the first message ends the parse. Defaults are filled in after the last
 * line, and the caller's output is written on success alone.
 */
#include "devices/test/test_devices_script.h"

#include "gst/file_descriptor.h"
#include "gst/ptr.h"

#include <gst/gst.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

namespace media {
namespace {

using namespace test_script_limits;

// Strips the carriage return too, so files with CRLF line ends read the same. The early return
// covers a text of blanks alone; past it a last character is sure to exist.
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

// A word as a message quotes it: a runaway token (a megabyte of digits) is cut short.
std::string quoted(const std::string& s) {
    constexpr size_t kShown = 24;
    return "„" + (s.size() > kShown ? s.substr(0, kShown) + "…" : s) + "“";
}

std::string rangeText(double lo, double hi) {
    auto text = [](double v) {
        if (v == std::floor(v)) return std::to_string(std::llround(v));
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << v;
        return out.str();
    };
    return text(lo) + " až " + text(hi);
}

// Whole numbers and decimals are read without the locale (a Czech locale writes "29,97")
// and without overflow: a number too long for its type is simply out of range.
enum class Parsed { Ok, NotANumber, TooLarge };

// On overflow from_chars still consumes all the digits, so "99999999999999999999" reaches the end
// and counts as TooLarge, while "12x" stops early and is NotANumber. An overflow leaves *out as it
// was. A leading plus sign or blank is not accepted.
Parsed parseInt(const std::string& s, long* out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, *out);
    if (s.empty() || p != end) return Parsed::NotANumber;
    return ec == std::errc() ? Parsed::Ok : ec == std::errc::result_out_of_range ? Parsed::TooLarge : Parsed::NotANumber;
}

bool parseNumber(const std::string& s, double* out) {
    const char* end = s.data() + s.size();
    // The fixed format takes no exponent, so "1e3" stops at the e and is refused. from_chars does
    // read "inf" and "nan", hence the isfinite test.
    auto [p, ec] = std::from_chars(s.data(), end, *out, std::chars_format::fixed);
    return ec == std::errc() && p == end && !s.empty() && std::isfinite(*out);
}

// Why a value is refused, empty when it is acceptable.
std::string checkInt(const std::string& word, const char* what, long lo, long hi, long* out) {
    const Parsed parsed = parseInt(word, out);
    if (parsed == Parsed::NotANumber) return std::string(what) + " " + quoted(word) + " není celé číslo";
    // Both bounds are allowed values. TooLarge is tested first because *out then holds nothing
    // read from the word. Otherwise a refused value already stands in *out, but the refusal ends
    // the parse and its script is dropped.
    if (parsed == Parsed::TooLarge || *out < lo || *out > hi) return std::string(what) + " " + quoted(word) + " je mimo rozsah " + rangeText(double(lo), double(hi));
    return {};
}

std::string checkNumber(const std::string& word, const char* what, double lo, double hi, double* out) {
    if (!parseNumber(word, out)) return std::string(what) + " " + quoted(word) + " není číslo";
    if (*out < lo || *out > hi) return std::string(what) + " " + quoted(word) + " je mimo rozsah " + rangeText(lo, hi);
    return {};
}

// "30", "29.97" or "30000/1001", within kMinFps..kMaxFps.
std::string checkRate(const std::string& s, int* num, int* den) {
    const std::string what = "snímková frekvence " + quoted(s);
    const std::string range = " je mimo rozsah " + rangeText(kMinFps, kMaxFps);
    if (auto slash = s.find('/'); slash != std::string::npos) {
        long n = 0, d = 0;
        const Parsed pn = parseInt(s.substr(0, slash), &n), pd = parseInt(s.substr(slash + 1), &d);
        if (pn == Parsed::NotANumber || pd == Parsed::NotANumber) return what + " není zlomek celých čísel";
        // The terms are bounded before the multiplication below, and a denominator of at least 1
        // rules out a division by zero where checkVideoFormat computes the rate.
        if (pn == Parsed::TooLarge || pd == Parsed::TooLarge || n < 0 || n > kMaxFpsTerm || d < 1 || d > kMaxFpsTerm)
            return what + ": čitatel a jmenovatel mají být nejvýše " + std::to_string(kMaxFpsTerm) + ", jmenovatel aspoň 1";
        // Compares n with the limits times d, so no rounding enters: for 30000/1001 the test is
        // whether 30000 lies between 1001 times either limit. Such a fraction is stored as
        // written, not reduced.
        if (n < long(kMinFps) * d || n > long(kMaxFps) * d) return what + range;
        *num = int(n), *den = int(d);
        return {};
    }
    double v = 0;
    if (!parseNumber(s, &v)) return what + " není číslo";
    if (v < kMinFps || v > kMaxFps) return what + range;
    // Turns the decimal into a fraction, 29.5 into 59/2, since caps carry frame rates as
    // fractions.
    gst_util_double_to_fraction(v, num, den);
    return {};
}

// A statement whose words are not of the expected shape; the caller names the shape.
const std::string kWrongShape = "?";

struct FourccInfo {
    const char* name;
    // An average over the picture: 4:2:0 has one luma byte per pixel and two chroma bytes per four
    // pixels, so 1 + 2/4 = 1.5.
    double bytesPerPixel;
    bool evenWidth, evenHeight;  // chroma shared by two columns (4:2:2) or a 2x2 block (4:2:0)
};

// The formats a script may name. rawFormatOf in test_devices.cpp must yield a GStreamer name for
// an entry added here, and the list in checkVideoFormat's message is written out separately. MJPG
// is weighed as the uncompressed picture the encoder has to take.
constexpr FourccInfo kFourccs[] = {
    {"YUY2", 2, true, false},  {"UYVY", 2, true, false}, {"YVYU", 2, true, false}, {"I420", 1.5, true, true},
    {"YV12", 1.5, true, true}, {"NV12", 1.5, true, true}, {"Y800", 1, false, false}, {"RGB24", 3, false, false},
    {"RGB32", 4, false, false}, {"MJPG", 1.5, true, true},  // JPEG images of I420 pictures
};

const FourccInfo* fourccInfo(const std::string& name) {
    for (const auto& f : kFourccs)
        if (name == f.name) return &f;
    return nullptr;
}

// "YUY2 640x480 30 [real 29.7]"
std::string checkVideoFormat(const std::vector<std::string>& w, TestVideoFormat* f) {
    if (w.size() != 3 && !(w.size() == 5 && w[3] == "real")) return kWrongShape;
    const FourccInfo* info = fourccInfo(w[0]);
    if (!info) return "neznámý formát " + quoted(w[0]) + " (YUY2 UYVY YVYU I420 YV12 NV12 Y800 RGB24 RGB32 MJPG)";
    f->fourcc = w[0];
    // Splits at the first x: "640x480" gives 640 and 480, whereas "640x480x2" leaves "480x2",
    // which checkInt refuses.
    auto x = w[1].find('x');
    if (x == std::string::npos) return "velikost " + quoted(w[1]) + " není ŠÍŘKAxVÝŠKA";
    long width = 0, height = 0;
    if (auto why = checkInt(w[1].substr(0, x), "šířka", kMinFrameSize, kMaxFrameSize, &width); !why.empty()) return why;
    if (auto why = checkInt(w[1].substr(x + 1), "výška", kMinFrameSize, kMaxFrameSize, &height); !why.empty()) return why;
    // I420 at 641x480 is refused for its width and at 640x481 for its height; YUY2 takes 640x481,
    // since it shares chroma just between columns.
    if ((info->evenWidth && width % 2) || (info->evenHeight && height % 2))
        return std::string("formát ") + info->name + " potřebuje sudou " + (info->evenWidth && width % 2 ? "šířku" : "výšku");
    f->width = int(width), f->height = int(height);
    if (auto why = checkRate(w[2], &f->fpsNum, &f->fpsDen); !why.empty()) return why;
    f->realNum = f->fpsNum, f->realDen = f->fpsDen;
    if (w.size() == 5)
        if (auto why = checkRate(w[4], &f->realNum, &f->realDen); !why.empty()) return why;
    // What one second of the picture weighs, at the faster of the two rates.
    const double fps = std::max(double(f->fpsNum) / f->fpsDen, double(f->realNum) / f->realDen);
    // YUY2 at 1280x720 and 30 frames weighs 1280 * 720 * 2 * 30 = 55,296,000 bytes a second, which
    // rounds to 53 MiB/s.
    const double bytesPerSecond = double(width) * double(height) * info->bytesPerPixel * fps;
    if (bytesPerSecond > kMaxVideoBytesPerSecond)
        return "formát " + w[0] + " " + w[1] + " " + w[2] + " dává " + std::to_string(std::lround(bytesPerSecond / (1024 * 1024))) +
               " MiB/s, nejvýše se zvládne " + std::to_string(std::lround(kMaxVideoBytesPerSecond / (1024 * 1024))) + " MiB/s";
    return {};
}

// "48000 16 2"
std::string checkAudioFormat(const std::vector<std::string>& w, TestAudioFormat* f) {
    if (w.size() != 3) return kWrongShape;
    long rate = 0, bits = 0, channels = 0;
    if (auto why = checkInt(w[0], "vzorkovací frekvence", kMinAudioRate, kMaxAudioRate, &rate); !why.empty()) return why;
    if (auto why = checkInt(w[1], "počet bitů", 8, 32, &bits); !why.empty()) return why;
    // The range check leaves 8 to 32, so divisibility by 8 leaves exactly the four depths
    // audioFormatOf handles.
    if (bits % 8) return "počet bitů " + quoted(w[1]) + " má být 8, 16, 24 nebo 32";
    if (auto why = checkInt(w[2], "počet kanálů", 1, kMaxAudioChannels, &channels); !why.empty()) return why;
    f->rate = int(rate), f->bits = int(bits), f->channels = int(channels);
    return {};
}

// A name as given, within bounds: UTF-8 the catalogue can show, no control characters.
std::string checkName(const std::string& name, const char* what) {
    if (name.empty()) return std::string(what) + " potřebuje jméno";
    if (name.size() > kMaxNameBytes) return std::string("jméno je delší než ") + std::to_string(kMaxNameBytes) + " bajtů";
    return {};
}

// The picture names videotestsrc knows.
bool knownPattern(const std::string& name) {
    // Asks the installed element itself, by the short names of its pattern enum, so the accepted
    // names follow the GStreamer version in use. The probe has to live through the lookup because
    // the property data belongs to its class.
    ElementPtr probe = makeElement("videotestsrc");
    if (!probe) return true;  // without the element no device is made anyway
    GParamSpec* pattern = g_object_class_find_property(G_OBJECT_GET_CLASS(probe.get()), "pattern");
    return pattern && G_IS_PARAM_SPEC_ENUM(pattern) &&
           g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(pattern)->enum_class, name.c_str());
}

// A line the parser reads at all: bounded, valid UTF-8, and no control characters but tabs.
std::string checkLine(const std::string& raw) {
    // Length comes first so an oversized line is not scanned further. The bytes are read as
    // unsigned: as signed char, the bytes of accented letters would be negative and pass for
    // control characters.
    if (raw.size() > kMaxLineBytes) return "řádek je delší než " + std::to_string(kMaxLineBytes) + " bajtů";
    for (unsigned char c : raw)
        if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7f) return "řádek obsahuje řídicí znak";
    if (!g_utf8_validate(raw.data(), gssize(raw.size()), nullptr)) return "řádek není platný text UTF-8";
    return {};
}

std::string expected(const std::string& form) { return "očekáváno „" + form + "“"; }
std::string atMost(size_t count, const char* what) { return "nejvýše " + std::to_string(count) + " " + what; }

// One statement of a script: its keyword, the text after it and that text's words.
struct Statement {
    // From "line Linkový vstup" the key is "line", rest is "Linkový vstup" and args holds two
    // words. Names are taken from rest, which keeps their inner spaces; single values and formats
    // come from args.
    std::string key, rest;
    std::vector<std::string> args;
};

// What a statement does, by its keyword; each gives why the statement is refused, or nothing.
// The statements that start a device or name a compressor stand anywhere; the others describe
// the device last started.
struct ScriptRule {
    const char* key;
    std::string (*apply)(const Statement& s, TestScript& script);
};
struct DeviceRule {
    const char* key;
    std::string (*apply)(const Statement& s, TestDeviceScript& device);
};

// The new device goes to the end of the list, where applyStatement sends the device statements
// that follow. Equal names are accepted, as the provider tells devices apart by their index.
std::string startDevice(const Statement& s, TestScript& script, TestDeviceKind kind) {
    if (auto why = checkName(s.rest, "zařízení"); !why.empty()) return why;
    if (script.devices.size() >= kMaxDevices) return atMost(kMaxDevices, "zařízení");
    TestDeviceScript d;
    d.kind = kind;
    d.name = s.rest;
    script.devices.push_back(std::move(d));
    return {};
}

std::string replaceCompressors(const Statement& s, bool* replace) {
    if (s.rest != "replace") return expected(s.key + " replace");
    *replace = true;
    return {};
}

std::string addCompressor(const Statement& s, TestScript& script, const GUID& category) {
    if (s.args.size() < 2) return expected(s.key + " FACTORY NAME");
    if (script.compressors.size() >= kMaxCompressors) return atMost(kMaxCompressors, "kodeků");
    TestCompressorScript c;
    c.category = category;
    c.factory = s.args[0];
    // The name is whatever follows the first word: "jpegenc My Encoder" gives the factory jpegenc
    // and the name "My Encoder". rest is trimmed, so the first match of the factory word is at
    // position 0. Whether such a factory exists is not tested here.
    c.name = trim(s.rest.substr(s.rest.find(s.args[0]) + s.args[0].size()));
    if (auto why = checkName(c.name, "kodek"); !why.empty()) return why;
    script.compressors.push_back(std::move(c));
    return {};
}

constexpr ScriptRule kScriptRules[] = {
    {"camera", [](const Statement& s, TestScript& t) { return startDevice(s, t, TestDeviceKind::Camera); }},
    {"microphone", [](const Statement& s, TestScript& t) { return startDevice(s, t, TestDeviceKind::Microphone); }},
    {"tvcard", [](const Statement& s, TestScript& t) { return startDevice(s, t, TestDeviceKind::TvCard); }},
    {"video-compressors", [](const Statement& s, TestScript& t) { return replaceCompressors(s, &t.replaceVideoCompressors); }},
    {"audio-compressors", [](const Statement& s, TestScript& t) { return replaceCompressors(s, &t.replaceAudioCompressors); }},
    {"video-compressor", [](const Statement& s, TestScript& t) { return addCompressor(s, t, CLSID_VideoCompressorCategory); }},
    {"audio-compressor", [](const Statement& s, TestScript& t) { return addCompressor(s, t, CLSID_AudioCompressorCategory); }},
};

// A format read by `check` into `list`; `shape` is the statement's form for the message.
template <typename Format>
std::string appendFormat(const Statement& s, std::vector<Format>& list, std::string (*check)(const std::vector<std::string>&, Format*),
                         const char* shape) {
    Format f;
    std::string why = check(s.args, &f);
    // A wrong shape comes back as a mere marker because the check does not know the keyword; the
    // full message is put together here.
    if (why == kWrongShape) return expected(s.key + " " + shape);
    if (!why.empty()) return why;
    // The limit holds for one list, so a device can have that many capture formats and as many
    // preview formats.
    if (list.size() >= kMaxFormats) return atMost(kMaxFormats, "formátů");
    list.push_back(f);
    return {};
}

// A picture or sound format, of the capture pin's list or of the preview pin's.
std::string addFormat(const Statement& s, TestDeviceScript& d, bool preview) {
    if (d.isVideo())
        return appendFormat(s, preview ? d.previewVideoFormats : d.videoFormats, checkVideoFormat, "FOURCC ŠÍŘKAxVÝŠKA FPS [real FPS]");
    return appendFormat(s, preview ? d.previewAudioFormats : d.audioFormats, checkAudioFormat, "FREKVENCE BITY KANÁLY");
}

std::string addLine(const Statement& s, TestDeviceScript& d, bool enabled) {
    if (auto why = checkName(s.rest, "vstupní linka"); !why.empty()) return why;
    if (d.lines.size() >= kMaxInputLines) return atMost(kMaxInputLines, "vstupních linek");
    d.lines.push_back({s.rest, enabled});
    return {};
}

std::string setPins(const Statement& s, TestDeviceScript& d) {
    // Set even if no pin follows: "pins none" or a bare "pins" means a device without pins, and
    // the flag keeps completeDevice from adding the usual ones. A second statement replaces the
    // first.
    d.pinsGiven = true;
    d.pins.clear();
    for (const auto& p : s.args) {
        CapturePinKind kind;
        if (p == "capture") kind = CapturePinKind::Capture;
        else if (p == "preview") kind = CapturePinKind::Preview;
        else if (p == "lines") kind = CapturePinKind::InputLines;
        else if (p == "none") continue;
        else return "neznámý pin " + quoted(p) + " (capture, preview, lines nebo none)";
        if (std::find(d.pins.begin(), d.pins.end(), kind) != d.pins.end()) return "pin " + quoted(p) + " je uveden dvakrát";
        d.pins.push_back(kind);
    }
    return {};
}

// A statement of one value: `form` is its shape for the message when the value is missing.
std::string oneValue(const Statement& s, const char* form, const std::function<std::string(const std::string&)>& take) {
    // `take` is called before this returns, so the rules may pass lambdas that capture their
    // arguments by reference.
    return s.args.size() == 1 ? take(s.args[0]) : expected(form);
}

std::string setStations(const Statement& s, TestDeviceScript& d) {
    if (s.args.size() > kMaxStations) return atMost(kMaxStations, "stanic");
    // The latest list counts. An empty one is accepted, and completeDevice then fills in a TV
    // card's default stations.
    d.stations.clear();
    for (const auto& a : s.args) {
        long ch = 0;
        if (auto why = checkInt(a, "kanál", kMinTvChannel, kMaxTvChannel, &ch); !why.empty()) return why;
        d.stations.push_back(ch);
    }
    return {};
}

// Repeating a statement with a value overwrites the earlier one, except that format,
// preview-format, line and enabled-line add to a list.
const DeviceRule kDeviceRules[] = {
    {"format", [](const Statement& s, TestDeviceScript& d) { return addFormat(s, d, false); }},
    {"preview-format", [](const Statement& s, TestDeviceScript& d) { return addFormat(s, d, true); }},
    {"line", [](const Statement& s, TestDeviceScript& d) { return addLine(s, d, false); }},
    {"enabled-line", [](const Statement& s, TestDeviceScript& d) { return addLine(s, d, true); }},
    {"pins", setPins},
    {"no-pins",
     [](const Statement&, TestDeviceScript& d) {
         d.pinsGiven = true;
         d.pins.clear();
         return std::string();
     }},
    {"no-mixer", [](const Statement&, TestDeviceScript& d) { return d.noMixer = true, std::string(); }},
    {"refuse-bind", [](const Statement&, TestDeviceScript& d) { return d.refuseBind = true, std::string(); }},
    {"vanish-after",
     [](const Statement& s, TestDeviceScript& d) {
         return oneValue(s, "vanish-after ČTENÍ", [&](const std::string& v) {
             long n = 0;
             // 0 is allowed and hides the device from the first listing on.
             std::string why = checkInt(v, "počet čtení", 0, kMaxVanishAfter, &n);
             if (why.empty()) d.vanishAfter = int(n);
             return why;
         });
     }},
    {"fail-after",
     [](const Statement& s, TestDeviceScript& d) {
         // 0 fails at the first timestamped buffer. A negative time, which addStreamingFaults
         // takes as no fault, cannot be written in a script.
         return oneValue(s, "fail-after SEKUNDY",
                         [&](const std::string& v) { return checkNumber(v, "doba", 0, kMaxFailAfterSeconds, &d.failAfter); });
     }},
    {"quiet-after",
     [](const Statement& s, TestDeviceScript& d) {
         return oneValue(s, "quiet-after SEKUNDY",
                         [&](const std::string& v) { return checkNumber(v, "doba", 0, kMaxFailAfterSeconds, &d.quietAfter); });
     }},
    {"pattern",
     [](const Statement& s, TestDeviceScript& d) {
         return oneValue(s, "pattern JMÉNO", [&](const std::string& v) {
             if (!knownPattern(v)) return "neznámý obrazec " + quoted(v) + " (ball, smpte, snow, gamut …)";
             d.pattern = v;
             return std::string();
         });
     }},
    {"tone",
     [](const Statement& s, TestDeviceScript& d) {
         return oneValue(s, "tone HERTZY", [&](const std::string& v) { return checkNumber(v, "tón", kMinToneHz, kMaxToneHz, &d.toneHz); });
     }},
    {"drift",
     [](const Statement& s, TestDeviceScript& d) {
         return oneValue(s, "drift PPM", [&](const std::string& v) {
             return checkNumber(v, "odchylka hodin", -kMaxDriftPpm, kMaxDriftPpm, &d.driftPpm);
         });
     }},
    {"stations", setStations},
    {"channel",
     [](const Statement& s, TestDeviceScript& d) {
         return oneValue(s, "channel ČÍSLO",
                         [&](const std::string& v) { return checkInt(v, "kanál", kMinTvChannel, kMaxTvChannel, &d.channel); });
     }},
};

// Why the statement is refused, or nothing once it has been applied.
std::string applyStatement(const Statement& s, TestScript& script) {
    for (const auto& rule : kScriptRules)
        if (s.key == rule.key) return rule.apply(s, script);
    for (const auto& rule : kDeviceRules) {
        if (s.key != rule.key) continue;
        // back() needs a device to exist, so this test must come before the call below.
        if (script.devices.empty()) return "„" + s.key + "“ před prvním zařízením";
        return rule.apply(s, script.devices.back());
    }
    if (script.devices.empty()) return "„" + s.key + "“ před prvním zařízením";
    return "neznámý příkaz " + quoted(s.key);
}

// What a device the script leaves open gets: one format, a picture, a TV card's stations, a
// capture pin (and the input lines' pin when it has lines).
void completeDevice(TestDeviceScript& d) {
    if (d.isVideo() && d.videoFormats.empty()) d.videoFormats.push_back({"YUY2", 640, 480});
    if (!d.isVideo() && d.audioFormats.empty()) d.audioFormats.push_back({});
    if (d.pattern.empty()) d.pattern = d.kind == TestDeviceKind::TvCard ? "smpte" : "ball";
    // Stations are settled before the channel, which defaults to the first of them: a TV card that
    // names neither starts on channel 5.
    if (d.kind == TestDeviceKind::TvCard && d.stations.empty()) d.stations = {5, 21, 34};
    if (d.channel < 0 && !d.stations.empty()) d.channel = d.stations.front();
    // Lines added without a pins statement get their pin here; a script that lists its pins has to
    // name "lines" itself.
    if (!d.pinsGiven) {
        d.pins = {CapturePinKind::Capture};
        if (!d.lines.empty()) d.pins.push_back(CapturePinKind::InputLines);
    }
}

}  // namespace

bool parseTestScript(const std::string& text, TestScript* out, std::string* error) {
    // Built aside and moved out at the end, so a failed parse leaves *out as it was.
    TestScript script;
    std::istringstream in(text);
    int lineNo = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++lineNo;
        std::string why = checkLine(raw);
        const std::string line = trim(raw);
        // # opens a comment just at the start of a line, after any indentation; in "line Mikrofon
        // #2" it belongs to the name.
        if (why.empty() && !line.empty() && line[0] != '#') {
            // The line is trimmed and not empty, so the key has at least one character. Without a
            // blank, find_first_of gives npos and substr takes the whole line.
            const auto space = line.find_first_of(" \t");
            Statement s;
            s.key = line.substr(0, space);
            s.rest = space == std::string::npos ? "" : trim(line.substr(space));
            s.args = words(s.rest);
            why = applyStatement(s, script);
        }
        if (!why.empty()) {
            if (error) *error = "řádek " + std::to_string(lineNo) + ": " + why;
            return false;
        }
    }
    // Waits for the last line, since a statement that makes a default unnecessary may stand
    // anywhere in a device's block.
    for (auto& d : script.devices) completeDevice(d);
    *out = std::move(script);
    return true;
}

bool readTestScriptFile(const std::string& path, std::string* text, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Non-blocking, so a FIFO without a writer does not hold the program up; only a regular
    // file is read after that.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file) return fail(std::string("soubor nelze otevřít: ") + std::strerror(errno));
    const int fd = file.get();
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file tested is the one read even if the
    // path is replaced in between.
    if (::fstat(fd, &st) != 0) return fail(std::string("soubor nelze číst: ") + std::strerror(errno));
    // A folder can be opened for reading, so it gets this far and needs its own message.
    if (S_ISDIR(st.st_mode)) return fail("je to složka, ne soubor");
    if (!S_ISREG(st.st_mode)) return fail("není to obyčejný soubor");
    const std::string tooLong = "soubor je větší než " + std::to_string(kMaxScriptBytes / 1024) + " KiB";
    if (size_t(st.st_size) > kMaxScriptBytes) return fail(tooLong);
    std::string all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before data arrives; that is no failure of the file, so
        // the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::string("soubor nelze číst: ") + std::strerror(errno));
        if (n == 0) break;
        all.append(buffer, size_t(n));
        if (all.size() > kMaxScriptBytes) return fail(tooLong);  // it grew while being read
    }
    *text = std::move(all);
    return true;
}

const std::string& demoTestScriptText() {
    // Goes through the same parser as a file, so it has to obey the same rules; the indentation is
    // for the reader alone, as trim removes it. The microphone and the TV card name no pins: the
    // microphone gets a capture pin and one for its two lines, the TV card, without lines, just
    // the capture pin, and it starts on channel 5. The static keeps the returned reference valid.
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
