// Entry of the window tests: GStreamer and a QApplication on the offscreen platform, in a home
// of the test's own.
#include "private_home.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

namespace {

// Qt's offscreen platform has one 800x800 screen unless a configuration file says otherwise.
// The tests get one screen of VIZORA_TEST_SCREEN's size in pixels (default 1920x1200, where
// the window fits at its designed position), so a window's placement is tested on a known
// screen; QT_SCALE_FACTOR then makes it smaller in device-independent pixels.
bool useOffscreenScreen(const QTemporaryDir& dir) {
    QByteArray size = qgetenv("VIZORA_TEST_SCREEN");
    if (size.isEmpty()) size = "1920x1200";
    const auto match = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(QString::fromLatin1(size));
    if (!match.hasMatch() || !dir.isValid()) return false;
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    if (!config.open(QIODevice::WriteOnly)) return false;
    config.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,)"
                                R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                     .arg(match.captured(1), match.captured(2))
                     .toUtf8());
    config.close();
    // The platform's arguments are separated by ':', which a temporary folder's path never holds.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does: a named pipe's reader that goes away is a write error, not the end.
    std::signal(SIGPIPE, SIG_IGN);
    const testsupport::PrivateHome home;
    if (!home.error().empty()) {
        fprintf(stderr, "%s\n", home.error().c_str());
        return 2;
    }
    // Tests run on the offscreen platform over the demo test devices unless told otherwise.
    const QTemporaryDir screenConfig;
    if (qgetenv("QT_QPA_PLATFORM").isEmpty() && !useOffscreenScreen(screenConfig)) {
        fprintf(stderr, "VIZORA_TEST_SCREEN must be WIDTHxHEIGHT, e.g. 1920x1200\n");
        return 2;
    }
    if (qgetenv("VIZORA_TEST_DEVICES").isEmpty()) qputenv("VIZORA_TEST_DEVICES", "demo");
    // The journal of running recordings goes into the run's own state folder, never the user's.
    const QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    return rc;
}
