#pragma once
// The --list-* answers: the window's lists, numbered from 0, on standard output.

#include "catalogues.h"

#include <ostream>
#include <string>

namespace record {

void listDevices(Catalogues& c, std::ostream& out);
// `target`: a video device, or audio:DEVICE (video:DEVICE also names a video device).
void listFormats(Catalogues& c, const std::string& target, std::ostream& out);
void listCompressors(Catalogues& c, std::ostream& out);
void listLines(Catalogues& c, const std::string& target, std::ostream& out);

// A new instance of device i of the catalogue; Failure when it cannot be opened.
media::FilterPtr openDevice(media::TSysDevEnum& catalogue, int i, media::MediaKind kind);

}  // namespace record
