#pragma once
// GStreamer's own words for what went wrong (its error and warning messages with their debug
// text) go to one logging category, "vizora.gstreamer", so that a bug report can carry them.
// It is off unless asked for: QT_LOGGING_RULES="vizora.gstreamer=true".

#include <QLoggingCategory>

namespace media {

const QLoggingCategory& gstreamerLog();

}  // namespace media
