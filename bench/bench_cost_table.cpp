// The recording cost table, from outside the shipped programs: for each job (the camera's
// format and the video compressor) and frame size,
//   window   build/app/vizora over the test devices: the compressor chosen in its list with
//            the mouse wheel, Start clicked (xdotool), ended by SIGTERM, which finishes the file;
//   bare P   gst-launch-1.0 -e with the same elements, its preview drawn by ximagesink;
//   record   build/app/vizora-record over the same devices, ended by SIGINT;
//   bare     gst-launch-1.0 -e without the preview branch;
//   floor    the file's work alone on the same frames made once into memory: appsrc, the
//            decoder and conversion the graph has in front of the compressor, the compressor,
//            avimux and filesink (no sound), as fast as it takes them; CPU per frame x the rate.
// CPU is every thread's scheduler time (/proc/PID/task/*/schedstat) over a steady span that
// starts a second after the recording began; the X server's CPU is read over the same span.
// Window and bare P alternate, as do record and bare, the order reversed every other round;
// the two pairs run side by side (each pair's members one after another) unless --sequential.
// Ratios are taken round by round. The table is printed in Markdown at the end.
//
//   bench_cost_table VIZORA VIZORA_RECORD [--sizes 1280x720:5,640x480:5,1920x1080:3,3840x2160:2]
//                    [--jobs yuy2-jpeg,yuy2-x264,yuy2-none,mjpg-none,mjpg-jpeg] [--seconds 3] [--sequential]
//   bench_cost_table VIZORA VIZORA_RECORD --soak SECONDS [--window-cpus 6,7] [--record-cpus 8,9]
//
// --soak records 1280x720 YUY2 with JPEG and sound in the window and in vizora-record side by
// side, each on its own cores, and prints CPU per second, memory and the file's growth minute
// by minute. Run on an X display of its own: bench/with_xvfb.sh (it passes BENCH_XSERVER_PID).
// Needs xdotool, ffprobe and ximagesink (gstreamer1.0-x). The files go to /dev/shm, so that a
// disk's speed does not enter the figures; the raw 4K rows write ~250 MB/s there.

#include "bench_frames.h"
#include "bench_graphs.h"
#include "bench_process.h"

#include <gst/app/gstappsrc.h>

#include <cmath>

