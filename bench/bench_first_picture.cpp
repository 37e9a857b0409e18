// First picture, timed from outside as a user sees it: from just before the process is
// started to the moment the X screen shows the preview's first pixels, for the real vizora
// binary (over the test devices) and for bare_preview, a plain Qt window painting the same
// pipeline at the same place. The two alternate, the order reversed every other round. The
// screen is read with one-pixel XGetImage requests every half millisecond at a point of the
// video area where the first frame of SMPTE bars is green.
//
// Vizora keeps its compressor test's verdicts in $XDG_CACHE_HOME/vizora: one start with an
// empty cache (the first start after an install or a plugin change) is timed on its own, then
// the rounds run with the cache it left.
//
// With --pipewire the camera is a PipeWire node instead of the test camera: a private PipeWire
// session (daemons started and stopped by their process ids) serves the SMPTE bars, standing
// still, 1280x720 YUY2 at 30 fps, from a gst-launch-1.0 process; Vizora lists the machine's
// devices (no test devices) and the bare window reads the node with pipewiresrc.
//
//   bench_first_picture VIZORA BARE_PREVIEW [--rounds N] [--pipewire]   (on an X display: with_xvfb.sh)
#include "bench_process.h"
#include "bench_support.h"

#ifdef BENCH_HAVE_PIPEWIRE_SESSION
#include "pipewire_session.h"

#include <QCoreApplication>
#endif

#include <xcb/xcb.h>

#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The window's place (no window manager: no frame), the video area in it, a point in the bars.
constexpr int kWindowX = 214, kWindowY = 205, kVideoX = 16, kVideoY = 8;
constexpr int kProbeX = kWindowX + kVideoX + 184, kProbeY = kWindowY + kVideoY + 88;

bool isBarColour(xcb_connection_t* c, xcb_window_t root) {
    xcb_get_image_cookie_t cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, kProbeX, kProbeY, 1, 1, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr);
    if (!reply) return false;
    const uint8_t* px = xcb_get_image_data(reply);
    const int b = px[0], g = px[1], r = px[2];
    std::free(reply);
    return g > 150 && r < 100 && b < 100;  // the green bar (Vizora's sky blue is 166,202,240)
}

pid_t spawn(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        const char* log = std::getenv("BENCH_CHILD_LOG");  // the programs' output, to look into a failure
        FILE* devnull = std::fopen(log ? log : "/dev/null", "a");
        if (devnull) dup2(fileno(devnull), STDERR_FILENO), dup2(fileno(devnull), STDOUT_FILENO);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Milliseconds from the spawn to the first green pixel; -1 after 20 s.
double firstPicture(xcb_connection_t* c, xcb_window_t root, const std::vector<std::string>& program) {
    while (isBarColour(c, root)) usleep(1000);  // the last run's window is gone
    const std::int64_t t0 = bench::nowNs();
    pid_t pid = spawn(program);
    double ms = -1;
    while (bench::nowNs() - t0 < 20'000'000'000LL) {
        if (isBarColour(c, root)) {
            ms = (bench::nowNs() - t0) / 1e6;
            break;
        }
        usleep(500);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    usleep(200000);
    return ms;
}

#ifdef BENCH_HAVE_PIPEWIRE_SESSION
constexpr const char* kPipeWireCamera = "Bench PipeWire Camera";
// The bars standing still, so that the first frame read shows them where the probe looks.
constexpr const char* kPipeWireCameraPipeline =
    "videotestsrc is-live=true pattern=smpte ! video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1";

// The object serial of the node PipeWire lists with the description `name`; empty if none.
std::string nodeSerial(const std::string& name) {
    std::istringstream in(bench::commandOutput("pw-cli ls Node 2>/dev/null"));
    std::string serial;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" id ") != std::string::npos && line.find("type ") != std::string::npos) serial.clear();
        const size_t at = line.find("object.serial = \"");
        if (at != std::string::npos) serial = line.substr(at + 17, line.find('"', at + 17) - at - 17);
        if (line.find("node.description = \"" + name + "\"") != std::string::npos) return serial;
    }
    return "";
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s VIZORA BARE_PREVIEW [--rounds N] [--pipewire]\n", argv[0]);
        return 2;
    }
    std::vector<std::string> vizora = {argv[1]}, bare = {argv[2]};
    std::function<bool()> freshCamera = [] { return true; };  // before every start
    int rounds = 5;
    bool pipewire = false;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (std::string(argv[i]) == "--pipewire") pipewire = true;
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    const std::string dir = bench::makeTempDir("vizora-first-picture-");
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);  // starts empty
    setenv("HOME", dir.c_str(), 1);
