// The bare counterpart of Vizora's first picture: a plain Qt window at Vizora's place and size
// whose one child, at the video window's place and size, paints the same preview pipeline as
// Vizora's preview graph over its test camera (1280x720 YUY2 at 30 fps, SMPTE bars). No
// devices, no catalogues, no other controls. Runs until it is terminated.
//   bare_preview [--source DESCRIPTION]   the camera's part of the pipeline, ending in its caps
//                                         (for a PipeWire camera: pipewiresrc target-object=...)
#include "bench_support.h"

#include <QApplication>
#include <QPalette>

int main(int argc, char** argv) {
    std::string source = "videotestsrc is-live=true pattern=smpte horizontal-speed=2 ! "
                         "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--source") source = argv[i + 1];
    gst_init(nullptr, nullptr);
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare preview"));
    QPalette p = window.palette();
    p.setColor(QPalette::Window, QColor(166, 202, 240));
    window.setPalette(p);
    window.setAutoFillBackground(true);
    window.move(214, 205);
    window.resize(890, 420);
    auto* video = new bench::BareVideoWidget;
    video->setParent(&window);
    video->setGeometry(16, 8, 369, 265);

    GError* raw = nullptr;
    media::ElementPtr pipeline = media::ElementPtr::sink(gst_parse_launch(
        (source + " ! tee allow-not-linked=true ! "
        "queue leaky=downstream max-size-buffers=2 max-size-bytes=0 max-size-time=0 ! videoscale ! videoconvert ! "
        "video/x-raw,format=BGRx,width=369,height=265,pixel-aspect-ratio=1/1 ! "
        "appsink name=preview sync=false max-buffers=1 drop=true enable-last-sample=false qos=false").c_str(),
        &raw));
    media::GErrorPtr error(raw);
    if (!pipeline) return 2;
    media::ElementPtr sink = media::ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "preview"));
    video->attach(sink.get());
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    window.show();
    int rc = QApplication::exec();
    video->detach();
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return rc;
}
