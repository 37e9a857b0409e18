#include "tuner/v4l2_tuner.h"

#include "gst/file_descriptor.h"
#include "tuner/channel_tables.h"
#include "tuner/starting_country.h"

#include <linux/videodev2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/ioctl.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace media {
namespace {

// The DirectShow-style answers of SignalPresent.
constexpr long kNoSignal = 0;
constexpr long kSignalPresent = 1;

// v4l2_tuner.signal runs from 0 to 65535; many drivers only report 0 or 65535, others a
// graded value. A quarter of full scale counts as a picture worth stopping on.
constexpr std::uint32_t kSignalThreshold = 0x4000;

// Auto-tune looks for the best picture within this distance of the channel's nominal
// carrier (transmitters and cable head ends are off by some hundred kHz at most, a
// mis-set channel table by up to 2 MHz), first in coarse steps, then around the best one.
constexpr std::int64_t kSearchSpanHz = 2'000'000;
constexpr std::int64_t kCoarseStepHz = 500'000;
constexpr std::int64_t kFineStepHz = 250'000;
// The tuner's PLL and the decoder's sync need this long after a frequency change before
// the signal reading means anything.
constexpr auto kSettle = std::chrono::milliseconds(30);


int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do r = ::ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

// One input of the card that is fed by an analog TV tuner.
struct TunerInput {
    std::uint32_t input;  // V4L2 input index
    std::uint32_t tuner;  // V4L2 tuner index
    bool lowUnits;        // frequencies in 62.5 Hz (else 62.5 kHz) units
    std::uint64_t lowHz;  // the tuner's range
    std::uint64_t highHz;
};

class V4l2Tuner : public IAMTVTuner {
public:
    V4l2Tuner(FileDescriptor fd, std::vector<TunerInput> inputs, size_t current)
        : fd_(std::move(fd)), inputs_(std::move(inputs)), current_(current) {}

    HRESULT put_Channel(long channel, long videoSubChannel, long audioSubChannel) override {
        std::optional<std::uint32_t> hz = frequencyOf(channel);
        if (!hz) return E_INVALIDARG;
        selectTunerInput();
        if (!setFrequency(*hz)) return E_FAIL;
        channel_ = channel;
        videoSub_ = videoSubChannel;
        audioSub_ = audioSubChannel;
        return S_OK;
    }

    HRESULT get_Channel(long* channel, long* videoSubChannel, long* audioSubChannel) override {
        if (!channel || !videoSubChannel || !audioSubChannel) return E_POINTER;
        *channel = channel_;
        *videoSubChannel = videoSub_;
        *audioSubChannel = audioSub_;
        return S_OK;
    }

    HRESULT put_CountryCode(long code) override {
        if (code < 0) return E_INVALIDARG;
        country_ = code;
        return S_OK;
    }

    HRESULT get_CountryCode(long* code) override {
        if (!code) return E_POINTER;
        *code = country_;
        return S_OK;
    }

    // The type chooses the channel plan. Where the index names one of the card's tuner
    // inputs, that input is also the one tuned from now on.
    HRESULT put_InputType(long index, TunerInputType type) override {
        if (index < 0 || (type != TunerInputCable && type != TunerInputAntenna)) return E_INVALIDARG;
        types_[index] = type;
        type_ = type;
        if (static_cast<size_t>(index) < inputs_.size() && static_cast<size_t>(index) != current_) {
            current_ = static_cast<size_t>(index);
            selectTunerInput();
        }
        return S_OK;
    }

    HRESULT get_InputType(long index, TunerInputType* type) override {
        if (!type) return E_POINTER;
        if (index < 0) return E_INVALIDARG;
        auto it = types_.find(index);
        *type = it != types_.end() ? it->second : TunerInputCable;
        return S_OK;
    }

    // Searches around the channel's nominal carrier for the strongest signal, stays on the
    // best frequency and remembers it for later selections of the channel. `foundSignal` is
    // 1 when a signal at or above the threshold was found (the tuner then stays there), else
    // 0 (the tuner returns to the nominal carrier).
    HRESULT AutoTune(long channel, long* foundSignal) override {
        if (!foundSignal) return E_POINTER;
        *foundSignal = 0;
        std::optional<std::uint32_t> nominal = channelFrequencyHz(country_, type_, channel);
        if (!nominal) return E_INVALIDARG;
        selectTunerInput();

        std::int64_t bestHz = *nominal;
        std::uint32_t best = 0;
        auto probe = [&](std::int64_t hz) -> bool {
            if (hz <= 0 || !setFrequency(static_cast<std::uint32_t>(hz))) return false;
            std::this_thread::sleep_for(kSettle);
            std::optional<std::uint32_t> s = signal();
            if (!s) return false;
            if (*s > best) {
                best = *s;
                bestHz = hz;
            }
            return true;
        };

        bool anyProbe = false;
        // Nearest offsets first, so a full-scale reading ends the search early.
        for (std::int64_t off = 0; off <= kSearchSpanHz && best < 0xffff; off += kCoarseStepHz) {
            anyProbe |= probe(*nominal + off);
            if (off != 0 && best < 0xffff) anyProbe |= probe(*nominal - off);
        }
        if (!anyProbe) return E_FAIL;
        if (best >= kSignalThreshold && best < 0xffff) {
            const std::int64_t centre = bestHz;
            probe(centre - kFineStepHz);
            probe(centre + kFineStepHz);
        }

        const bool found = best >= kSignalThreshold;
        const std::uint32_t finalHz = found ? static_cast<std::uint32_t>(bestHz) : *nominal;
        if (!setFrequency(finalHz)) return E_FAIL;
        if (found) fineTuned_[{country_, type_, channel}] = finalHz;
        channel_ = channel;
        *foundSignal = found ? 1 : 0;
        return S_OK;
    }

