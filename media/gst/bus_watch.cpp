#include "gst/bus_watch.h"

#include <QSocketNotifier>

namespace media {

BusWatch::BusWatch(GstBus* bus, std::function<void(GstMessage*)> handler)
    : bus_(BusPtr::ref(bus)), handler_(std::move(handler)) {
    GPollFD fd{};
    gst_bus_get_pollfd(bus_.get(), &fd);
    notifier_ = new QSocketNotifier(fd.fd, QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
}

BusWatch::~BusWatch() {
    notifier_->setEnabled(false);
}

void BusWatch::drain() {
    while (GstMessage* raw = gst_bus_pop(bus_.get())) {
        MessagePtr msg = MessagePtr::adopt(raw);
        handler_(msg.get());
    }
}

}  // namespace media
