#include "gst/log.h"

namespace media {

// Fatal as the lowest level on by default: every message of the category is off by default.
Q_LOGGING_CATEGORY(gstreamerLogCategory, "vizora.gstreamer", QtFatalMsg)

const QLoggingCategory& gstreamerLog() { return gstreamerLogCategory(); }

}  // namespace media
