// Where the window's recording goes: a device node or a named pipe at the output path is
// written to and never replaced, a file another recording writes is refused before anything
// is deleted, a file taken away during the recording is told at Stop, and a disk that fills
// ends the recording while its file can still be completed.
#include "small_disk.h"
#include "recording_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using testsupport::ProbedFile;
using testsupport::RecordingWindowTest;
using testsupport::pump;
using testsupport::waitUntil;

namespace {

struct stat statOf(const QString& path) {
    struct stat st {};
    lstat(path.toUtf8().constData(), &st);
    return st;
}

using testsupport::SmallDisk;

class RecordingOutputTest : public RecordingWindowTest {
protected:
    QString folder() const { return QFileInfo(output).absolutePath(); }
    // Start, a second of recording, Stop; true when the recording ran.
    bool recordASecond() {
        click(form->btnStart);
        if (!form->btnStop->isEnabled()) return false;
        pump(1000);
        click(form->btnStop);
        return waitUntil([&] { return form->btnStart->isEnabled(); }, 30000);
    }
};

}  // namespace

// A character device (made as /dev/null is) and a named pipe that a program reads: the
// recording goes into them and they stay what they were; a pipe nobody reads is refused at
// once, since opening it would wait for a reader without end.
TEST_F(RecordingOutputTest, deviceNodeOrPipeAtTheOutput_survivesStart) {
    startWith();
    const QString node = folder() + "/null-like.avi";
    if (geteuid() == 0) {
        ASSERT_EQ(mknod(node.toUtf8().constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    } else {
        std::printf("the device node case is skipped: only root can make a device node\n");
    }
    const QString pipe = folder() + "/pipe.avi";
    ASSERT_EQ(mkfifo(pipe.toUtf8().constData(), 0600), 0);
    QProcess reader;
    reader.start("sh", {"-c", "exec cat \"$0\" > /dev/null", pipe});
    ASSERT_TRUE(reader.waitForStarted());
    // The reader waits in open() for a writer.
    ASSERT_TRUE(waitUntil([&] { return testsupport::readFile("/proc/" + std::to_string(reader.processId()) + "/wchan") == "wait_for_partner"; }, 5000));

    for (const QString& path : {node, pipe}) {
        if (path == node && geteuid() != 0) continue;
        SCOPED_TRACE(path.toStdString());
        const struct stat before = statOf(path);
        unit_main::OutputFileName = path;
        EXPECT_TRUE(recordASecond()) << errors.join("\n").toStdString();
        if (path == pipe) {
            // A pipe cannot be wound back: the lengths and the index an AVI's end writes into
            // its header cannot reach it, and the end says so.
            ASSERT_LE(errors.size(), 1);
            if (!errors.isEmpty()) {
                EXPECT_TRUE(errors[0].contains("seek", Qt::CaseInsensitive)) << errors[0].toStdString();
            }
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        }
        const struct stat after = statOf(path);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        EXPECT_EQ(after.st_ino, before.st_ino);
        errors.clear();
    }
    reader.waitForFinished(5000);  // the pipe's writer closed: the reader ends

    // Nobody reads the pipe now.
    QElapsedTimer t;
    t.start();
    click(form->btnStart);
    EXPECT_LT(t.elapsed(), 5000);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("žádný program nečte"))) << errors[0].toStdString();
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_TRUE(S_ISFIFO(statOf(pipe).st_mode));
}

