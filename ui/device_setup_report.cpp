#include "device_setup_report.h"

#include "devices/device_provider.h"
#include "error_dispatch.h"

#include <QString>

#include <cstdio>

namespace ui {

bool reportDeviceSetupError(QWidget* window) {
    const std::string& why = media::DeviceRegistry::instance().setupError();
    if (why.empty()) return false;
    std::fprintf(stderr, "vizora: %s\n", why.c_str());
    std::fflush(stderr);
    showError(window, QStringLiteral("Testovací zařízení ze skriptu nelze použít, použijí se zařízení systému.\n\n") +
                          QString::fromStdString(why));
    return true;
}

}  // namespace ui
