#pragma once
// The analog tuner of a scripted TV card. Stations sit on a few channels: tuned to one, the
// card shows its test picture; anywhere else, noise. The picture follows put_Channel live.
// Every request the tuner receives is recorded, so tests can observe what the window sent.

#include "graph/interfaces.h"
#include "gst/ptr.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace media {

class TestTuner : public IAMTVTuner {
public:
    // `stationPattern`: the videotestsrc pattern shown on a station ("smpte", "ball" ...).
    TestTuner(std::vector<long> stations, long initialChannel, std::string stationPattern);
    ~TestTuner() override;

    HRESULT put_Channel(long channel, long videoSubChannel, long audioSubChannel) override;
    HRESULT get_Channel(long* channel, long* videoSubChannel, long* audioSubChannel) override;
    HRESULT put_CountryCode(long code) override;
    HRESULT get_CountryCode(long* code) override;
    HRESULT put_InputType(long index, TunerInputType type) override;
    HRESULT get_InputType(long index, TunerInputType* type) override;
    HRESULT AutoTune(long channel, long* foundSignal) override;
    HRESULT SignalPresent(long* strength) override;

    // A video source of one of the card's filter instances; it shows what the tuner receives
    // from now on. Held weakly: a released instance simply drops out.
    void attachSource(GstElement* videotestsrc);
    // The pattern for the channel tuned now.
    std::string currentPattern() const;

private:
    bool onStation(long channel) const;
    void showCurrent();

    std::vector<long> stations_;
    std::string stationPattern_;
    long channel_;
    long countryCode_ = 0;
    TunerInputType inputType_ = TunerInputCable;
    struct WeakRefDeleter {
        void operator()(GWeakRef* r) const;
    };
    std::vector<std::unique_ptr<GWeakRef, WeakRefDeleter>> sources_;
};

// The requests every test tuner of this process received, oldest first, each as the call with
// its arguments: "put_Channel(21,1,1)", "put_CountryCode(420)", "put_InputType(1,0)",
// "AutoTune(1)", "SignalPresent()", "get_Channel()", "get_CountryCode()", "get_InputType(1)".
std::vector<std::string> testTunerRequests();
void clearTestTunerRequests();

}  // namespace media
