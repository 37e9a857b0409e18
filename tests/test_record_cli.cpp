// vizora-record, the recorder without the window, run as a user or a script runs it: the
// files it writes read back with ffprobe, its answers to signals and faults, its messages for
// wrong arguments, and its lists against the window's.
#include "small_disk.h"
#include "avi_probe.h"
#include "test_support.h"
#include "window_fixture.h"

#include "gst/ptr.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ProbedFile;
using testsupport::items;
using testsupport::expectFramesOfAbout;

namespace {

struct Result {
    bool finished = false;
    int code = -1;
    QString out, err;
    // The lines vizora-record itself wrote on standard error (libraries may add their own).
    QStringList ownErrorLines() const {
        QStringList own;
        for (const QString& l : err.split('\n'))
            if (l.startsWith("vizora-record:")) own << l;
        return own;
    }
};

QProcessEnvironment environment(const QString& devices) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VIZORA_TEST_DEVICES", devices);
    env.insert("GST_DEBUG", "1");
    return env;
}

Result runRecord(const QStringList& args, const QString& devices = "demo", int timeoutMs = 60000,
                 const QProcessEnvironment& extra = {}) {
    QProcess p;
    QProcessEnvironment env = environment(devices);
    for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
    p.setProcessEnvironment(env);
    p.start(VIZORA_RECORD, args);
    Result r;
    r.finished = p.waitForStarted() && p.waitForFinished(timeoutMs);
    if (!r.finished) p.kill(), p.waitForFinished();
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A running recording: started, and seen writing frames.
class LiveRecording {
public:
    LiveRecording(const QStringList& args, const QString& devices = "demo") {
        p_.setProcessEnvironment(environment(devices));
        p_.start(VIZORA_RECORD, args);
    }
    ~LiveRecording() {
        if (p_.state() != QProcess::NotRunning) p_.kill(), p_.waitForFinished();
    }
    // Waits for a status line that counts frames (plain lines come every 5 s in a pipe, so
    // the wait is for the frames to be there: the file grows).
    bool waitForFrames(const QString& file, int timeoutMs = 15000) {
        return testsupport::waitUntil(
            [&] {
                struct stat st {};
                return p_.state() == QProcess::Running && stat(file.toUtf8().constData(), &st) == 0 && st.st_size > 500000;
            },
            timeoutMs);
    }
    // Only while it runs: a process id of 0 would signal the test's own process group.
    void signal(int s) {
        if (const pid_t pid = pid_t(p_.processId()); pid > 0) ::kill(pid, s);
    }
    bool running() const { return p_.state() == QProcess::Running; }
    Result wait(int timeoutMs) {
        Result r;
        r.finished = p_.waitForFinished(timeoutMs);
        r.code = r.finished && p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
        r.out = QString::fromUtf8(p_.readAllStandardOutput());
        r.err = QString::fromUtf8(p_.readAllStandardError());
        return r;
    }

private:
    QProcess p_;
};

// The numbered entries of one section of a --list-* answer, without their numbers.
QStringList section(const QString& listing, const QString& title) {
    QStringList entries;
    bool inside = false;
    static const QRegularExpression entry("^ *\\d+  (.*)$");
    for (const QString& line : listing.split('\n')) {
        if (!line.startsWith(' ')) {
            inside = line.startsWith(title);
            continue;
        }
        auto m = entry.match(line);
        if (inside && m.hasMatch()) entries << m.captured(1);
    }
    return entries;
}


class RecordCliTest : public ::testing::Test {
protected:
    QString file(const char* name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(RecordCliTest, threeSecondsWithSoundThroughCompressorsWithSettings_readBackWithFfprobe) {
    const QString out = file("three.avi");
    Result r = runRecord({"--duration", "3", "--video-compressor", "jpegenc", "--audio-compressor", "L.A.M.E. mp3 encoder",
                          "--set", "quality=40", "--set", "target=bitrate", "--set", "bitrate=64", "--set", "audio.cbr=true", "-o", out});
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.ownErrorLines().isEmpty()) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Finished " + out)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression("frames [1-9]\\d*  dropped \\d+  duplicated \\d+  file [\\d.]+ [kMG]?B  free "))) << r.out.toStdString();

    ProbedFile f = testsupport::probeAvi(out.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    const auto* v = f.stream("video");
    const auto* a = f.stream("audio");
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->codec, "mjpeg");
    EXPECT_EQ(v->width, 640);
    EXPECT_EQ(v->height, 480);
    expectFramesOfAbout(v->frames, 3.0);
    EXPECT_EQ(a->codec, "mp3");
    EXPECT_GT(a->frames, 0);
    // The settings reached the compressors: a constant 64 kbit/s sound track (for which the
    // encoder halves the sample rate), where the encoder's own default is variable.
    EXPECT_EQ(a->bitRate, 64000);
    EXPECT_EQ(a->sampleRate, 24000);
}

TEST_F(RecordCliTest, chosenDevicesFormatsAndLine_areTheOnesRecorded) {
    const QString out = file("formats.avi");
    Result r = runRecord({"--video", "Vizora Test Camera", "--format", "5", "--audio", "0", "--audio-format", "2", "--line", "0",
                          "--duration", "1", "-o", out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ProbedFile f = testsupport::probeAvi(out.toStdString());
    ASSERT_TRUE(f.ok && f.stream("video") && f.stream("audio")) << f.error;
    EXPECT_EQ(f.stream("video")->width, 320);  // format 5: YUY2 320x240
    EXPECT_EQ(f.stream("audio")->sampleRate, 22050);  // format 2: 22050 Hz mono
    EXPECT_EQ(f.stream("audio")->channels, 1);
}

TEST_F(RecordCliTest, sigintSigtermSighup_finishTheFileAndExitZero) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const QString out = file(("sig" + std::to_string(sig) + ".avi").c_str());
        LiveRecording rec({"-o", out});
        ASSERT_TRUE(rec.waitForFrames(out));
        rec.signal(sig);
        Result r = rec.wait(15000);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.ownErrorLines().isEmpty()) << r.err.toStdString();
        ProbedFile f = testsupport::probeAvi(out.toStdString());
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_TRUE(f.hasIndex);
        ASSERT_TRUE(f.stream("video") && f.stream("audio"));
        EXPECT_GT(f.stream("video")->frames, 5);
    }
}

TEST_F(RecordCliTest, deviceFailingWhileRecording_exitsOneWithOneErrorLine_fileKeepsWhatWasWritten) {
    const QString script = QString::fromStdString(testsupport::writeScript("camera Dies while streaming\n  fail-after 2\nmicrophone Mic\n"));
    const QString out = file("fault.avi");
    Result r = runRecord({"-o", out}, script, 30000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(r.ownErrorLines().size(), 1) << r.err.toStdString();
    EXPECT_TRUE(r.ownErrorLines()[0].startsWith("vizora-record: error: ")) << r.err.toStdString();
    ProbedFile f = testsupport::probeAvi(out.toStdString());
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_TRUE(f.stream("video"));
    expectFramesOfAbout(f.stream("video")->frames, 2.0);
}

// A camera that delivers nothing: never "Finished" with no frame, whether the recording ends
// by --duration before the quiet bound or by that bound; a camera that goes quiet later is
// named, and the file keeps the picture before.
TEST_F(RecordCliTest, quietCamera_exitsOneWithOneLine_neverFinishedWithoutAFrame) {
    struct Case {
        const char* name;
        const char* quietAfter;
        const char* duration;
        const char* says;
        double seconds;  // of picture in the file; 0: none
    };
    for (const Case& c : {Case{"nothing within the duration", "0", "2", "no frame was recorded", 0},
                          Case{"nothing from the start", "0", "20", "Quiet Cam", 0},
                          Case{"quiet after two seconds", "2", "20", "Quiet Cam", 2.0}}) {
        SCOPED_TRACE(c.name);
        const QString script = QString::fromStdString(
            testsupport::writeScript(std::string("camera Quiet Cam\n  quiet-after ") + c.quietAfter + "\nmicrophone Mic\n"));
        const QString out = file("quiet.avi");
        QElapsedTimer t;
        t.start();
        Result r = runRecord({"--duration", c.duration, "-o", out}, script, 30000);
        ASSERT_TRUE(r.finished);
        EXPECT_LT(t.elapsed(), 12000);
        EXPECT_EQ(r.code, 1);
        EXPECT_FALSE(r.out.contains("Finished")) << r.out.toStdString();
        ASSERT_EQ(r.ownErrorLines().size(), 1) << r.err.toStdString();
        EXPECT_TRUE(r.ownErrorLines()[0].contains(c.says)) << r.err.toStdString();
        if (c.seconds > 0) {
            ProbedFile f = testsupport::probeAvi(out.toStdString());
            ASSERT_TRUE(f.ok) << f.error;
            EXPECT_TRUE(f.hasIndex);
            ASSERT_TRUE(f.stream("video"));
            expectFramesOfAbout(f.stream("video")->frames, c.seconds);
        }
    }
}

using testsupport::SmallDisk;

// A start on a disk that has no room for a few seconds of the recording is refused before
// anything is made or removed there.
TEST_F(RecordCliTest, diskWithoutRoomForAFewSeconds_startIsRefusedWithTheReason) {
    SmallDisk disk(file("small"), "size=3m");
    if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const QString out = disk.file("full.avi");
    testsupport::writeFile(out.toStdString(), "an earlier take");
    QElapsedTimer t;
    t.start();
    Result r = runRecord({"-o", out}, "demo", 30000);
    const qint64 ms = t.elapsed();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(r.ownErrorLines().size(), 1) << r.err.toStdString();
    EXPECT_TRUE(r.ownErrorLines()[0].contains("the disk is nearly full")) << r.err.toStdString();
    EXPECT_LT(ms, 4000);
    EXPECT_TRUE(testsupport::readFile(out.toStdString()) == "an earlier take") << "the earlier file was changed";
}

// A disk that fills up during the recording: the recording ends while there is still room for
// what is on its way to the file and for the index, so the file is complete.
TEST_F(RecordCliTest, diskFillingUp_endsBeforeItIsFull_fileCompleteWithItsIndex) {
    SmallDisk disk(file("small"), "size=48m");
    if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const QString script = QString::fromStdString(
        testsupport::writeScript("camera Small\n  format YUY2 320x240 30\nmicrophone Mic\n"));
    const QString out = disk.file("full.avi");
    Result r = runRecord({"-o", out}, script, 60000);
    ProbedFile f = testsupport::probeAvi(out.toStdString());
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(r.ownErrorLines().size(), 1) << r.err.toStdString();
    EXPECT_TRUE(r.ownErrorLines()[0].contains("the disk is nearly full")) << r.err.toStdString();
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.hasIndex);
    ASSERT_TRUE(f.stream("video") && f.stream("audio"));
    // 320x240 YUY2 is 4.6 MB a second: several seconds fit before the guard's reserve.
    EXPECT_GT(f.stream("video")->frames, 3 * 30);
    EXPECT_GT(f.stream("video")->duration, 3.0);
}

// Two recorders on one file: the second refuses before it removes anything, and the first
// one's file holds the first one's whole recording.
TEST_F(RecordCliTest, secondRecorderOnTheSameFile_refusesAndLeavesTheFirstOnesFile) {
    const QString out = file("same.avi");
    LiveRecording first({"--no-sound", "--duration", "5", "-o", out});
    ASSERT_TRUE(first.waitForFrames(out));
    Result second = runRecord({"--no-sound", "--duration", "2", "-o", out});
    EXPECT_EQ(second.code, 1);
    ASSERT_EQ(second.ownErrorLines().size(), 1) << second.err.toStdString();
    EXPECT_TRUE(second.ownErrorLines()[0].contains(out + " is being recorded")) << second.err.toStdString();
    Result r = first.wait(30000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    ProbedFile f = testsupport::probeAvi(out.toStdString());
    ASSERT_TRUE(f.ok && f.stream("video")) << f.error;
    EXPECT_TRUE(f.hasIndex);
    EXPECT_NEAR(double(f.stream("video")->frames), 5 * f.stream("video")->frameRate, 1.0);
}

// The same for a recorder of another user, in a folder both may write to (so that the other
// user could delete the file): the lock is on the file itself, which every user who can read
// the file can take.
TEST_F(RecordCliTest, anotherUsersRecorderOnTheSameFile_refusesToo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a recorder as another user";
    const QString shared = file("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(chmod(shared.toUtf8().constData(), 0777), 0);
    const QString home = file("other-home");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(chown(home.toUtf8().constData(), 65534, 65534), 0);
    ASSERT_EQ(chmod(dir.path().toUtf8().constData(), 0755), 0);
    const QString out = shared + "/same.avi";
    LiveRecording first({"--no-sound", "--duration", "4", "-o", out});
    ASSERT_TRUE(first.waitForFrames(out));

    QProcess other;
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("VIZORA_TEST_DEVICES", "demo");
    other.setProcessEnvironment(env);
    other.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", VIZORA_RECORD, "--no-sound", "--duration",
                            "1", "-o", out});
    ASSERT_TRUE(other.waitForFinished(30000));
    const QString err = QString::fromUtf8(other.readAllStandardError());
    EXPECT_EQ(other.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(out + " is being recorded")) << err.toStdString();

    Result r = first.wait(30000);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    ProbedFile f = testsupport::probeAvi(out.toStdString());
    ASSERT_TRUE(f.ok && f.stream("video")) << f.error;
    EXPECT_NEAR(double(f.stream("video")->frames), 4 * f.stream("video")->frameRate, 1.0);
}

// A file removed, or replaced by another, while it is recorded: the recording is not in any
// file, and vizora-record says so instead of reporting a finished file.
TEST_F(RecordCliTest, fileRemovedOrReplacedDuringTheRun_isReportedAtTheEnd) {
    for (const char* fate : {"removed", "replaced"}) {
        SCOPED_TRACE(fate);
        const QString out = file((std::string(fate) + ".avi").c_str());
        LiveRecording rec({"--no-sound", "-o", out});
        ASSERT_TRUE(rec.waitForFrames(out));
        ASSERT_EQ(unlink(out.toUtf8().constData()), 0);
        if (std::string(fate) == "replaced") testsupport::writeFile(out.toStdString(), "someone else's");
        testsupport::pump(500);
        rec.signal(SIGINT);
        Result r = rec.wait(15000);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.code, 1);
        ASSERT_EQ(r.ownErrorLines().size(), 1) << r.err.toStdString();
        EXPECT_TRUE(r.ownErrorLines()[0].contains(out + " was " + fate)) << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("Finished")) << r.out.toStdString();
    }
}

