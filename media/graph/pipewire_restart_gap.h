#pragma once
// A PipeWire source is taken out of its graph whenever the graph is rebuilt (another device or
// microphone, Start) and connects its stream anew as soon as the next graph runs, a few
// milliseconds later. With PipeWire 0.3.65 the daemon may then still be taking the old link's
// buffers down and refuse the new link's ("invalid memory type"): the source never delivers a
// frame and the start waits for one in vain. A short pause after each PipeWire source is taken
// out lets the daemon finish first (also for the start-up's graphs, which connect their
// streams to read the formats).

#include <gst/gst.h>

#include <chrono>

namespace media {

// Enough for the daemon here (the tests that met the race passed 4 of 4 with it), and short: the
// start-up with a PipeWire camera pays it before its first picture too.
inline constexpr std::chrono::milliseconds kPipeWireRestartGap{20};

// Called just after a source was taken out of its graph (window's thread): waits
// kPipeWireRestartGap if it holds a PipeWire source.
void letPipeWireSettle(GstElement* removedSource);

}  // namespace media
