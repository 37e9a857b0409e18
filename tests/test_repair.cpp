// Recordings cut off before their file was finished (vizora-record killed with SIGKILL, as a
// crash or a power cut leaves them), repaired with vizora-record --repair and read back with
// ffprobe, ffmpeg and GStreamer; what a repair leaves alone; a repair that is itself cut off;
// and the window's notice of a cut-off recording at its next start.
#include "avi_probe.h"
#include "cut_off_recordings.h"
#include "journal/recording_journal.h"
#include "test_support.h"
#include "unit_main.h"
#include "window_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

struct Outcome {
    int code = -1;
    QString out, err;
};

Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs = 120000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome r;
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "did not finish in time";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray checksum(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// What a player finds in a file: frames counted by decoding, the length from the header and
// index (empty without them), and what ffmpeg and GStreamer say while decoding all of it.
struct PlayerView {
    long videoFrames = 0;
    long soundPackets = 0;
    QString duration;  // ffprobe's format duration
    QString ffmpegErrors, gstreamerErrors;
    int ffmpegCode = -1, gstreamerCode = -1;
    bool seeks = false;  // a picture two seconds in can be read
};

PlayerView play(const QString& file, bool decode = true) {
    const auto env = QProcessEnvironment::systemEnvironment();
    PlayerView v;
    Outcome frames = run("ffprobe", {"-v", "error", "-count_packets", "-show_entries", "stream=codec_type,nb_read_packets", "-of", "csv=p=0", file}, env);
    for (const QString& line : frames.out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(',');
        if (f.size() < 2) continue;
        if (f[0] == "video") v.videoFrames = f[1].toLong();
        if (f[0] == "audio") v.soundPackets = f[1].toLong();
    }
    v.duration = run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file}, env).out.trimmed();
    if (!decode) return v;
    Outcome ff = run("ffmpeg", {"-v", "error", "-nostdin", "-i", file, "-f", "null", "-"}, env);
    v.ffmpegCode = ff.code;
    v.ffmpegErrors = ff.err.trimmed();
    // What GStreamer reports as errors (gst-launch prints them); its debug log is no report:
    // h264parse logs one line for every H.264 stream in an AVI, finished ones included.
    QProcessEnvironment quiet = env;
    quiet.insert("GST_DEBUG", "0");
    Outcome gst = run("gst-launch-1.0", {"-q", "filesrc", "location=" + file, "!", "decodebin", "name=d", "d.", "!", "queue", "!", "fakesink",
                                     "d.", "!", "queue", "!", "fakesink"},
                  quiet);
    v.gstreamerCode = gst.code;
    v.gstreamerErrors = (gst.out + gst.err).trimmed();
    Outcome seek = run("ffmpeg", {"-v", "error", "-nostdin", "-ss", "2", "-i", file, "-frames:v", "1", "-f", "null", "-"}, env);
    v.seeks = seek.code == 0 && seek.err.trimmed().isEmpty();
    return v;
}

class RepairTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A journal of this test's own: the recordings it cuts off are its alone.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    }
    QProcessEnvironment environment(const QString& devices = "demo") const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VIZORA_TEST_DEVICES", devices);
        env.insert("GST_DEBUG", "1");
        env.insert("XDG_STATE_HOME", state.path());
        return env;
    }
    Outcome repair(const QString& file, const QProcessEnvironment& extra = {}) const {
        QProcessEnvironment env = environment();
        for (const QString& k : extra.keys()) env.insert(k, extra.value(k));
        return run(VIZORA_RECORD, {"--repair", file}, env);
    }
    // Records into `file` until it holds `bytes`, then kills the recorder with SIGKILL: the
    // file is left as a crash leaves it.
    bool recordAndKill(const QStringList& args, const QString& file, qint64 bytes, const QString& devices = "demo") {
        QProcess p;
        p.setProcessEnvironment(environment(devices));
        p.start(VIZORA_RECORD, args + QStringList{"-o", file});
        if (!p.waitForStarted()) return false;
        const bool grew = testsupport::waitUntil(
            [&] {
                struct stat st {};
                return p.state() != QProcess::Running || (stat(file.toUtf8().constData(), &st) == 0 && st.st_size >= bytes);
            },
            60000);
        const bool running = p.state() == QProcess::Running;
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        if (!grew || !running) ADD_FAILURE() << "the recording did not reach " << bytes << " bytes: " << p.readAllStandardError().toStdString();
        return grew && running;
    }
    QString file(const char* name) const { return dir.filePath(name); }

    QTemporaryDir dir, state;
};

