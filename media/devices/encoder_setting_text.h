#pragma once
// A compressor setting given as text, PROPERTY=VALUE on a command line: the properties are the
// ones the settings dialog offers (offeredProperties), and each value is checked against its
// property's type and range before it is set.

#include "graph/compressor_settings.h"
#include "gst/ptr.h"

#include <memory>
#include <string>

namespace media {

// The offered property of `encoder` called `name`; null when the encoder offers none of that name.
GParamSpec* offeredProperty(GstElement* encoder, const std::string& name);

// What the property takes, for messages and listings: "integer from 0 to 100",
// "one of quality, bitrate", "true or false" ...
std::string allowedValues(GParamSpec* property);

// Reads `text` as a value of the property into `value` (which it initialises; the caller unsets
// it either way). False, with
// `error` saying what is allowed, for text of the wrong type or outside the range.
bool valueFromText(GParamSpec* property, const std::string& text, GValue* value, std::string* error);

// Sets the offered property `name` of `encoder` from `text`. False with `error` when the
// encoder offers no such property (the error lists those it offers) or the value is not allowed.
bool setOfferedPropertyFromText(GstElement* encoder, const std::string& name, const std::string& text, std::string* error);

// The offered properties of `encoder` as CompressorSettings: set from text as above, kept as
// the dialog's OK keeps them (rememberEncoderSettings).
std::shared_ptr<CompressorSettings> makeCompressorSettings(GstElement* encoder);

}  // namespace media
