#pragma once
// Pumps a GStreamer bus on the window's thread: a socket notifier watches the bus's poll
// descriptor and the bus is drained without waiting, whatever event dispatcher Qt runs.

#include "gst/ptr.h"

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace media {

class BusWatch : public QObject {
public:
    BusWatch(GstBus* bus, std::function<void(GstMessage*)> handler);
    ~BusWatch() override;
    // Drains what is queued now (also used by bounded waits).
    void drain();

private:
    BusPtr bus_;
    std::function<void(GstMessage*)> handler_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace media