#ifdef BENCH_HAVE_PIPEWIRE_SESSION
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<testsupport::PipeWireSession> session;
#endif
    if (pipewire) {
#ifdef BENCH_HAVE_PIPEWIRE_SESSION
        gst_init(nullptr, nullptr);
        app = std::make_unique<QCoreApplication>(argc, argv);
        session = std::make_unique<testsupport::PipeWireSession>();
        std::string failed = testsupport::PipeWireSession::missingParts();
        if (failed.empty()) failed = session->start();
        if (failed.empty())
            failed = session->serve(kPipeWireCamera, kPipeWireCameraPipeline, "Video/Source");
        if (!failed.empty()) {
            std::fprintf(stderr, "no PipeWire camera: %s\n", failed.c_str());
            return 1;
        }
        unsetenv("VIZORA_TEST_DEVICES");  // the machine's devices: the session's camera
        // Every start gets a camera served anew: on PipeWire 0.3.65 a node served by
        // pipewiresink mode=provide delivers nothing more once two or three programs have
        // streamed from it and ended, whichever programs they were. The bare window's
        // arguments name the new node.
        const std::string bareProgram = bare[0];
        freshCamera = [&session, bareProgram, &bare]() -> bool {
            session->kill(kPipeWireCamera, false);
            if (!session->serve(kPipeWireCamera, kPipeWireCameraPipeline, "Video/Source").empty()) return false;
            const std::string serial = nodeSerial(kPipeWireCamera);
            // As Vizora binds a PipeWire camera: its buffers copied out of the shared pool.
            bare = {bareProgram, "--source", "pipewiresrc target-object=" + serial +
                                                 " always-copy=true ! video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1"};
            return !serial.empty();
        };
        std::printf("camera: PipeWire node %s, served by gst-launch-1.0 anew for every start\n", kPipeWireCamera);
#else
        std::fprintf(stderr, "--pipewire needs the tests' PipeWire session: configure with the tests\n");
        return 2;
#endif
    } else {
        setenv("VIZORA_TEST_DEVICES", bench::writeTempFile(dir, "devices.txt", bench::kScript).c_str(), 1);
        std::printf("camera: the test camera\n");
    }

    // `program` may be `bare` itself, whose arguments freshCamera() renews before the start.
    auto timed = [&](const std::vector<std::string>& program) {
        if (!freshCamera()) {
            std::fprintf(stderr, "the PipeWire camera could not be served again\n");
            return -1.0;
        }
        return firstPicture(c, root, program);
    };
    const double cold = timed(vizora);
    std::printf("vizora, first start (no kept compressor verdicts): %.1f ms\n", cold);
    std::vector<double> v, b, ratio;
    for (int r = 0; r < rounds; ++r) {
        double tv, tb;
        if (r % 2 == 0) tv = timed(vizora), tb = timed(bare);
        else tb = timed(bare), tv = timed(vizora);
        std::printf("  round %d: vizora %.1f ms, bare %.1f ms\n", r + 1, tv, tb);
        if (tv > 0 && tb > 0) v.push_back(tv), b.push_back(tb), ratio.push_back(tv / tb);
    }
    // A second first start, after the rounds: the cache folder removed again.
    bench::commandOutput("rm -rf " + bench::shellQuoted(dir + "/cache/vizora"));
    const double cold2 = timed(vizora);
    std::printf("vizora, first start again (cache removed): %.1f ms\n", cold2);
    std::printf("first picture, %d rounds, median [min .. max]:\n  vizora %s ms\n  bare   %s ms\n  ratio  %s\n  cold   %.1f, %.1f ms\n", rounds,
                bench::medianAndRange(v, "%.1f").c_str(), bench::medianAndRange(b, "%.1f").c_str(),
                bench::medianAndRange(ratio, "%.2f").c_str(), cold, cold2);
    xcb_disconnect(c);
    bench::commandOutput("rm -rf " + bench::shellQuoted(dir));
    return 0;
}
