/*
 * Turns the recorder's arguments into an Options value, or throws a UsageError that says what was
 * expected. Each argument is split into name and value, looked up in one table of options, and
 * checked and stored as it is read. Rules about combinations wait until the loop is over, because
 * options may come in any order. Device names, compressor names and format numbers are checked
 * here only for their form; whether they exist is for code that has the catalogues.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

namespace record {
namespace {

enum class Arg { None, Value };

// One row of the option table. It decides whether a value is read; what the value means is decided
// by the name comparisons in parseOptions, so a new option needs both.
struct OptionDef {
    const char* name;
    // Value makes the parser take the next argument when none is attached; None makes an attached
    // value an error.
    Arg arg;
    const char* meta;  // what the value is, for "needs a value" messages
};

// Built once and never changed, which keeps the pointers that find returns valid for the whole
// run.
const std::vector<OptionDef>& optionDefs() {
    static const std::vector<OptionDef> all = {
        {"--help", Arg::None, ""},
        {"--version", Arg::None, ""},
        {"--list-devices", Arg::None, ""},
        {"--list-formats", Arg::Value, "DEVICE: a video device's number or name from --list-devices, or audio:DEVICE"},
        {"--list-compressors", Arg::None, ""},
        {"--list-lines", Arg::Value, "AUDIODEVICE: an audio device's number or name from --list-devices"},
        {"--repair", Arg::Value, "FILE: a recording that was cut off"},
        {"--video", Arg::Value, "DEVICE: a video device's number or name from --list-devices"},
        {"--format", Arg::Value, "N: a format number from --list-formats"},
        {"--audio", Arg::Value, "DEVICE: an audio device's number or name from --list-devices"},
        {"--audio-format", Arg::Value, "N: a format number from --list-formats audio:DEVICE"},
        {"--line", Arg::Value, "N: an input line number from --list-lines"},
        {"--no-sound", Arg::None, ""},
        {"--video-compressor", Arg::Value, "NAME or N from --list-compressors"},
        {"--audio-compressor", Arg::Value, "NAME or N from --list-compressors"},
        {"--set", Arg::Value, "PROPERTY=VALUE: a setting of the chosen compressor"},
        {"--duration", Arg::Value, "SECONDS: a number above 0"},
        {"--tv-channel", Arg::Value, "N: a channel number from 1"},
        {"--tv-country", Arg::Value, "CODE: the country's telephone code, 420 for the Czech Republic"},
        {"--tv-input", Arg::Value, "cable or antenna"},
        {"--output", Arg::Value, "FILE: the AVI file to write"},
    };
    return all;
}

// Short spellings are turned into long ones before the search, so the row found always carries the
// long name. Null means the option is unknown.
const OptionDef* find(const std::string& name) {
    std::string n = name == "-h" ? "--help" : name == "-o" ? "--output" : name;
    for (const OptionDef& s : optionDefs())
        if (n == s.name) return &s;
    return nullptr;
}

// noreturn tells the compiler that callers do not go on after it, so they need no return of their
// own on the error path.
[[noreturn]] void bad(const std::string& option, const std::string& value, const std::string& allowed) {
    throw UsageError(option + " " + value + ": " + allowed);
}

// A whole decimal number in [lo, hi]; nothing else (no blanks, sign where lo >= 0, fraction).
long integer(const std::string& option, const std::string& text, long lo, long hi, const std::string& allowed) {
    // Checks the first character because strtol itself would skip leading blanks and accept a plus
    // sign. With lo at 0, "-1", "+1", " 1" and empty text all stop here.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || (text[0] == '-' && lo < 0))) bad(option, "'" + text + "'", allowed);
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // A nonzero *end means text was left over, as the x in "3x". The range check also makes the
    // casts to int in parseOptions lossless, since their upper bound is the largest int.
    if (errno == ERANGE || *end || v < lo || v > hi) bad(option, "'" + text + "'", allowed);
    return v;
}

// Splits "video.quality=50" into target Video, property "quality" and value "50". Without a prefix
// the target keeps the default that Setting gives it.
Setting setting(const std::string& text) {
    Setting s;
    s.argument = text;
    // Only the first equals sign separates, so a value may contain more: "a=b=c" gives property
    // "a" and value "b=c".
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) bad("--set", "'" + text + "'", "expected PROPERTY=VALUE, for example quality=50");
    std::string property = text.substr(0, eq);
    if (property.starts_with("video.")) s.target = Setting::Target::Video, property.erase(0, 6);
    else if (property.starts_with("audio.")) s.target = Setting::Target::Audio, property.erase(0, 6);
    // A second check is needed after the prefix is gone: "video.=50" passes the first one but
    // leaves no property name.
    if (property.empty()) bad("--set", "'" + text + "'", "expected PROPERTY=VALUE, for example quality=50");
    s.property = property;
    // May be empty: "name=" is accepted and sets an empty value.
    s.value = text.substr(eq + 1);
    return s;
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    // Counted under the long name, so "-o a.avi --output b.avi" is found to be a repeat.
    std::map<std::string, int> seen;
    std::vector<std::string> actions;     // list, help and version options given
    std::vector<std::string> recordOnly;  // options that belong to a recording
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasValue = false;
        if (arg.starts_with("--")) {
            const auto eq = arg.find('=');
            // The value has to be copied before arg is cut at the equals sign. "--set=quality=50"
            // becomes "--set" with "quality=50", and hasValue tells "--output=" with an empty
            // value from a bare "--output".
            if (eq != std::string::npos) value = arg.substr(eq + 1), arg.resize(eq), hasValue = true;
        } else if (arg.starts_with("-o") && arg.size() > 2) {
            // Handles the attached form: "-ofilm.avi" gives "film.avi". Everything after the two
            // letters belongs to the value, an equals sign included.
            value = arg.substr(2), arg = "-o", hasValue = true;
        }
        // A lone "-" is not looked up as an option; it is reported below as an unexpected
        // argument.
        const OptionDef* def = arg.starts_with("-") && arg != "-" ? find(arg) : nullptr;
        if (!def) {
            if (arg.starts_with("-") && arg != "-") throw UsageError("unknown option '" + arg + "'");
            throw UsageError("unexpected argument '" + arg + "': options start with --, and the output file is given with -o FILE");
        }
        const std::string name = def->name;
        // Tests hasValue rather than the text, so "--no-sound=" is refused too.
        if (def->arg == Arg::None && hasValue) throw UsageError(name + " takes no value");
        if (def->arg == Arg::Value && !hasValue) {
            if (i + 1 >= args.size()) throw UsageError(name + " needs a value (" + def->meta + ")");
            // Takes the next argument as it stands, even one that starts with a dash, and moves i
            // on so that the loop does not read it as an option. This is how "--line -1" reaches
            // the number check and gets its message.
            value = args[++i];
        }
        // --set is left out of the count because it may be repeated, once for each property.
        if (name != "--set" && ++seen[name] > 1) throw UsageError(name + " is given more than once");

        using A = Options::Action;
        if (name == "--help") o.action = A::Help, actions.push_back(name);
        else if (name == "--version") o.action = A::Version, actions.push_back(name);
        else if (name == "--list-devices") o.action = A::ListDevices, actions.push_back(name);
        else if (name == "--list-compressors") o.action = A::ListCompressors, actions.push_back(name);
        else if (name == "--list-formats") o.action = A::ListFormats, o.listTarget = value, actions.push_back(name);
        else if (name == "--list-lines") o.action = A::ListLines, o.listTarget = value, actions.push_back(name);
        else if (name == "--repair") {
            if (value.empty()) throw UsageError(name + " needs a file name");
            // The file name shares listTarget with the list options. They cannot disturb each
            // other, since two actions together are refused after the loop.
            o.action = A::Repair, o.listTarget = value, actions.push_back(name);
        }
        else {
            // Every option that is not an action lands here, so a new recording option is covered
            // by the combination check without further work.
            recordOnly.push_back(name);
            if (name == "--video") o.video = value;
            else if (name == "--audio") o.audio = value;
            else if (name == "--format") o.format = int(integer(name, value, 0, std::numeric_limits<int>::max(), "expected a format number from 0 (see --list-formats)"));
            else if (name == "--audio-format") o.audioFormat = int(integer(name, value, 0, std::numeric_limits<int>::max(), "expected a format number from 0 (see --list-formats audio:DEVICE)"));
            else if (name == "--line") o.line = int(integer(name, value, 0, std::numeric_limits<int>::max(), "expected an input line number from 0 (see --list-lines)"));
            else if (name == "--no-sound") o.noSound = true;
            else if (name == "--video-compressor") o.videoCompressor = value;
            else if (name == "--audio-compressor") o.audioCompressor = value;
            else if (name == "--set") o.settings.push_back(setting(value));
            else if (name == "--tv-channel") o.tvChannel = integer(name, value, 1, std::numeric_limits<int>::max(), "expected a channel number from 1");
            else if (name == "--tv-country") o.tvCountry = integer(name, value, 0, std::numeric_limits<int>::max(), "expected the country's telephone code, a number from 0 (420 for the Czech Republic)");
            else if (name == "--tv-input") {
                if (value == "cable") o.tvInput = media::TunerInputCable;
                else if (value == "antenna") o.tvInput = media::TunerInputAntenna;
                else bad(name, "'" + value + "'", "expected cable or antenna");
            } else if (name == "--duration") {
                // Cleared for the same reason as in integer: the test below must see only what
                // strtod reports.
                errno = 0;
                char* end = nullptr;
                // strtod skips leading blanks and also reads "inf" and "nan", so the test below
                // refuses those itself. "3s" fails because the s is left over. The upper limit,
                // 366 days of 86400 seconds, is 31622400, and that value itself is still accepted.
                double d = std::strtod(value.c_str(), &end);
                // Up to a year: a longer one is a typing mistake.
                if (value.empty() || std::isspace(static_cast<unsigned char>(value[0])) || errno == ERANGE || *end ||
                    !std::isfinite(d) || d <= 0 || d > 366.0 * 86400)
                    bad(name, "'" + value + "'", "expected a number of seconds above 0, such as 3 or 1.5");
                o.duration = d;
            } else if (name == "--output") {
                // Catches "--output=" and an empty quoted argument, which would otherwise store an
                // empty path as if a file had been named.
                if (value.empty()) throw UsageError(name + " needs a file name");
                o.output = value;
            }
        }
    }
    // --help and --version answer whatever else was given.
    for (const auto& a : actions)
        if (a == "--help") return o.action = Options::Action::Help, o;
    // Comes after the search for --help, so with both given the help is shown. Both searches
    // return before the combination checks, which therefore never reject a call for help or
    // version.
    for (const auto& a : actions)
        if (a == "--version") return o.action = Options::Action::Version, o;
    // From here on at most one action remains. The names are quoted in the order they were given.
    if (actions.size() > 1) throw UsageError(actions[0] + " cannot be combined with " + actions[1]);
    // A list or a repair takes no recording options: "--list-devices --video 0" is refused,
    // whichever comes first.
    if (!actions.empty() && !recordOnly.empty())
        throw UsageError(actions[0] + " cannot be combined with " + recordOnly[0] + ", which belongs to a recording");
    if (o.noSound) {
        // Asks seen rather than the fields of o, so an option counts as given even when its value
        // is empty or equals a default.
        for (const char* audioOnly : {"--audio", "--audio-format", "--line", "--audio-compressor"})
            if (seen.count(audioOnly)) throw UsageError(std::string(audioOnly) + " cannot be combined with --no-sound");
    }
    return o;
}

// Nothing ties this text to optionDefs, so an option added or changed there has to be changed here
// by hand. Line breaks and spaces in the raw string are printed as they stand.
std::string helpText() {
    return R"(Usage: vizora-record [OPTION]...
Records a video capture device (a web camera or a TV card), with or without sound, to an AVI
file, with the devices, formats and compressors of Vizora's window. Records until --duration
has passed or until interrupted (Ctrl+C, SIGTERM, SIGHUP), then finishes the file.

Lists (each on its own):
      --list-devices            video and audio capture devices, by number
      --list-formats DEVICE     the formats of a video device (audio:DEVICE for an audio device)
      --list-compressors        video and audio compressors
      --list-lines AUDIODEVICE  the input lines of an audio device

Recording (DEVICE, NAME: a number or a name as the lists show it):
      --video DEVICE            video device (default: the first)
      --format N                its format (default: the first)
      --audio DEVICE            audio device (default: the first)
      --audio-format N          its format (default: the first)
      --line N                  input line to record from (default: the enabled one)
      --no-sound                record the picture only
      --video-compressor NAME|N video compressor (default: none, the picture as it comes)
      --audio-compressor NAME|N audio compressor (default: none, PCM)
      --set PROPERTY=VALUE      a compressor setting, as in the settings dialog; repeatable;
                                video.PROPERTY or audio.PROPERTY picks the compressor
      --duration SECONDS        record this many seconds of picture (default: until interrupted)
      --tv-channel N            tune the TV card to channel N
      --tv-country CODE         the channel plan's country, by telephone code (420: Czechia)
      --tv-input cable|antenna  the tuner's input
  -o, --output FILE             the file to write (default: capture.avi in the videos folder);
                                an existing file is replaced

Repair (on its own):
      --repair FILE             give a recording that was cut off (a crash, a kill, a power
                                cut) its index and lengths; a finished file is left as it is

  -h, --help                    show this help and exit
      --version                 show the version and exit

While recording, a status line shows the elapsed time, the frames written, dropped and
duplicated, the file's size and the free space left for it.

Exit status: 0 when the file was finished (or repaired), 1 on a failure (the error is on standard error;
the file keeps what was written), 2 on a mistake in the arguments.
VIZORA_TEST_DEVICES=demo replaces the capture devices with Vizora's test devices.
)";
}

}  // namespace record