void expectWhole(const PlayerView& after, const PlayerView& broken, bool sound) {
    EXPECT_FALSE(after.duration.isEmpty() || after.duration == "N/A") << "no length: " << after.duration.toStdString();
    EXPECT_GT(after.duration.toDouble(), 0.5);
    EXPECT_GE(after.videoFrames, broken.videoFrames);
    if (sound) {
        EXPECT_GE(after.soundPackets, broken.soundPackets);
        EXPECT_GT(after.soundPackets, 0);
    }
    EXPECT_EQ(after.ffmpegCode, 0);
    EXPECT_EQ(after.ffmpegErrors.toStdString(), "");
    EXPECT_EQ(after.gstreamerCode, 0);
    EXPECT_EQ(after.gstreamerErrors.toStdString(), "");
    EXPECT_TRUE(after.seeks);
}

}  // namespace

// A recording killed after a few seconds, with its sound, through the common compressors.
struct KilledCase {
    const char* name;
    QStringList args;
    bool pcm;  // the sound's length in seconds is its sample count (a compressor's is in bytes)
};

TEST_F(RepairTest, killedRecording_repaired_holdsEveryFrameWithIndexLengthAndSound) {
    const std::vector<KilledCase> cases = {
        {"jpeg-pcm", {"--video-compressor", "jpegenc"}, true},
        {"h264-mp3", {"--video-compressor", "x264enc", "--audio-compressor", "lamemp3enc"}, false},
    };
    for (const KilledCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = file(c.name) + QStringLiteral(".avi");
        ASSERT_TRUE(recordAndKill(c.args, out, 1200000));
        const PlayerView broken = play(out, false);
        EXPECT_TRUE(broken.duration.isEmpty() || broken.duration == "N/A") << "a killed recording has no length";
        ASSERT_GT(broken.videoFrames, 30);

        const Outcome r = repair(out);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("Repaired " + out)) << r.out.toStdString();
        const PlayerView after = play(out);
        expectWhole(after, broken, true);
        testsupport::ProbedFile f = testsupport::probeAvi(out.toStdString());
        EXPECT_TRUE(f.hasIndex);
        ASSERT_TRUE(f.stream("audio"));
        if (c.pcm) {
            // The picture and the sound that reached the disk are both in the lengths (the
            // multiplexer writes the sound up to half a second ahead of the picture).
            EXPECT_GT(f.stream("audio")->duration, 0.5);
            EXPECT_NEAR(f.stream("audio")->duration, f.stream("video")->duration, 1.0);
        }
        // A second repair finds nothing to do.
        const QByteArray sum = checksum(out);
        const Outcome again = repair(out);
        EXPECT_EQ(again.code, 0);
        EXPECT_TRUE(again.out.contains("is complete; left as it is")) << again.out.toStdString();
        EXPECT_EQ(checksum(out), sum);
    }
}

// Past the first RIFF part of 1 GB, where the multiplexer has begun an OpenDML 'AVIX' part:
// raw 1080p frames into a tmpfs, killed in the second part.
TEST_F(RepairTest, killedOpenDmlRecordingPastTheFirstGigabyte_repaired) {
    const char* shm = "/dev/shm";
    struct statvfs fs {};
    if (statvfs(shm, &fs) != 0 || std::uint64_t(fs.f_bavail) * fs.f_frsize < 3ull << 30)
        GTEST_SKIP() << "no tmpfs at /dev/shm with 3 GB free for a file past 1 GB";
    QTemporaryDir big(QStringLiteral("%1/vizora-repair-XXXXXX").arg(shm));
    ASSERT_TRUE(big.isValid());
    const std::string script = testsupport::writeScript("camera Big Camera\n  format YUY2 1920x1080 60\nmicrophone Mic\n");
    const QString out = big.filePath("big.avi");
    ASSERT_TRUE(recordAndKill({}, out, 1200ll << 20, QString::fromStdString(script)));
    const PlayerView broken = play(out, false);
    EXPECT_TRUE(broken.duration.isEmpty() || broken.duration == "N/A");
    ASSERT_GT(broken.videoFrames, 290);  // 1 GB of 4 MB frames

    const Outcome r = repair(out);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("in 2 RIFF parts")) << r.out.toStdString();
    expectWhole(play(out), broken, true);
}

