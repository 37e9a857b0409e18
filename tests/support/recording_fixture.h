#pragma once
// A window set up to record into a fresh file, and one recording through Start and Stop.

#include "avi_probe.h"
#include "recording_inputs.h"
#include "test_support.h"
#include "unit_main.h"
#include "window_fixture.h"

#include <QString>

#include <string>

namespace testsupport {

class RecordingWindowTest : public WindowTest {
protected:
    // Starts the window over the devices and points the recording at a file in a new folder.
    void startWith(const std::string& script = "demo") {
        start(script);
        output = QString::fromStdString(tempDir()) + "/rec.avi";
        unit_main::OutputFileName = output;
    }
    // Records for `ms`, waits until the window is idle again and returns what the file holds.
    // `inputs`, made before, then counts what entered the recording.
    ProbedFile record(int ms, RecordingInputs* inputs = nullptr) {
        click(form->btnStart);
        EXPECT_TRUE(form->btnStop->isEnabled()) << errors.join("\n").toStdString();
        if (inputs) {
            EXPECT_EQ(inputs->locate(), "");
        }
        pump(ms);
        click(form->btnStop);
        EXPECT_FALSE(form->btnStop->isEnabled());
        EXPECT_TRUE(waitUntil([&] { return form->btnStart->isEnabled(); }, 30000));
        return probeAvi(output.toStdString());
    }
    QString output;
};

}  // namespace testsupport
