// Vizora's entry: prepares GStreamer, makes the main window, runs its events until it closes.
// Its own options choose the demo devices or print the help or the version (and exit without a
// window); the exit code is 0.

#include "capture_devices_choice.h"
#include "command_line.h"
#include "cut_off_recordings.h"
#include "device_setup_report.h"
#include "devices/encoder_catalogue.h"
#include "error_dispatch.h"
#include "main_form.h"
#include "qt_translations.h"
#include "startup_preparation.h"
#include "termination_signals.h"
#include "unit_main.h"

#include <gst/gst.h>

#include <QApplication>
#include <QSessionManager>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <iostream>

namespace {

// A termination request (a signal, the session manager at log-off) closes the window as its
// close button does, so a recording ends in a complete file. Open dialogs go first: a window
// under a modal dialog would wait for it.
void closeForTermination(TVideoForm& form) {
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == &form || !modal->close()) break;
    }
    form.close();
}

}  // namespace

int main(int argc, char** argv) {
    const app::CommandLine command = app::parseCommandLine(argc, argv);
    if (command.action != app::CommandLine::Action::Run) {
        const std::string text = command.action == app::CommandLine::Action::Help ? app::helpText() : app::versionText();
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    app::catchTerminationSignals();
    // A named pipe chosen as the output whose reader goes away must end the recording with an
    // error, not end the program: the write then fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    unit_main::initialization();
    {
        // GStreamer is ready before the start-up uses the graph, and every media object lives on
        // this thread.
        app::StartupPreparation preparation;
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("vizora"));
        QApplication::setDesktopFileName(QStringLiteral("cz.vizora.Vizora"));
        const auto qtTexts = ui::installQtCzechTranslations();  // English where absent
        {
            preparation.waitForFonts();
            TVideoForm form;
            preparation.wait();
            app::chooseCaptureDevices(command.demo, std::cerr);
            app::TerminationSignals terminations([&form](int) { closeForTermination(form); });
            QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                             [&form](QSessionManager&) { closeForTermination(form); });
            ui::reportDeviceSetupError(&form);
            // A termination while the script's box was up leaves nothing to start.
            if (!form.tornDown()) ui::dispatch(&form, [&] { form.FormCreate(&form); });
            // A termination that came while the start-up showed an error leaves no window.
            if (!form.tornDown()) {
                form.show();
                ui::reportCutOffRecordings(&form);  // the recordings cut off since the last run
                // A termination while that message was up has closed the window already.
                if (!form.tornDown()) QApplication::exec();
            }
        }
    }
    unit_main::finalization();
    // The compressor test recordings run in threads of their own; GStreamer stays until they end.
    media::waitForEncoderProbe();
    gst_deinit();
    return 0;
}