// The video chunks of a file that lie whole before `end`, by ffprobe's reading of it.
long wholeVideoChunksBefore(const QString& file, qint64 end) {
    const Outcome r = run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pos,size", "-of", "compact=p=0", file},
                          QProcessEnvironment::systemEnvironment());
    long whole = 0;
    static const QRegularExpression entry("size=(\\d+)\\|pos=(\\d+)");
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
        const auto m = entry.match(line);
        if (m.hasMatch() && m.captured(2).toLongLong() + m.captured(1).toLongLong() <= end) ++whole;
    }
    return whole;
}

// What a power cut leaves besides: the last chunk cut short, or blocks of zeros where the
// file system had given the file its length before the data landed. The whole chunks stay,
// the rest goes, and the file plays cleanly.
TEST_F(RepairTest, powerCutDamage_wholeChunksKept_restDropped) {
    const QString killed = file("killed.avi");
    ASSERT_TRUE(recordAndKill({"--video-compressor", "jpegenc"}, killed, 1200000));
    const qint64 size = QFileInfo(killed).size();
    struct Damage {
        const char* name;
        qint64 cutTo;       // the length kept
        qint64 zeros;       // then appended
    };
    const std::vector<Damage> damages = {
        {"last chunk cut short", size - 1001, 0},
        {"zeros after the data", size, 256 * 1024},
        {"cut short, then zeros", size - 3001, 64 * 1024},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const QString out = file("damaged.avi");
        QFile::remove(out);
        ASSERT_TRUE(QFile::copy(killed, out));
        ASSERT_EQ(truncate(out.toUtf8().constData(), d.cutTo), 0);
        {
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(QByteArray(d.zeros, '\0'));
        }
        const long whole = wholeVideoChunksBefore(killed, d.cutTo);
        const PlayerView broken = play(out, false);
        const Outcome r = repair(out);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const PlayerView after = play(out);
        EXPECT_EQ(after.videoFrames, whole);
        EXPECT_GE(after.videoFrames, broken.videoFrames - 1) << "only a chunk cut short is dropped";
        EXPECT_FALSE(after.duration.isEmpty() || after.duration == "N/A");
        EXPECT_GT(after.soundPackets, 0);
        EXPECT_EQ(after.ffmpegCode, 0);
        EXPECT_EQ(after.ffmpegErrors.toStdString(), "");
        EXPECT_EQ(after.gstreamerCode, 0);
        EXPECT_EQ(after.gstreamerErrors.toStdString(), "");
        EXPECT_TRUE(after.seeks);
    }
}

// A repair killed after each of its writes leaves a file that the next repair completes, to
// the same bytes as one repair in one go.
TEST_F(RepairTest, repairKilledHalfway_nextRepairCompletesIt) {
    const QString broken = file("broken.avi");
    ASSERT_TRUE(recordAndKill({"--video-compressor", "jpegenc"}, broken, 1200000));
    const long scanned = play(broken, false).videoFrames;
    const QString whole = file("whole.avi");
    ASSERT_TRUE(QFile::copy(broken, whole));
    ASSERT_EQ(repair(whole).code, 0);
    const QByteArray expected = checksum(whole);
    for (const char* step : {"index", "parts"}) {
        SCOPED_TRACE(step);
        const QString out = file(step) + QStringLiteral(".avi");
        ASSERT_TRUE(QFile::copy(broken, out));
        QProcessEnvironment kill;
        kill.insert("VIZORA_REPAIR_KILL_AFTER", step);
        const Outcome cut = repair(out, kill);
        EXPECT_EQ(cut.code, -1) << "the repair was to be killed: " << cut.out.toStdString();
        const PlayerView half = play(out, false);
        EXPECT_TRUE(half.duration.isEmpty() || half.duration == "N/A") << "the header is written last";
        EXPECT_GE(half.videoFrames, scanned) << "no worse than before: every frame still reads by scanning";
        const Outcome r = repair(out);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(checksum(out), expected);
    }
}