// A named pipe that no program reads: an error at once (opening it would wait for a reader for
// good, deaf to signals), and the pipe stays.
TEST_F(RecordCliTest, pipeNobodyReads_isAnErrorAtOnce_andStays) {
    const QString fifo = file("nobody.avi");
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    QElapsedTimer t;
    t.start();
    Result r = runRecord({"--no-sound", "--duration", "1", "-o", fifo}, "demo", 15000);
    ASSERT_TRUE(r.finished) << "vizora-record waited for a reader";
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(r.ownErrorLines().size(), 1) << r.err.toStdString();
    EXPECT_TRUE(r.ownErrorLines()[0].contains("named pipe that no program reads")) << r.err.toStdString();
    struct stat st {};
    ASSERT_EQ(lstat(fifo.toUtf8().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// --duration is measured on the picture: the file holds that many seconds of picture, to the
// frame, and sound of the same length, however long the start took.
TEST_F(RecordCliTest, duration_recordsThatMuchPictureToTheFrame) {
    for (const char* seconds : {"2", "5"}) {
        SCOPED_TRACE(seconds);
        const QString out = file((std::string("length") + seconds + ".avi").c_str());
        Result r = runRecord({"--duration", seconds, "-o", out});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        ProbedFile f = testsupport::probeAvi(out.toStdString());
        ASSERT_TRUE(f.ok && f.stream("video") && f.stream("audio")) << f.error;
        const double want = std::atof(seconds);
        const double frameRate = f.stream("video")->frameRate;
        EXPECT_NEAR(double(f.stream("video")->frames), want * frameRate, 1.0);
        EXPECT_NEAR(f.stream("audio")->duration, want, 1.0 / frameRate);
    }
}

// The longest durations accepted are kept as they are: one of 49.7 days (2^32 ms) once wrapped
// to 2.4 s, one of 24.9 days (2^31 ms) to a timer that never fired. Such a recording runs on
// until it is interrupted, and then finishes its file as usual.
TEST_F(RecordCliTest, longestDurations_doNotWrapAround) {
    for (const char* seconds : {"4294970", "2147484", "31622400"}) {
        SCOPED_TRACE(seconds);
        const QString out = file((std::string("long") + seconds + ".avi").c_str());
        LiveRecording rec({"--no-sound", "--duration", seconds, "-o", out});
        ASSERT_TRUE(rec.waitForFrames(out));
        testsupport::pump(3500);
        ASSERT_TRUE(rec.running()) << "the recording ended by itself";
        rec.signal(SIGINT);
        Result r = rec.wait(15000);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // Still recording when interrupted: more than 3 s of picture.
        ProbedFile f = testsupport::probeAvi(out.toStdString());
        ASSERT_TRUE(f.ok && f.stream("video")) << f.error;
        EXPECT_GT(f.stream("video")->frames, 3 * 30);
    }
}

TEST_F(RecordCliTest, tvCardWithTunerOptions_records) {
    const QString out = file("tv.avi");
    Result r = runRecord({"--video", "Vizora Test TV Card", "--tv-input", "antenna", "--tv-country", "420", "--tv-channel", "21",
                          "--no-sound", "--duration", "1", "-o", out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ProbedFile f = testsupport::probeAvi(out.toStdString());
    ASSERT_TRUE(f.ok && f.stream("video")) << f.error;
    EXPECT_EQ(f.stream("video")->width, 720);
    EXPECT_FALSE(f.stream("audio"));
}

TEST_F(RecordCliTest, writerStuckWhileFinishing_endsWithAnErrorNotAHang) {
    // A pipe whose reader never reads: the writer blocks once the pipe is full.
    const QString fifo = file("stuck.avi");
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    QProcess reader;
    reader.start("sh", {"-c", "exec 3<\"$0\"; sleep 60", fifo});
    ASSERT_TRUE(reader.waitForStarted());
    LiveRecording rec({"--no-sound", "-o", fifo});
    testsupport::pump(2000);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    rec.signal(SIGINT);
    Result r = rec.wait(20000);
    const qint64 waited = sinceSignal.elapsed();
    reader.kill();
    reader.waitForFinished();
    ASSERT_TRUE(r.finished) << "vizora-record hung";
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(r.ownErrorLines().size(), 1) << r.err.toStdString();
    EXPECT_TRUE(r.ownErrorLines()[0].contains("made no progress for 5 s")) << r.err.toStdString();
    // The bound the manual names, counted from the finish the signal asked for: not sooner.
    EXPECT_GE(waited, 5000);
}

TEST_F(RecordCliTest, aviPluginMissing_saysWhatToInstall) {
    // GStreamer's plugins without the AVI one, in a registry of this test's own.
    gst_init(nullptr, nullptr);
    media::GstPtr<GstPlugin> avi = media::GstPtr<GstPlugin>::adopt(gst_registry_find_plugin(gst_registry_get(), "avi"));
    if (!avi || !gst_plugin_get_filename(avi.get())) GTEST_SKIP() << "GStreamer's AVI plugin is not installed";
    const QFileInfo aviFile(QString::fromUtf8(gst_plugin_get_filename(avi.get())));
    const QString plugins = file("plugins");
    ASSERT_TRUE(QDir().mkpath(plugins));
    for (const QFileInfo& plugin : aviFile.dir().entryInfoList({"*.so"}, QDir::Files)) {
        if (plugin.fileName() != aviFile.fileName()) {
            ASSERT_TRUE(QFile::link(plugin.absoluteFilePath(), plugins + "/" + plugin.fileName()));
        }
    }
    QProcessEnvironment env;
    env.insert("GST_PLUGIN_SYSTEM_PATH_1_0", plugins);
    env.insert("GST_PLUGIN_PATH_1_0", plugins);
    env.insert("GST_PLUGIN_PATH", plugins);
    env.insert("GST_REGISTRY_1_0", file("registry.bin"));
    const QString out = file("none.avi");
    Result r = runRecord({"--no-sound", "--duration", "1", "-o", out}, "demo", 60000, env);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(r.ownErrorLines().size(), 1) << r.err.toStdString();
    EXPECT_TRUE(r.ownErrorLines()[0].contains("cannot set up the AVI file")) << r.err.toStdString();
    EXPECT_TRUE(r.ownErrorLines()[0].contains("install gstreamer1.0-plugins-good")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(RecordCliTest, badArguments_nameTheArgumentAndWhatIsAllowed) {
    struct Case {
        QStringList args;
        int code;
        const char* says;
    } cases[] = {
        {{"--bogus"}, 2, "unknown option '--bogus'"},
        {{"stray"}, 2, "unexpected argument 'stray'"},
        {{"--video"}, 2, "--video needs a value"},
        {{"--video", "9"}, 2, "--video 9: no such video device (allowed: 0 to 1"},
        {{"--video", "No Such Camera"}, 2, "--video 'No Such Camera': no video device has this name"},
        {{"--audio", "3"}, 2, "--audio 3: no such audio device (the only one is 0"},
        {{"--format", "x"}, 2, "--format 'x': expected a format number from 0"},
        {{"--format", "-1"}, 2, "--format '-1': expected a format number from 0"},
        {{"--format", "6"}, 2, "--format 6: no such format of Vizora Test Camera (allowed: 0 to 5"},
        {{"--audio-format", "4"}, 2, "--audio-format 4: no such format of Vizora Test Microphone (allowed: 0 to 3"},
        {{"--line", "2"}, 2, "--line 2: no such input line of Vizora Test Microphone (allowed: 0 to 1"},
        {{"--duration", "0"}, 2, "--duration '0': expected a number of seconds above 0"},
        {{"--duration", "3s"}, 2, "--duration '3s': expected a number of seconds above 0"},
        {{"--tv-input", "satellite"}, 2, "--tv-input 'satellite': expected cable or antenna"},
        {{"--tv-channel", "0"}, 2, "--tv-channel '0': expected a channel number from 1"},
        {{"--tv-country", "-5"}, 2, "--tv-country '-5': expected the country's telephone code"},
        {{"--tv-channel", "5"}, 2, "--tv-channel: the video device (Vizora Test Camera) has no TV tuner"},
        {{"--video-compressor", "no-such-codec"}, 2, "--video-compressor 'no-such-codec': no video compressor has this name"},
        {{"--audio-compressor", "99"}, 2, "--audio-compressor 99: no such audio compressor"},
        {{"--set", "quality=5"}, 2, "--set quality=5: no compressor is chosen"},
        {{"--set", "quality"}, 2, "--set 'quality': expected PROPERTY=VALUE"},
        {{"--video-compressor", "jpegenc", "--set", "quality=101"}, 2, "--set quality=101: \"101\" is not allowed for quality: an integer from 0 to 100"},
        {{"--video-compressor", "jpegenc", "--set", "quality=high"}, 2, "\"high\" is not allowed for quality: an integer from 0 to 100"},
        {{"--video-compressor", "jpegenc", "--set", "idct-method=fastest"}, 2, "is not allowed for idct-method: one of islow, ifast, float"},
        {{"--video-compressor", "jpegenc", "--set", "speed=9"}, 2, "no setting \"speed\"; the video compressor offers quality, idct-method"},
        {{"--audio-compressor", "lamemp3enc", "--set", "cbr=maybe"}, 2, "\"maybe\" is not allowed for cbr: true or false"},
        {{"--audio-compressor", "lamemp3enc", "--set", "bitrate=321"}, 2, "an integer from 8 to 320"},
        {{"--audio-compressor", "lamemp3enc", "--set", "video.quality=3"}, 2, "no video compressor is chosen"},
        {{"--no-sound", "--audio", "0"}, 2, "--audio cannot be combined with --no-sound"},
        {{"--list-devices", "--video", "0"}, 2, "--list-devices cannot be combined with --video"},
        {{"--list-devices", "--list-compressors"}, 2, "--list-devices cannot be combined with --list-compressors"},
        {{"--video", "0", "--video", "1"}, 2, "--video is given more than once"},
        {{"--no-sound=yes"}, 2, "--no-sound takes no value"},
        {{"--list-lines", "5"}, 2, "--list-lines 5: no such audio device"},
        {{"--list-formats", "audio:3"}, 2, "--list-formats audio:3: no such audio device (the only one is 0"},
        {{"--list-formats", "video:9"}, 2, "--list-formats video:9: no such video device"},
        {{"--list-formats", "audio:Nothing"}, 2, "--list-formats 'audio:Nothing': no audio device has this name"},
        {{"-o", "/nonexistent-folder/x.avi", "--duration", "1"}, 1, "/nonexistent-folder/x.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        Result r = runRecord(c.args);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.code, c.code);
        ASSERT_FALSE(r.ownErrorLines().isEmpty()) << r.err.toStdString();
        EXPECT_TRUE(r.ownErrorLines()[0].contains(c.says)) << r.err.toStdString();
        if (c.code == 2) {
            EXPECT_TRUE(r.err.contains("Try 'vizora-record --help'"));
        }
        EXPECT_TRUE(r.out.isEmpty() || c.code == 1) << r.out.toStdString();
    }
    Result script = runRecord({"--list-devices"}, "/nonexistent/devices.txt");
    EXPECT_EQ(script.code, 1);
    EXPECT_TRUE(script.err.contains("VIZORA_TEST_DEVICES")) << script.err.toStdString();
}

TEST_F(RecordCliTest, helpAndVersion_exitZeroOnStandardOutput) {
    Result help = runRecord({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* option : {"--list-devices", "--list-formats", "--list-compressors", "--list-lines", "--video", "--format", "--audio",
                               "--audio-format", "--line", "--no-sound", "--video-compressor", "--audio-compressor", "--set",
                               "--duration", "--tv-channel", "--tv-country", "--tv-input", "-o,"})
        EXPECT_TRUE(help.out.contains(option)) << option;
    EXPECT_TRUE(help.err.isEmpty());
    Result version = runRecord({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.startsWith("vizora-record ")) << version.out.toStdString();
}

// The first start tests every encoder (no verdicts kept yet): what the encoders' libraries
// might print then would reach every cron job's mail, so standard error stays empty.
TEST_F(RecordCliTest, firstStart_writesNothingOnStandardError) {
    QProcessEnvironment env = environment("demo");
    env.insert("XDG_CACHE_HOME", dir.filePath("fresh-cache"));
    for (const QStringList& args : {QStringList{"--list-compressors"}, QStringList{"--list-compressors"}}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(VIZORA_RECORD, args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(p.readAllStandardError().toStdString(), "");
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains("Video compressors:"));
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("fresh-cache/vizora/encoder-verdicts")));
}

class RecordCliListsTest : public testsupport::WindowTest {};

TEST_F(RecordCliListsTest, lists_matchTheWindowsLists) {
    start("demo");
    Result devices = runRecord({"--list-devices"});
    ASSERT_EQ(devices.code, 0) << devices.err.toStdString();
    EXPECT_EQ(section(devices.out, "Video capture devices"), items(form->VideoCapFilters));
    EXPECT_EQ(section(devices.out, "Audio capture devices"), items(form->AudioCapFilters));

    // The window shows the first devices' lists after its start-up.
    Result video = runRecord({"--list-formats", "0"});
    EXPECT_EQ(section(video.out, "Formats of video device 0"), items(form->VideoFormats));
    Result audio = runRecord({"--list-formats", "audio:Vizora Test Microphone"});
    EXPECT_EQ(section(audio.out, "Formats of audio device 0"), items(form->AudioFormats));
    Result lines = runRecord({"--list-lines", "0"});
    QStringList shown = section(lines.out, "Input lines of audio device 0");
    ASSERT_EQ(shown.size(), form->InputLines->count());
    for (int i = 0; i < shown.size(); ++i) {
        const bool enabled = shown[i].endsWith("  (enabled)");
        EXPECT_EQ(enabled, i == form->InputLines->currentIndex());
        EXPECT_EQ(enabled ? shown[i].chopped(11) : shown[i], form->InputLines->itemText(i));
    }

    Result compressors = runRecord({"--list-compressors"});
    ASSERT_EQ(compressors.code, 0);
    auto withoutFactory = [](QStringList l) {
        for (QString& s : l) s = s.left(s.lastIndexOf("  ["));
        return l;
    };
    EXPECT_EQ(withoutFactory(section(compressors.out, "Video compressors")), items(form->ListBox1));
    EXPECT_EQ(withoutFactory(section(compressors.out, "Audio compressors")), items(form->ListBox2));
}
