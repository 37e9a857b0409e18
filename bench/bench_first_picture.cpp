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
//   bench_first_picture VIZORA BARE_PREVIEW [--rounds N]     (on an X display: with_xvfb.sh)
#include "bench_support.h"

#include <xcb/xcb.h>

#include <csignal>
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
        FILE* devnull = std::fopen("/dev/null", "w");
        if (devnull) dup2(fileno(devnull), STDERR_FILENO), dup2(fileno(devnull), STDOUT_FILENO);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Milliseconds from the spawn to the first green pixel; -1 after 20 s.
double firstPicture(xcb_connection_t* c, xcb_window_t root, const std::string& program) {
    while (isBarColour(c, root)) usleep(1000);  // the last run's window is gone
    const std::int64_t t0 = bench::nowNs();
    pid_t pid = spawn({program});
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s VIZORA BARE_PREVIEW [--rounds N]\n", argv[0]);
        return 2;
    }
    const std::string vizora = argv[1], bare = argv[2];
    int rounds = 5;
    for (int i = 3; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    const std::string dir = bench::makeTempDir("vizora-first-picture-");
    const std::string script = bench::writeTempFile(dir, "devices.txt", bench::kScript);
    setenv("VIZORA_TEST_DEVICES", script.c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);  // starts empty
    setenv("HOME", dir.c_str(), 1);

    const double cold = firstPicture(c, root, vizora);
    std::printf("vizora, first start (no kept compressor verdicts): %.1f ms\n", cold);
    std::vector<double> v, b, ratio;
    for (int r = 0; r < rounds; ++r) {
        double tv, tb;
        if (r % 2 == 0) tv = firstPicture(c, root, vizora), tb = firstPicture(c, root, bare);
        else tb = firstPicture(c, root, bare), tv = firstPicture(c, root, vizora);
        std::printf("  round %d: vizora %.1f ms, bare %.1f ms\n", r + 1, tv, tb);
        if (tv > 0 && tb > 0) v.push_back(tv), b.push_back(tb), ratio.push_back(tv / tb);
    }
    std::printf("first picture, %d rounds, median [min .. max]:\n  vizora %s ms\n  bare   %s ms\n  ratio  %s\n", rounds,
                bench::medianAndRange(v, "%.1f").c_str(), bench::medianAndRange(b, "%.1f").c_str(),
                bench::medianAndRange(ratio, "%.2f").c_str());
    xcb_disconnect(c);
    return 0;
}
