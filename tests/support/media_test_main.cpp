// Entry of the tests that need no window: GStreamer and a QCoreApplication (the bus pump and
// queued hand-over run on its event loop), over the demo test devices unless told otherwise,
// in a home of the test's own.
#include "private_home.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    const testsupport::PrivateHome home;
    if (!home.error().empty()) {
        std::fprintf(stderr, "%s\n", home.error().c_str());
        return 2;
    }
    if (qgetenv("VIZORA_TEST_DEVICES").isEmpty()) qputenv("VIZORA_TEST_DEVICES", "demo");
    // The journal of running recordings goes into the run's own state folder, never the user's.
    const QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    gst_init(&argc, &argv);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
