// Test entry: GStreamer and a QApplication (offscreen platform) for every test program.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // Tests run on the offscreen platform over the demo test devices unless told otherwise.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("VIZORA_TEST_DEVICES").isEmpty()) qputenv("VIZORA_TEST_DEVICES", "demo");
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    return rc;
}