// A pipe whose reader stops reading: the writer makes no progress, and Stop gives up on it
// within the stall bound with one message instead of holding the window for good.
TEST_F(RecordingOutputTest, pipeWhoseReaderStopsReading_stopEndsWithinTheStallBound) {
    startWith();
    form->cbZvuk->setChecked(false);
    const QString pipe = folder() + "/stuck.avi";
    ASSERT_EQ(mkfifo(pipe.toUtf8().constData(), 0600), 0);
    QProcess reader;  // opens the pipe, never reads
    reader.start("sh", {"-c", "exec 3<\"$0\"; sleep 60", pipe});
    ASSERT_TRUE(reader.waitForStarted());
    // The reader waits in open() for a writer.
    ASSERT_TRUE(waitUntil([&] { return testsupport::readFile("/proc/" + std::to_string(reader.processId()) + "/wchan") == "wait_for_partner"; }, 5000));
    // Should the window be held anyway, the reader's end frees it, so the test fails, not hangs.
    const qint64 readerPid = reader.processId();
    std::atomic<bool> done{false};
    std::thread rescue([&] {
        for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) ::kill(pid_t(readerPid), SIGKILL);
    });
    unit_main::OutputFileName = pipe;
    click(form->btnStart);
    EXPECT_TRUE(form->btnStop->isEnabled()) << errors.join("\n").toStdString();
    pump(2000);  // the pipe holds 64 KB: it is full long before this
    QElapsedTimer t;
    t.start();
    click(form->btnStop);
    EXPECT_TRUE(waitUntil([&] { return form->btnStart->isEnabled(); }, 30000));
    const qint64 ms = t.elapsed();
    done = true;
    rescue.join();
    EXPECT_LT(ms, 12000) << "the window was held for " << ms << " ms";
    ASSERT_EQ(errors.size(), 1) << errors.join("\n---\n").toStdString();
    EXPECT_TRUE(errors[0].contains("5 s")) << errors[0].toStdString();
    reader.kill();
    reader.waitForFinished();
    EXPECT_TRUE(S_ISFIFO(statOf(pipe).st_mode));
}

// A file vizora-record is recording: the window's Start refuses, names the file, deletes
// nothing; the other recording goes on into its file.
TEST_F(RecordingOutputTest, fileAnotherRecordingWrites_isRefusedBeforeAnythingIsDeleted) {
    startWith();
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VIZORA_TEST_DEVICES", "demo");
    other.setProcessEnvironment(env);
    other.start(VIZORA_RECORD, {"--no-sound", "--duration", "4", "-o", output});
    ASSERT_TRUE(waitUntil([&] { return statOf(output).st_size > 500000; }, 15000));
    const ino_t inode = statOf(output).st_ino;

    click(form->btnStart);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(output)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("právě nahrává"))) << errors[0].toStdString();
    EXPECT_FALSE(form->btnStop->isEnabled());
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_EQ(statOf(output).st_ino, inode);

    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    ProbedFile f = testsupport::probeAvi(output.toStdString());
    ASSERT_TRUE(f.ok && f.stream("video")) << f.error;
    EXPECT_NEAR(double(f.stream("video")->frames), 4 * f.stream("video")->frameRate, 1.0);

    // Once that recording has ended, the file is free again.
    errors.clear();
    EXPECT_TRUE(recordASecond()) << errors.join("\n").toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// The window's recording holds its file: vizora-record refuses it meanwhile, and a file
// removed during the recording is told at Stop, since the recording is in no file.
TEST_F(RecordingOutputTest, fileOfTheWindowsRecording_isHeldAndItsLossIsTold) {
    startWith();
    click(form->btnStart);
    ASSERT_TRUE(form->btnStop->isEnabled()) << errors.join("\n").toStdString();
    pump(500);
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VIZORA_TEST_DEVICES", "demo");
    other.setProcessEnvironment(env);
    other.start(VIZORA_RECORD, {"--no-sound", "--duration", "1", "-o", output});
    ASSERT_TRUE(waitUntil([&] { return other.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(other.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(other.readAllStandardError()).contains(output + " is being recorded"));
    EXPECT_TRUE(form->btnStop->isEnabled());

    ASSERT_EQ(unlink(output.toUtf8().constData()), 0);
    pump(300);
    click(form->btnStop);
    ASSERT_TRUE(waitUntil([&] { return form->btnStart->isEnabled(); }, 30000));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(output)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("smazán"))) << errors[0].toStdString();
}

// A disk without room for a few seconds: Start is refused and the earlier file stays. (A disk
// that fills during the recording: tests/test_recording.cpp.)
TEST_F(RecordingOutputTest, diskWithoutRoomForAFewSeconds_startIsRefusedAndDeletesNothing) {
    SmallDisk disk(QString::fromStdString(testsupport::tempDir()) + "/tiny", "size=3m");
    if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    startWith();
    unit_main::OutputFileName = output = disk.file("full.avi");
    testsupport::writeFile(output.toStdString(), "an earlier take");
    click(form->btnStart);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("málo místa"))) << errors[0].toStdString();
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_FALSE(form->btnStop->isEnabled());
    EXPECT_TRUE(testsupport::readFile(output.toStdString()) == "an earlier take");
    closeWindow();
}
