#pragma once
// The interfaces that filters and pins offer beyond their basics. A pin or filter hands one
// out through queryInterface<T>(); a missing one is a null pointer.

#include "com/media_type.h"
#include "com/status.h"

#include <functional>
#include <string>
#include <vector>

namespace media {

// The format an output pin produces once it is connected.
class IAMStreamConfig {
public:
    virtual ~IAMStreamConfig() = default;
    virtual HRESULT SetFormat(const AM_MEDIA_TYPE& mt) = 0;
    virtual HRESULT GetFormat(AM_MEDIA_TYPE& mt) = 0;
};

// An audio device's input line (a PulseAudio port, an ALSA capture switch, a test line).
class IAMAudioInputMixer {
public:
    virtual ~IAMAudioInputMixer() = default;
    virtual HRESULT get_Enable(bool* enabled) = 0;
    virtual HRESULT put_Enable(bool enable) = 0;
};

// Opaque handle of the window that owns a dialog (the main window, or none).
using WindowHandle = void*;

enum VfwCompressDialogs { VfwCompressDialog_Config = 1, VfwCompressDialog_About = 2, VfwCompressDialog_QueryConfig = 4, VfwCompressDialog_QueryAbout = 8 };

// A compressor's own settings dialog.
class IAMVfwCompressDialogs {
public:
    virtual ~IAMVfwCompressDialogs() = default;
    virtual HRESULT ShowDialog(int dialog, WindowHandle owner) = 0;
};

enum TunerInputType { TunerInputCable = 0, TunerInputAntenna = 1 };

// An analog TV tuner.
class IAMTVTuner {
public:
    virtual ~IAMTVTuner() = default;
    virtual HRESULT put_Channel(long channel, long videoSubChannel, long audioSubChannel) = 0;
    virtual HRESULT get_Channel(long* channel, long* videoSubChannel, long* audioSubChannel) = 0;
    virtual HRESULT put_CountryCode(long code) = 0;
    virtual HRESULT get_CountryCode(long* code) = 0;
    virtual HRESULT put_InputType(long index, TunerInputType type) = 0;
    virtual HRESULT get_InputType(long index, TunerInputType* type) = 0;
    virtual HRESULT AutoTune(long channel, long* foundSignal) = 0;
    virtual HRESULT SignalPresent(long* strength) = 0;
};

}  // namespace media
