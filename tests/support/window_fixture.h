#pragma once
// A main window made as the entry makes it, over a test-device script, with the error box
// replaced so tests read what it would have shown.

#include "devices/device_provider.h"
#include "main_form.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <string>

namespace testsupport {

// A combo box's items, in their order.
QStringList items(const QComboBox* box);

class WindowTest : public ::testing::Test {
protected:
    // Installs the devices ("demo" or a script's text), makes the window, runs its start-up
    // and shows it.
    void start(const std::string& scriptText = "demo");
    // Makes the window as the entry does over the devices installed now, and shows it.
    void openWindow();
    // The same over the machine's own devices, as the program runs without test devices.
    void startWithSystemDevices();
    void closeWindow();
    void TearDown() override;

    // A choice from a combo box's drop-down list, by mouse, as a user makes it.
    static void choose(QComboBox* box, int index);
    static void click(QAbstractButton* button);
    // Whether the video area shows a picture (not uniformly black).
    bool previewShowsPicture();

    void open(std::unique_ptr<media::DeviceProvider> capture);

    std::unique_ptr<TVideoForm> form;
    QStringList errors;
};

}  // namespace testsupport
