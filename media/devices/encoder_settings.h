#pragma once
// A compressor's settings: which of an encoder's properties a user may set, the values chosen
// in the settings dialog during this run (kept per encoder factory and applied to every later
// instance of it, so the next recording uses them), and the IAMVfwCompressDialogs that every
// compressor filter offers.
//
// The dialog itself is Qt Widgets, which media/ may not use: the window installs a presenter
// (ui/compressor_settings_dialog.h) and ShowDialog calls it.

#include "graph/interfaces.h"
#include "gst/ptr.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media {

// The properties of `encoder` worth offering, in the class's order: readable and writable,
// not construct-only, not deprecated, of a plain value type (integer, floating point, boolean,
// string, enum, flags), and declared by the encoder's own class, not by GstObject ("name",
// "parent"), GstElement or the codec base classes (qos, timestamp handling). The encoder is
// configured while it is not streaming, so every writable property can be set.
std::vector<GParamSpec*> offeredProperties(GstElement* encoder);

// The factory name of an element ("jpegenc"); empty for an element without a factory.
std::string factoryNameOf(GstElement* element);

// Remembers the current values of every offered property of `encoder` for its factory,
// replacing what was remembered for it before.
void rememberEncoderSettings(GstElement* encoder);
// Sets the values remembered for the element's factory on it (a new instance at bind).
void applyEncoderSettings(GstElement* encoder);
// Forgets every remembered setting (tests start from a clean run this way).
void forgetEncoderSettings();

// Shows the settings dialog of `encoder` modally, owned by `owner` (a QWidget* of the window,
// or null), titled after the compressor's long name; sets the chosen values on the element and
// returns true when the user accepts, leaves the element unchanged and returns false when the
// user cancels.
using CompressDialogPresenter = std::function<bool(GstElement* encoder, const std::string& longName, WindowHandle owner)>;
// Installs the presenter that ShowDialog(VfwCompressDialog_Config) uses; an empty one removes it.
void setCompressDialogPresenter(CompressDialogPresenter presenter);

// The dialogs of one compressor instance:
//   QueryConfig: S_OK when the encoder offers at least one property, else S_FALSE;
//   Config: the presenter's dialog for <longName>; on OK the values are
//           remembered for the factory (S_OK), on Cancel nothing changes (S_FALSE); E_FAIL when
//           no presenter is installed or nothing is offered;
//   About, QueryAbout: not offered (E_NOTIMPL, S_FALSE).
std::shared_ptr<IAMVfwCompressDialogs> makeCompressDialogs(GstElement* encoder, const std::string& longName);

}  // namespace media
