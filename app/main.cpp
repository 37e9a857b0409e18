// Vizora's entry: prepares GStreamer, makes the main window, runs its events until it closes.
// Takes no command-line arguments; the exit code is 0.

#include "error_dispatch.h"
#include "main_form.h"
#include "unit_main.h"

#include <gst/gst.h>

#include <QApplication>

int main(int argc, char** argv) {
    unit_main::initialization();
    // GStreamer is ready before the window, and every media object lives on this thread.
    gst_init(nullptr, nullptr);
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("vizora"));
        QApplication::setDesktopFileName(QStringLiteral("cz.vizora.Vizora"));
        {
            TVideoForm form;
            ui::dispatch(&form, [&] { form.FormCreate(&form); });
            form.show();
            QApplication::exec();
        }
    }
    unit_main::finalization();
    gst_deinit();
    return 0;
}