TEST_F(RepairTest, finishedRecording_leftByteForByte) {
    const QString out = file("finished.avi");
    const Outcome rec = run(VIZORA_RECORD, {"--duration", "2", "--video-compressor", "jpegenc", "-o", out}, environment());
    ASSERT_EQ(rec.code, 0) << rec.err.toStdString();
    const QByteArray before = checksum(out);
    struct stat st {};
    ASSERT_EQ(stat(out.toUtf8().constData(), &st), 0);
    const Outcome r = repair(out);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), out + " is complete; left as it is.");
    EXPECT_EQ(checksum(out), before);
    struct stat after {};
    ASSERT_EQ(stat(out.toUtf8().constData(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
}

// Whatever is not an AVI recording is refused with exit status 1 and one line that says so,
// and keeps its bytes.
TEST_F(RepairTest, notAnAviRecording_refusedUntouched) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
    };
    QByteArray wav("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    wav += QByteArray(40, '\1');
    QByteArray headerOnly("RIFF\x00\x00\x00\x00" "AVI LIST\x20\x00\x00\x00hdrl", 24);
    const std::vector<Case> cases = {
        {"text.txt", "just some words\n", "is not an AVI recording"},
        {"empty.avi", "", "is not an AVI recording"},
        {"sound.wav", wav, "is not an AVI recording"},
        {"cut-header.avi", headerOnly, "is not an AVI recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.name);
        testsupport::writeFile(path.toStdString(), c.bytes.toStdString());
        const Outcome r = repair(path);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.startsWith("vizora-record: error: " + path + " " + c.says)) << r.err.toStdString();
        EXPECT_TRUE(r.err.trimmed().endsWith("left as it is")) << r.err.toStdString();
        EXPECT_EQ(testsupport::readFile(path.toStdString()), c.bytes.toStdString());
    }
    // A FIFO nobody writes and a folder: refused at once, never waited on.
    const QString fifo = file("pipe.avi");
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    for (const QString& path : {fifo, dir.path()}) {
        const Outcome r = repair(path);
        EXPECT_EQ(r.code, 1) << path.toStdString();
        EXPECT_TRUE(r.err.contains("not a regular file") || r.err.contains("cannot open")) << r.err.toStdString();
    }
    const Outcome missing = repair(file("missing.avi"));
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains("cannot open it: No such file")) << missing.err.toStdString();
    // Argument mistakes.
    for (const QStringList& args : {QStringList{"--repair"}, QStringList{"--repair", "x.avi", "--duration", "3"},
                                    QStringList{"--repair", "x.avi", "--list-devices"}}) {
        const Outcome r = run(VIZORA_RECORD, args, environment());
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
}

// The window's start-up names a recording that was cut off, with the command that repairs it,
// once; a finished recording and one repaired since are not named.
class CutOffNoticeTest : public testsupport::WindowTest {
protected:
    void SetUp() override { qputenv("XDG_STATE_HOME", QFile::encodeName(state.path())); }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VIZORA_TEST_DEVICES", "demo");
        env.insert("GST_DEBUG", "1");
        return env;
    }
    QTemporaryDir dir, state;
};

TEST_F(CutOffNoticeTest, cutOffRecording_namedAtTheNextStartWithTheRepairCommand) {
    const QString cut = dir.filePath("cut off's take.avi");
    const QString repaired = dir.filePath("repaired.avi");
    for (const QString& out : {cut, repaired}) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(VIZORA_RECORD, {"--video-compressor", "jpegenc", "-o", out});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(out).size() > 500000; }, 30000));
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
    }
    ASSERT_EQ(run(VIZORA_RECORD, {"--repair", repaired}, environment()).code, 0);
    ASSERT_EQ(run(VIZORA_RECORD, {"--duration", "1", "-o", dir.filePath("finished.avi")}, environment()).code, 0);

    start();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(ui::reportCutOffRecordings(form.get()));
    ASSERT_EQ(errors.size(), 1);
    const QString& notice = errors.front();
    EXPECT_TRUE(notice.startsWith("Záznam nebyl dokončen")) << notice.toStdString();
    EXPECT_TRUE(notice.contains(cut)) << notice.toStdString();
    EXPECT_TRUE(notice.contains("vizora-record --repair '" + dir.filePath("cut off'\\''s take.avi") + "'")) << notice.toStdString();
    EXPECT_FALSE(notice.contains("repaired.avi"));
    EXPECT_FALSE(notice.contains("finished.avi"));
    // Told once.
    EXPECT_FALSE(ui::reportCutOffRecordings(form.get()));
    EXPECT_EQ(errors.size(), 1);
}

