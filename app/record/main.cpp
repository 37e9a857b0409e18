// vizora-record: Vizora's recorder without its window, for terminals, scripts and timers.
// Exit status: 0 for a finished file, 1 for a failure, 2 for a mistake in the arguments.

#include "catalogues.h"
#include "devices/device_provider.h"
#include "devices/encoder_catalogue.h"
#include "failure.h"
#include "listing.h"
#include "options.h"
#include "plan.h"
#include "recording_session.h"
#include "termination_signals.h"
#include "tuner/starting_country.h"
#include "repair_command.h"

#include <gst/gst.h>

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

namespace {

int usageError(const std::string& text) {
    std::fprintf(stderr, "vizora-record: %s\nTry 'vizora-record --help' for more information.\n", text.c_str());
    return 2;
}

int run(const record::Options& o) {
    using A = record::Options::Action;
    record::Catalogues catalogues;
    catalogues.videoDevices();
    // A test-device script that cannot be read would silently give the machine's devices.
    const std::string& setup = media::DeviceRegistry::instance().setupError();
    if (!setup.empty()) throw record::Failure(setup);
    switch (o.action) {
    case A::ListDevices: record::listDevices(catalogues, std::cout); return 0;
    case A::ListFormats: record::listFormats(catalogues, o.listTarget, std::cout); return 0;
    case A::ListCompressors: record::listCompressors(catalogues, std::cout); return 0;
    case A::ListLines: record::listLines(catalogues, o.listTarget, std::cout); return 0;
    default: break;
    }
    std::unique_ptr<record::RecordingSession> session;
    int early = 0;  // a signal that came before the recording ran
    app::catchTerminationSignals();
    app::TerminationSignals terminations([&](int s) {
        if (session) session->interrupt(s);
        else early = s;
    });
    media::CaptureRequest plan = record::makePlan(o, catalogues);
    QCoreApplication::processEvents();  // a signal during the preparation
    if (early) throw record::Failure("interrupted before the recording started");
    session = std::make_unique<record::RecordingSession>(std::move(plan), o.duration);
    session->start();
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    record::Options options;
    try {
        options = record::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const record::UsageError& e) {
        return usageError(e.what());
    }
    if (options.action == record::Options::Action::Help) {
        std::fputs(record::helpText().c_str(), stdout);
        return 0;
    }
    if (options.action == record::Options::Action::Version) {
        std::printf("vizora-record %s\n", VIZORA_VERSION);
        return 0;
    }
    // A repair needs neither GStreamer nor the devices.
    if (options.action == record::Options::Action::Repair) return record::repairFile(options.listTarget);
    // A reader of the status lines that goes away must not end the recording before its file
    // is finished: writes to it then just fail.
    std::signal(SIGPIPE, SIG_IGN);
    gst_init(nullptr, nullptr);
    media::setStartingCountryCode(record::kDefaultTvCountry);
    int rc = 0;
    {
        // The event loop of the bus watch, the timers and the signal pipe; no window.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("vizora-record"));
        try {
            rc = run(options);
        } catch (const record::UsageError& e) {
            rc = usageError(e.what());
        } catch (const std::exception& e) {
            record::printError(e.what());
            rc = 1;
        }
        std::fflush(stdout);
        // The compressors' test recordings run in threads of their own from the first device
        // reading on; GStreamer may only be shut down once they are over.
        media::runnableEncoders(media::EncoderKind::Video);
    }
    gst_deinit();
    return rc;
}