    HRESULT SignalPresent(long* strength) override {
        if (!strength) return E_POINTER;
        std::optional<std::uint32_t> s = signal();
        if (!s) return E_FAIL;
        *strength = *s >= kSignalThreshold ? kSignalPresent : kNoSignal;
        return S_OK;
    }

private:
    const TunerInput& input() const { return inputs_[current_]; }

    std::optional<std::uint32_t> frequencyOf(long channel) const {
        auto it = fineTuned_.find({country_, type_, channel});
        if (it != fineTuned_.end()) return it->second;
        return channelFrequencyHz(country_, type_, channel);
    }

    // Makes the card show the tuner's picture. A card that is streaming may refuse to
    // switch inputs; tuning then goes on (the frequency still reaches the tuner).
    void selectTunerInput() {
        int cur = -1;
        if (xioctl(fd_.get(), VIDIOC_G_INPUT, &cur) == 0 && static_cast<std::uint32_t>(cur) == input().input)
            return;
        int wanted = static_cast<int>(input().input);
        xioctl(fd_.get(), VIDIOC_S_INPUT, &wanted);
    }

    bool setFrequency(std::uint32_t hz) {
        const TunerInput& in = input();
        if (hz < in.lowHz || hz > in.highHz) return false;
        v4l2_frequency f{};
        f.tuner = in.tuner;
        f.type = V4L2_TUNER_ANALOG_TV;
        // 62.5 Hz or 62.5 kHz units, rounded to the nearest.
        f.frequency = in.lowUnits ? static_cast<std::uint32_t>((std::uint64_t(hz) * 2 + 62) / 125)
                                  : static_cast<std::uint32_t>((std::uint64_t(hz) * 2 + 62'500) / 125'000);
        return xioctl(fd_.get(), VIDIOC_S_FREQUENCY, &f) == 0;
    }

    std::optional<std::uint32_t> signal() const {
        v4l2_tuner t{};
        t.index = input().tuner;
        if (xioctl(fd_.get(), VIDIOC_G_TUNER, &t) != 0) return std::nullopt;
        return t.signal;
    }

    FileDescriptor fd_;
    std::vector<TunerInput> inputs_;
    size_t current_;
    long country_ = startingCountryCode();
    TunerInputType type_ = TunerInputCable;
    std::map<long, TunerInputType> types_;
    std::map<std::tuple<long, TunerInputType, long>, std::uint32_t> fineTuned_;
    long channel_ = 0;
    long videoSub_ = -1;
    long audioSub_ = -1;
};

std::uint64_t toHz(std::uint32_t units, bool low) {
    return low ? std::uint64_t(units) * 125 / 2 : std::uint64_t(units) * 125'000 / 2;
}

}  // namespace


std::shared_ptr<IAMTVTuner> makeV4l2Tuner(const std::string& devicePath) {
    if (devicePath.empty()) return nullptr;
    FileDescriptor fd(::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return nullptr;

    v4l2_capability cap{};
    if (xioctl(fd.get(), VIDIOC_QUERYCAP, &cap) != 0) return nullptr;
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_TUNER)) return nullptr;

    std::vector<TunerInput> inputs;
    for (std::uint32_t i = 0; i < 64; ++i) {
        v4l2_input in{};
        in.index = i;
        if (xioctl(fd.get(), VIDIOC_ENUMINPUT, &in) != 0) break;
        if (in.type != V4L2_INPUT_TYPE_TUNER) continue;
        v4l2_tuner t{};
        t.index = in.tuner;
        if (xioctl(fd.get(), VIDIOC_G_TUNER, &t) != 0 || t.type != V4L2_TUNER_ANALOG_TV) continue;
        const bool low = (t.capability & V4L2_TUNER_CAP_LOW) != 0;
        inputs.push_back({in.index, in.tuner, low, toHz(t.rangelow, low), toHz(t.rangehigh, low)});
    }
    if (inputs.empty()) return nullptr;

    size_t current = 0;
    int cur = -1;
    if (xioctl(fd.get(), VIDIOC_G_INPUT, &cur) == 0)
        for (size_t k = 0; k < inputs.size(); ++k)
            if (inputs[k].input == static_cast<std::uint32_t>(cur)) current = k;
    return std::make_shared<V4l2Tuner>(std::move(fd), std::move(inputs), current);
}

}  // namespace media