// The window's own recording is in the journal while it runs and leaves it when Stop has
// finished the file.
TEST_F(CutOffNoticeTest, windowRecording_inTheJournalUntilStopFinishesTheFile) {
    start();
    const QString out = dir.filePath("window.avi");
    unit_main::OutputFileName = out;
    click(form->btnStart);
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(out).size() > 100000; }, 15000)) << errors.join('\n').toStdString();
    EXPECT_TRUE(media::RecordingJournal::beingRecorded(out.toStdString()));
    click(form->btnStop);
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->btnStart->isEnabled(); }, 15000));
    EXPECT_FALSE(media::RecordingJournal::beingRecorded(out.toStdString()));
    EXPECT_TRUE(QDir(QString::fromStdString(media::RecordingJournal::folder())).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The journal's folder is the user's alone: a symlink in its place is not followed and a
// folder open to others or another user's is not used; the recording itself goes on.
TEST_F(RepairTest, journalFolderThatIsNotPrivate_notUsed) {
    struct Case {
        const char* name;
        std::function<void(const QString& vizora, const QString& elsewhere)> make;
    };
    const std::vector<Case> cases = {
        {"symlink", [](const QString& vizora, const QString& elsewhere) { ASSERT_EQ(symlink(elsewhere.toUtf8().constData(), vizora.toUtf8().constData()), 0); }},
        {"open to others", [](const QString& vizora, const QString&) {
             ASSERT_EQ(mkdir(vizora.toUtf8().constData(), 0777), 0);
             ASSERT_EQ(chmod(vizora.toUtf8().constData(), 0777), 0);
         }},
        {"recordings folder open to others", [](const QString& vizora, const QString&) {
             ASSERT_EQ(mkdir(vizora.toUtf8().constData(), 0700), 0);
             ASSERT_EQ(mkdir((vizora + "/recordings").toUtf8().constData(), 0755), 0);
         }},
    };
    std::vector<Case> all = cases;
    if (geteuid() == 0)  // only root can give a folder to another user
        all.push_back({"another user's", [](const QString& vizora, const QString&) {
                           ASSERT_EQ(mkdir(vizora.toUtf8().constData(), 0700), 0);
                           ASSERT_EQ(chown(vizora.toUtf8().constData(), 65534, 65534), 0);
                       }});
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home, elsewhere;
        qputenv("XDG_STATE_HOME", QFile::encodeName(home.path()));
        const QString vizora = home.filePath("vizora");
        c.make(vizora, elsewhere.path());
        EXPECT_EQ(media::RecordingJournal::folder(), "");
        EXPECT_EQ(media::RecordingJournal::begin(file("any.avi").toStdString()), "");
        EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        // A recording there still runs and finishes.
        QProcessEnvironment env = environment();
        env.insert("XDG_STATE_HOME", home.path());
        const Outcome r = run(VIZORA_RECORD, {"--duration", "1", "-o", file("any.avi")}, env);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    EXPECT_FALSE(media::RecordingJournal::folder().empty());
}

// A state folder named by XDG_STATE_HOME that does not exist yet, below a folder that is
// missing too (a fresh home's ~/.local/state), is made, so the journal still names the file.
TEST_F(CutOffNoticeTest, stateFolderNotMadeYet_isMadeForTheJournal) {
    const QString fresh = state.filePath("home/.local/state");
    qputenv("XDG_STATE_HOME", QFile::encodeName(fresh));
    const std::string entry = media::RecordingJournal::begin(dir.filePath("take.avi").toStdString());
    EXPECT_FALSE(entry.empty());
    EXPECT_TRUE(media::RecordingJournal::beingRecorded(dir.filePath("take.avi").toStdString()));
    EXPECT_EQ(QFileInfo(fresh + "/vizora/recordings").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    media::RecordingJournal::end(entry);
    EXPECT_FALSE(media::RecordingJournal::beingRecorded(dir.filePath("take.avi").toStdString()));
}