namespace {

struct Job {
    std::string key, title, camera, codec;
};

const std::vector<Job> kJobs = {
    {"yuy2-jpeg", "YUY2 → JPEG", "YUY2", "jpeg"},      {"yuy2-x264", "YUY2 → x264", "YUY2", "x264"},
    {"yuy2-none", "YUY2, no compressor", "YUY2", "none"}, {"mjpg-none", "MJPG passthrough", "MJPG", "none"},
    {"mjpg-jpeg", "MJPG → JPEG", "MJPG", "jpeg"},
};

// The test cameras make at most 256 MiB of pictures a second (an MJPG one makes I420 pictures
// before it compresses them): 3840x2160 runs at 15 frames a second.
int rateFor(const std::string& camera, const std::string& size) {
    const double w = std::atof(size.c_str()), h = std::atof(size.c_str() + size.find('x') + 1);
    return w * h * (camera == "YUY2" ? 2 : 1.5) * 30 > 256.0 * 1024 * 1024 ? 15 : 30;
}

std::string deviceScript(const std::string& camera, const std::string& size, int fps) {
    return "camera Bench Camera\n  format " + camera + " " + size + " " + std::to_string(fps) +
           "\n  pattern smpte\nmicrophone Bench Microphone\n  format 48000 16 2\n  enabled-line Mic\n";
}

struct Setup {
    // The programs; this program's own path is read at the start, since a rebuild under a
    // running table would leave /proc/self/exe naming a deleted file.
    std::string vizora, record, self, base, cache, runtime;
    pid_t xserver = 0;
    int seconds = 3;
    std::map<std::string, int> compressorIndex;  // factory -> place in the window's list
};

struct Sample {
    bool ok = false;
    double cpu = NAN, xcpu = NAN;
    std::map<std::string, double> threads;  // s/s by thread name
    std::string note;
};

std::atomic<int> runNumber{0};

// A run's own folders: a home with a videos folder, configuration, state and data; the
// compressor verdicts are shared (a warm start).
std::vector<std::pair<std::string, std::string>> runEnvironment(const Setup& s, const std::string& dir, const std::string& script) {
    for (const char* sub : {"", "/home", "/home/Videos", "/config", "/state", "/data"}) mkdir((dir + sub).c_str(), 0700);
    return {{"HOME", dir + "/home"},          {"XDG_CONFIG_HOME", dir + "/config"}, {"XDG_STATE_HOME", dir + "/state"},
            {"XDG_DATA_HOME", dir + "/data"}, {"XDG_CACHE_HOME", s.cache},          {"XDG_RUNTIME_DIR", s.runtime},
            {"VIZORA_TEST_DEVICES", script},  {"GST_DEBUG", ""}};
}

// The CPU of `pid` (and of the X server) over the steady span, which starts `settleMs` after now.
Sample measure(const Setup& s, pid_t pid, int settleMs) {
    Sample m;
    bench::sleepMs(settleMs);
    if (!bench::running(pid)) {
        m.note = "ended before the span";
        return m;
    }
    auto a = bench::processThreadCpu(pid);
    const double x0 = s.xserver ? bench::total(bench::processThreadCpu(s.xserver)) : 0;
    const std::int64_t t0 = bench::nowNs();
    bench::sleepMs(s.seconds * 1000);
    auto b = bench::processThreadCpu(pid);
    const double x1 = s.xserver ? bench::total(bench::processThreadCpu(s.xserver)) : 0;
    const double span = (bench::nowNs() - t0) / 1e9;
    if (!bench::running(pid)) {
        m.note = "ended during the span";
        return m;
    }
    for (const auto& [name, v] : b) {
        auto it = a.find(name);
        const double used = v - (it == a.end() ? 0 : it->second);
        if (used > 0) m.threads[name] = used / span;
    }
    m.cpu = bench::total(m.threads);
    if (s.xserver) m.xcpu = (x1 - x0) / span;
    m.ok = true;
    return m;
}

std::string videoCodecOf(const std::string& file) {
    return bench::commandOutput("ffprobe -v error -select_streams v -show_entries stream=codec_name -of csv=p=0 " +
                                bench::shellQuoted(file) + " 2>/dev/null");
}

std::string expectedCodec(const Job& j) {
    if (j.codec == "jpeg") return "mjpeg";
    if (j.codec == "x264") return "h264";
    return j.camera == "MJPG" ? "mjpeg" : "rawvideo";
}

// A finished run: the program ended well and its file holds the job's video.
void check(Sample& m, int rc, const std::string& file, const Job& j) {
    const std::string codec = videoCodecOf(file);
    if (rc != 0) m.note += " exit " + std::to_string(rc);
    if (codec != expectedCodec(j)) m.note += " file's video is '" + codec + "'";
    if (!m.note.empty()) m.ok = false;
}

bool fileGrows(const std::string& file, int boundMs) {
    return bench::waitUntil([&] { return bench::fileSize(file) > 16384; }, boundMs);
}

std::string newRunDir(const Setup& s) {
    const std::string dir = s.base + "/run-" + std::to_string(++runNumber);
    mkdir(dir.c_str(), 0700);
    return dir;
}

// The window: started, its compressor chosen, Start clicked, the span measured, ended by SIGTERM.
Sample runWindow(const Setup& s, const Job& j, const std::string& size) {
    Sample m;
    const std::string dir = newRunDir(s);
    const int fps = rateFor(j.camera, size);
    const std::string script = bench::writeTempFile(dir, "devices.txt", deviceScript(j.camera, size, fps));
    const pid_t pid = bench::startProcess({s.vizora}, runEnvironment(s, dir, script), dir + "/log");
    const std::string file = dir + "/home/Videos/capture.avi";
    bench::WindowDriver window(pid);
    std::string graph;
    if (!window.waitForWindow(20000)) m.note = "no window";
    else if (!bench::waitUntil([&] { return !(graph = bench::publishedGraph(s.runtime, pid)).empty(); }, 10000))
        m.note = "no preview graph";
    else {
        bench::sleepMs(800);  // the preview settles
        const std::string factory = j.codec == "none" ? "" : j.codec == "jpeg" ? "jpegenc" : "x264enc";
        window.chooseCompressor(factory.empty() ? -1 : s.compressorIndex.at(factory));
        bench::sleepMs(300);
        window.clickStart();
        if (!fileGrows(file, 10000)) m.note = "the recording did not start";
        else {
            graph = bench::publishedGraph(s.runtime, pid);
            // The test camera of an MJPG job holds a JPEG encoder of its own.
            const int jpeg = bench::occurrences(graph, "GstJpegEnc") - (j.camera == "MJPG" ? 1 : 0);
            const int x264 = bench::occurrences(graph, "GstX264Enc");
            if ((j.codec == "jpeg") != (jpeg > 0) || (j.codec == "x264") != (x264 > 0))
                m.note = "the recording graph holds " + std::to_string(jpeg) + " JPEG and " + std::to_string(x264) + " x264 compressors";
        }
    }
    if (m.note.empty()) m = measure(s, pid, 1000);
    const int rc = bench::stopProcess(pid, SIGTERM, 30000);
    check(m, rc, file, j);
    bench::commandOutput("rm -rf " + bench::shellQuoted(dir));
    return m;
}

std::vector<std::string> recordArgs(const Setup& s, const Job& j, const std::string& out) {
    std::vector<std::string> args = {s.record, "--video", "0", "--format", "0"};
    if (j.codec != "none") args.insert(args.end(), {"--video-compressor", j.codec == "jpeg" ? "jpegenc" : "x264enc"});
    args.insert(args.end(), {"-o", out});
    return args;
}

Sample runRecord(const Setup& s, const Job& j, const std::string& size) {
    Sample m;
    const std::string dir = newRunDir(s);
    const std::string script = bench::writeTempFile(dir, "devices.txt", deviceScript(j.camera, size, rateFor(j.camera, size)));
    const std::string file = dir + "/out.avi";
    const pid_t pid = bench::startProcess(recordArgs(s, j, file), runEnvironment(s, dir, script), dir + "/log");
    if (!fileGrows(file, 10000)) m.note = "the recording did not start";
    else m = measure(s, pid, 1000);
    const int rc = bench::stopProcess(pid, SIGINT, 30000);
    check(m, rc, file, j);
    bench::commandOutput("rm -rf " + bench::shellQuoted(dir));
    return m;
}

std::string bareDescription(const Job& j, const std::string& size, const std::string& file, bool preview) {
    return bench::bareGraph(j.codec, file, size, j.camera, preview ? "ximagesink" : "", rateFor(j.camera, size));
}

// gst-launch-1.0 takes the description as a shell would split it: word by word, the quotes
// around the file's name (which has no spaces) gone.
std::vector<std::string> bareArgs(const Job& j, const std::string& size, const std::string& file, bool preview) {
    std::vector<std::string> args = {"gst-launch-1.0", "-e", "-q"};
    std::istringstream in(bareDescription(j, size, file, preview));
    for (std::string word; in >> word;) {
        word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
        args.push_back(word);
    }
    return args;
}

Sample runBare(const Setup& s, const Job& j, const std::string& size, bool preview) {
    Sample m;
    const std::string dir = newRunDir(s);
    const std::string file = dir + "/out.avi";
    const pid_t pid = bench::startProcess(bareArgs(j, size, file, preview), {{"GST_DEBUG", ""}}, dir + "/log");
    if (!fileGrows(file, 10000)) m.note = "the graph did not start";
    else m = measure(s, pid, 1000);
    const int rc = bench::stopProcess(pid, SIGINT, 30000);
    check(m, rc, file, j);
    bench::commandOutput("rm -rf " + bench::shellQuoted(dir));
    return m;
}

// The floor's graph: the frames from memory through what the file needs.
std::string floorGraph(const Job& j, const std::string& out) {
    std::string g = "appsrc name=in format=time block=true max-bytes=0 ! ";
    if (j.codec != "none") g += std::string(j.camera == "MJPG" ? "jpegdec ! " : "") + "videoconvert ! video/x-raw,format=I420 ! " +
                                bench::encoderElement(j.codec) + " ! ";
    return g + "mux.video_0 avimux name=mux bigfile=true ! filesink location=" + out;
}

// In a child process of its own, so that nothing else is counted: CPU seconds per second of
// video for the floor of the job, from `count` frames made before the clock starts.
int floorChild(const Job& j, const std::string& size, int fps, int count, const std::string& out) {
    gst_init(nullptr, nullptr);
    media::CapsPtr caps;
    const auto frames = bench::makeFrames(j.camera, size, count, caps, fps);
    if (frames.empty()) return 2;
    GError* raw = nullptr;
    media::ElementPtr p = media::ElementPtr::sink(gst_parse_launch(floorGraph(j, out).c_str(), &raw));
    media::GErrorPtr error(raw);
    if (!p || error) return 2;
    media::ElementPtr in = media::ElementPtr::adopt(gst_bin_get_by_name(GST_BIN(p.get()), "in"));
    g_object_set(in.get(), "caps", caps.get(), nullptr);
    media::BusPtr bus = media::BusPtr::adopt(gst_element_get_bus(p.get()));
    const double cpu0 = bench::cpuSelf();
    gst_element_set_state(p.get(), GST_STATE_PLAYING);
    for (size_t i = 0; i < frames.size(); ++i) {
        GstBuffer* b = gst_buffer_copy(frames[i].get());  // metadata only: the memory is shared
        GST_BUFFER_PTS(b) = i * GST_SECOND / fps;
        GST_BUFFER_DURATION(b) = GST_SECOND / fps;
        gst_app_src_push_buffer(GST_APP_SRC(in.get()), b);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(in.get()));
    media::MessagePtr msg = media::MessagePtr::adopt(
        gst_bus_timed_pop_filtered(bus.get(), 120 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_element_set_state(p.get(), GST_STATE_NULL);
    const double cpu = bench::cpuSelf() - cpu0;
    std::remove(out.c_str());
    if (!msg || GST_MESSAGE_TYPE(msg.get()) != GST_MESSAGE_EOS) return 2;
    bench::report("FLOOR_CPU_PER_S", cpu / double(frames.size()) * fps);
    return 0;
}

double runFloor(const Setup& s, const Job& j, const std::string& size) {
    const int fps = rateFor(j.camera, size);
    bench::ChildResult c = bench::runChild({s.self, "--floor", j.key, size, std::to_string(fps), std::to_string(3 * fps),
                                            s.base + "/floor.avi"});
    return c.exitCode == 0 ? c.num("FLOOR_CPU_PER_S", NAN) : NAN;
}

struct Cell {
    std::vector<Sample> window, bareP, record, bare;
    std::vector<double> floor;
};

std::vector<double> cpus(const std::vector<Sample>& v, double Sample::*field = &Sample::cpu) {
    std::vector<double> out;
    for (const auto& m : v)
        if (m.ok) out.push_back(m.*field);
    return out;
}

std::vector<double> ratios(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    std::vector<double> out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i].ok && b[i].ok) out.push_back(a[i].cpu / b[i].cpu);
    return out;
}

// The median s/s of each thread name over the runs, the largest first, those above 0.001.
std::string threadSplit(const std::vector<Sample>& v) {
    std::map<std::string, std::vector<double>> by;
    int ok = 0;
    for (const auto& m : v)
        if (m.ok) {
            ++ok;
            for (const auto& [name, x] : m.threads) by[name].push_back(x);
        }
    std::vector<std::pair<double, std::string>> order;
    for (auto& [name, xs] : by) {
        while (int(xs.size()) < ok) xs.push_back(0);
        order.emplace_back(bench::median(xs), name);
    }
    std::sort(order.rbegin(), order.rend());
    std::string out;
    char buf[96];
    for (const auto& [x, name] : order) {
        if (x < 0.001) continue;
        std::snprintf(buf, sizeof buf, "%s`%s` %.3f", out.empty() ? "" : ", ", name.c_str(), x);
        out += buf;
    }
    return out.empty() ? "-" : out;
}

void note(const char* what, const Sample& m) {
    std::fprintf(stderr, "    %-8s %s %.3f s/s%s%s\n", what, m.ok ? "ok" : "FAILED", m.cpu, m.note.empty() ? "" : ":", m.note.c_str());
}

int table(Setup& s, const std::vector<std::pair<std::string, int>>& sizes, const std::vector<Job>& jobs, bool sequential) {
    std::map<std::pair<std::string, std::string>, Cell> cells;
    const std::int64_t begin = bench::nowNs();
    for (const auto& [size, rounds] : sizes) {
        const std::int64_t sizeBegin = bench::nowNs();
        for (int r = 0; r < rounds; ++r)
            for (const auto& j : jobs) {
                Cell& c = cells[{size, j.key}];
                std::fprintf(stderr, "%s %s, round %d of %d\n", size.c_str(), j.title.c_str(), r + 1, rounds);
                const bool reversed = r % 2;
                auto windowPair = [&] {
                    Sample w, b;
                    if (!reversed) w = runWindow(s, j, size), b = runBare(s, j, size, true);
                    else b = runBare(s, j, size, true), w = runWindow(s, j, size);
                    c.window.push_back(w), c.bareP.push_back(b);
                    note("window", w), note("bare P", b);
                };
                auto headlessPair = [&] {
                    Sample v, b;
                    if (!reversed) v = runRecord(s, j, size), b = runBare(s, j, size, false);
                    else b = runBare(s, j, size, false), v = runRecord(s, j, size);
                    c.record.push_back(v), c.bare.push_back(b);
                    note("record", v), note("bare", b);
                };
                if (sequential) {
                    if (!reversed) windowPair(), headlessPair();
                    else headlessPair(), windowPair();
                } else {
                    std::thread other(headlessPair);
                    windowPair();
                    other.join();
                }
                c.floor.push_back(runFloor(s, j, size));
                std::fprintf(stderr, "    floor    %.3f s/s\n", c.floor.back());
            }
        std::fprintf(stderr, "%s took %.0f s\n", size.c_str(), (bench::nowNs() - sizeBegin) / 1e9);
    }

    std::printf("\n<!-- bench_cost_table: %.0f s in all, %d s spans, %s -->\n", (bench::nowNs() - begin) / 1e9, s.seconds,
                sequential ? "every run alone" : "the window's pair and the headless pair side by side");
    for (const auto& [size, rounds] : sizes) {
        std::printf("\n#### %s, %d round%s (CPU s/s, medians [ranges]; ratios round by round)\n\n", size.c_str(), rounds,
                    rounds == 1 ? "" : "s");
        std::printf("| job | fps | window | bare with preview | ratio | X server: window / bare | `vizora-record` | bare without preview | ratio | floor |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (const auto& j : jobs) {
            const Cell& c = cells[{size, j.key}];
            std::vector<double> floors;
            for (double f : c.floor)
                if (!std::isnan(f)) floors.push_back(f);
            std::printf("| %s | %d | %s | %s | **%s** | %s / %s | %s | %s | **%s** | %s |\n", j.title.c_str(), rateFor(j.camera, size),
                        bench::medianAndRange(cpus(c.window)).c_str(), bench::medianAndRange(cpus(c.bareP)).c_str(),
                        bench::medianAndRange(ratios(c.window, c.bareP), "%.2f").c_str(),
                        bench::medianAndRange(cpus(c.window, &Sample::xcpu)).c_str(),
                        bench::medianAndRange(cpus(c.bareP, &Sample::xcpu)).c_str(), bench::medianAndRange(cpus(c.record)).c_str(),
                        bench::medianAndRange(cpus(c.bare)).c_str(), bench::medianAndRange(ratios(c.record, c.bare), "%.2f").c_str(),
                        bench::medianAndRange(floors).c_str());
        }
        std::printf("\nPer thread (median s/s):\n\n");
        for (const auto& j : jobs) {
            const Cell& c = cells[{size, j.key}];
            std::printf("- %s: window %s; bare with preview %s; `vizora-record` %s; bare without preview %s\n", j.title.c_str(),
                        threadSplit(c.window).c_str(), threadSplit(c.bareP).c_str(), threadSplit(c.record).c_str(),
                        threadSplit(c.bare).c_str());
        }
        int failed = 0;
        for (const auto& j : jobs) {
            const Cell& c = cells[{size, j.key}];
            for (const auto* v : {&c.window, &c.bareP, &c.record, &c.bare})
                for (const auto& m : *v) failed += !m.ok;
        }
        if (failed) std::printf("\n%d run%s failed (left out; see the progress lines).\n", failed, failed == 1 ? "" : "s");
    }
    std::printf("\nCommands (OUT is the run's file in /dev/shm; the other sizes change the sizes and, at 3840x2160, the rates):\n\n```sh\n");
    for (const auto& j : jobs) {
        std::printf("# %s\n", j.title.c_str());
        std::printf("gst-launch-1.0 -e %s\n", bareDescription(j, "1280x720", "OUT", true).c_str());
        std::printf("gst-launch-1.0 -e %s\n", bareDescription(j, "1280x720", "OUT", false).c_str());
        std::string rec;
        for (const auto& a : recordArgs(s, j, "OUT")) rec += (rec.empty() ? "vizora-record" : " " + a);
        std::printf("%s\n", rec.c_str());
        std::printf("# floor: %s\n", floorGraph(j, "OUT").c_str());
    }
    std::printf("```\n");
    return 0;
}

// The window and vizora-record recording side by side for `seconds`, sampled every second.
int soak(Setup& s, int seconds, const std::string& windowCpus, const std::string& recordCpus) {
    const Job& j = kJobs[0];
    const std::string size = "1280x720";
    // The window on its cores: xdotool and the waits run here, the window where it is put.
    const std::string wdir = newRunDir(s), rdir = newRunDir(s);
    const std::string script = bench::writeTempFile(s.base, "soak-devices.txt", deviceScript(j.camera, size, 30));
    const pid_t wpid = bench::startProcess({"taskset", "-c", windowCpus, s.vizora}, runEnvironment(s, wdir, script), wdir + "/log");
    const std::string wfile = wdir + "/home/Videos/capture.avi", rfile = rdir + "/out.avi";
    bench::WindowDriver window(wpid);
    if (!window.waitForWindow(20000) ||
        !bench::waitUntil([&] { return !bench::publishedGraph(s.runtime, wpid).empty(); }, 10000)) {
        std::fprintf(stderr, "the window did not come up\n");
        bench::stopProcess(wpid, SIGTERM, 10000);
        return 1;
    }
    bench::sleepMs(800);
    window.chooseCompressor(s.compressorIndex.at("jpegenc"));
    bench::sleepMs(300);
    window.clickStart();
    const pid_t rpid = bench::startProcess([&] {
        auto a = recordArgs(s, j, rfile);
        a.insert(a.begin(), {"taskset", "-c", recordCpus});
        return a;
    }(), runEnvironment(s, rdir, script), rdir + "/log");
    if (!fileGrows(wfile, 10000) || !fileGrows(rfile, 10000)) {
        std::fprintf(stderr, "a recording did not start\n");
        bench::stopProcess(wpid, SIGTERM, 10000), bench::stopProcess(rpid, SIGINT, 10000);
        return 1;
    }
    struct Minute {
        std::vector<double> cpu;
        double rss = 0, size = 0;
    };
    std::map<std::string, std::vector<Minute>> minutes;
    const std::vector<std::pair<std::string, pid_t>> who = {{"window", wpid}, {"vizora-record", rpid}};
    const std::map<std::string, std::string> files = {{"window", wfile}, {"vizora-record", rfile}};
    std::map<std::string, double> last;
    std::map<std::string, long long> lastSize;
    for (const auto& [name, pid] : who) last[name] = bench::total(bench::processThreadCpu(pid)), lastSize[name] = bench::fileSize(files.at(name));
    std::int64_t t = bench::nowNs();
    for (int sec = 1; sec <= seconds; ++sec) {
        bench::sleepMs(int(std::max<std::int64_t>(0, (t + 1000000000 - bench::nowNs()) / 1000000)));
        const std::int64_t now = bench::nowNs();
        for (const auto& [name, pid] : who) {
            if (!bench::running(pid)) {
                std::fprintf(stderr, "%s ended at second %d\n", name.c_str(), sec);
                return 1;
            }
            const double cpu = bench::total(bench::processThreadCpu(pid));
            auto& ms = minutes[name];
            if (int(ms.size()) < (sec + 59) / 60) ms.emplace_back();
            ms.back().cpu.push_back((cpu - last[name]) / ((now - t) / 1e9));
            last[name] = cpu;
            if (sec % 60 == 0 || sec == seconds) {
                const long long size = bench::fileSize(files.at(name));
                ms.back().rss = bench::rssMiB(pid);
                ms.back().size = (size - lastSize[name]) / 1e6;
                lastSize[name] = size;
                std::fprintf(stderr, "minute %d %s: CPU %.3f s/s, RSS %.1f MiB, file +%.1f MB\n", int(ms.size()), name.c_str(),
                             bench::median(ms.back().cpu), ms.back().rss, ms.back().size);
            }
        }
        t = now;
    }
    const int wrc = bench::stopProcess(wpid, SIGTERM, 30000), rrc = bench::stopProcess(rpid, SIGINT, 30000);
    std::printf("\n%d s of 1280x720 YUY2 → JPEG with sound; the window on cores %s, `vizora-record` on %s, side by side\n\n", seconds,
                windowCpus.c_str(), recordCpus.c_str());
    std::printf("| minute | window CPU s/s (median [range] of its seconds) | RSS MiB | file MB in the minute | `vizora-record` CPU s/s | RSS MiB | file MB |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
    const auto& w = minutes["window"];
    const auto& r = minutes["vizora-record"];
    for (size_t i = 0; i < w.size() && i < r.size(); ++i)
        std::printf("| %zu | %s | %.1f | %.1f | %s | %.1f | %.1f |\n", i + 1, bench::medianAndRange(w[i].cpu).c_str(), w[i].rss, w[i].size,
                    bench::medianAndRange(r[i].cpu).c_str(), r[i].rss, r[i].size);
    for (const auto& [name, pid] : who) {
        (void)pid;
        const std::string f = files.at(name);
        const std::string frames = bench::commandOutput("ffprobe -v error -count_frames -select_streams v -show_entries "
                                                        "stream=nb_read_frames -of csv=p=0 " + bench::shellQuoted(f) + " 2>/dev/null");
        std::printf("\n%s: exit %d, %s frames in the file (%.0f MB)", name.c_str(), name == "window" ? wrc : rrc, frames.c_str(),
                    bench::fileSize(f) / 1e6);
    }
    std::printf("\n");
    bench::commandOutput("rm -rf " + bench::shellQuoted(wdir) + " " + bench::shellQuoted(rdir));
    return 0;
}

// The video compressors' places in the window's list, as vizora-record lists them; this also
// leaves the compressor verdicts in the shared cache.
std::map<std::string, int> compressorIndex(const Setup& s) {
    const std::string dir = newRunDir(s);
    const std::string script = bench::writeTempFile(dir, "devices.txt", deviceScript("YUY2", "1280x720", 30));
    std::string cmd;
    for (const auto& [k, v] : runEnvironment(s, dir, script)) cmd += k + "=" + bench::shellQuoted(v) + " ";
    const std::string out = bench::commandOutput(cmd + bench::shellQuoted(s.record) + " --list-compressors 2>/dev/null");
    std::map<std::string, int> index;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Audio", 0) == 0) break;
        const size_t open = line.rfind('['), close = line.rfind(']');
        if (open == std::string::npos || close == std::string::npos) continue;
        index[line.substr(open + 1, close - open - 1)] = std::atoi(line.c_str());
    }
    return index;
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // --floor JOB SIZE FPS COUNT OUT
    if (argc == 7 && std::strcmp(argv[1], "--floor") == 0) {
        for (const auto& j : kJobs)
            if (j.key == argv[2]) return floorChild(j, argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
        return 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s VIZORA VIZORA_RECORD [--sizes WxH:ROUNDS,...] [--jobs ...] [--seconds N] [--sequential]\n"
                             "       %s VIZORA VIZORA_RECORD --soak SECONDS [--window-cpus 6,7] [--record-cpus 8,9]\n",
                     argv[0], argv[0]);
        return 2;
    }
    Setup s;
    s.vizora = argv[1], s.record = argv[2], s.self = bench::selfExe();
    std::vector<std::pair<std::string, int>> sizes = {{"1280x720", 5}, {"640x480", 5}, {"1920x1080", 3}, {"3840x2160", 2}};
    std::vector<Job> jobs = kJobs;
    bool sequential = false;
    int soakSeconds = 0;
    std::string windowCpus = "6,7", recordCpus = "8,9";
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--sequential") sequential = true;
        else if (more && a == "--seconds") s.seconds = std::max(1, std::atoi(argv[++i]));
        else if (more && a == "--soak") soakSeconds = std::max(60, std::atoi(argv[++i]));
        else if (more && a == "--window-cpus") windowCpus = argv[++i];
        else if (more && a == "--record-cpus") recordCpus = argv[++i];
        else if (more && a == "--sizes") {
            sizes.clear();
            for (const auto& item : split(argv[++i])) {
                const size_t colon = item.find(':');
                sizes.emplace_back(item.substr(0, colon), colon == std::string::npos ? 5 : std::max(1, std::atoi(item.c_str() + colon + 1)));
            }
        } else if (more && a == "--jobs") {
            jobs.clear();
            for (const auto& key : split(argv[++i]))
                for (const auto& j : kJobs)
                    if (j.key == key) jobs.push_back(j);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (bench::commandOutput("command -v xdotool").empty() || bench::commandOutput("gst-inspect-1.0 ximagesink >/dev/null 2>&1 && echo y").empty()) {
        std::fprintf(stderr, "bench_cost_table needs xdotool and ximagesink (gstreamer1.0-x)\n");
        return 2;
    }
    if (const char* x = std::getenv("BENCH_XSERVER_PID")) s.xserver = pid_t(std::atoi(x));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!std::getenv("DISPLAY") || !runtime) {
        std::fprintf(stderr, "run it on an X display of its own: bench/with_xvfb.sh %s ...\n", argv[0]);
        return 2;
    }
    s.runtime = runtime;
    s.base = "/dev/shm/vizora-cost-" + std::to_string(getpid());
    mkdir(s.base.c_str(), 0700);
    s.cache = s.base + "/cache";
    s.compressorIndex = compressorIndex(s);
    if (!s.compressorIndex.count("jpegenc") || !s.compressorIndex.count("x264enc")) {
        std::fprintf(stderr, "vizora-record lists no jpegenc or x264enc\n");
        return 1;
    }
    const int rc = soakSeconds ? soak(s, soakSeconds, windowCpus, recordCpus) : table(s, sizes, jobs, sequential);
    bench::commandOutput("rm -rf " + bench::shellQuoted(s.base));
    return rc;
}
