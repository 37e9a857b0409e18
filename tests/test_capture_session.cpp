// The capture session on its own graph, over the demo test devices: what others add to every
// recording (checks before the old file goes, watches from the start to the finish), the
// progress it reports, read against the file it wrote, and a recording of a set length.
#include "avi_probe.h"
#include "devices/sys_dev_enum.h"
#include "session/capture_session.h"
#include "session/output_guard.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <string>
#include <vector>

using namespace media;

namespace {

class Journal : public CaptureWatch {
public:
    std::string refuse;  // a check that refuses every start with this text
    std::vector<std::string> heard;
    void beforeStart(const CaptureSession& session) override {
        heard.push_back("before " + session.request().outputFile);
        if (!refuse.empty()) throw CaptureError(refuse);
    }
    void started(CaptureSession&) override { heard.push_back("started"); }
    void finished(CaptureSession&, const std::string& error) override { heard.push_back("finished " + error); }
};

CaptureRequest pictureOnly(const std::string& path) {
    TSysDevEnum cameras(CLSID_VideoInputDeviceCategory);
    CaptureRequest r;
    r.videoDevice = cameras.GetMoniker(0);
    r.audioDevice = Moniker();
    r.sound = false;
    r.outputFile = path;
    return r;
}

}  // namespace

TEST(CaptureSession, checkThatRefuses_comesBeforeTheOldFileIsDeleted) {
    const std::string path = testsupport::tempDir() + "/kept.avi";
    testsupport::writeFile(path, "an earlier recording");
    CaptureSession session;
    auto journal = std::make_shared<Journal>();
    journal->refuse = "the disk has no room for it";
    session.addWatch(journal);
    try {
        session.start(pictureOnly(path));
        FAIL() << "the start was expected to be refused";
    } catch (const CaptureError& e) {
        EXPECT_STREQ(e.what(), "the disk has no room for it");
    }
    EXPECT_EQ(testsupport::readFile(path), "an earlier recording");
    EXPECT_FALSE(session.running());
    EXPECT_EQ(journal->heard, (std::vector<std::string>{"before " + path}));
}

TEST(CaptureSession, recording_isWatchedFromStartToFinish_andCountsWhatEnteredTheFile) {
    const std::string path = testsupport::tempDir() + "/watched.avi";
    CaptureSession session;
    auto journal = std::make_shared<Journal>();
    session.addWatch(journal);
    session.start(pictureOnly(path));
    ASSERT_TRUE(session.running());
    ASSERT_TRUE(testsupport::waitUntil([&] { return session.progress().framesWritten >= 20; }, 10000));
    session.finish();
    EXPECT_FALSE(session.running());
    EXPECT_EQ(journal->heard, (std::vector<std::string>{"before " + path, "started", "finished "}));
    const CaptureProgress p = session.progress();
    auto f = testsupport::probeAvi(path);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_TRUE(f.stream("video"));
    // Every frame that entered the multiplexer is in the file; the bytes handed to the writer
    // are the file's, and the headers the multiplexer writes over again at the end.
    EXPECT_EQ(f.stream("video")->frames, long(p.framesWritten));
    const std::uint64_t size = testsupport::readFile(path).size();
    EXPECT_GE(p.bytesWritten, size);
    EXPECT_LE(p.bytesWritten, size + 64 * 1024);
    EXPECT_GT(p.position, 0);
}

TEST(CaptureSession, failedStart_tellsTheWatchesWhy) {
    const std::string path = testsupport::tempDir() + "/no/such/folder.avi";
    CaptureSession session;
    auto journal = std::make_shared<Journal>();
    session.addWatch(journal);
    EXPECT_THROW(session.start(pictureOnly(path)), std::exception);
    ASSERT_EQ(journal->heard.size(), 2u);
    EXPECT_EQ(journal->heard[1].rfind("finished ", 0), 0u);
    EXPECT_GT(journal->heard[1].size(), std::string("finished ").size()) << "the reason is missing";
}

// A length on the picture's stamps ends every stream by itself and the file completes; the
// finish asked for afterwards (vizora-record's, once it hears of the length) finds the file
// complete at once instead of waiting for a completion notice that came before it.
TEST(CaptureSession, lengthReached_completesTheFile_andALaterFinishSucceedsAtOnce) {
    const std::string path = testsupport::tempDir() + "/length.avi";
    CaptureSession session;
    bool reached = false, ended = false;
    session.onLengthReached = [&] { reached = true; };
    session.onEnded = [&] { ended = true; };
    CaptureRequest request = pictureOnly(path);
    request.length = std::chrono::seconds(1);
    session.start(request);
    ASSERT_TRUE(testsupport::waitUntil([&] { return reached && ended; }, 15000));
    QElapsedTimer finishing;
    finishing.start();
    EXPECT_NO_THROW(session.finish());
    EXPECT_LT(finishing.elapsed(), 2000) << "the finish waited for a file that was complete already";
    auto f = testsupport::probeAvi(path);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_TRUE(f.stream("video"));
    EXPECT_NEAR(double(f.stream("video")->frames), f.stream("video")->frameRate, 1.0);
}

// The output guard's claim removes the old file, so it comes after the other watches' checks,
// whatever the order they were added in: their refusal leaves the old file where it was.
TEST(CaptureSession, checkAddedAfterTheOutputGuard_stillRefusesBeforeTheOldFileIsDeleted) {
    const std::string path = testsupport::tempDir() + "/guarded.avi";
    testsupport::writeFile(path, "an earlier recording");
    CaptureSession session;
    session.addOutputWatch(std::make_shared<OutputGuard>());
    auto journal = std::make_shared<Journal>();
    journal->refuse = "the sound daemon is gone";
    session.addWatch(journal);
    EXPECT_THROW(session.start(pictureOnly(path)), CaptureError);
    EXPECT_EQ(testsupport::readFile(path), "an earlier recording");
    // Without the refusal the guard replaces the old file and the recording goes into it.
    journal->refuse.clear();
    session.start(pictureOnly(path));
    ASSERT_TRUE(testsupport::waitUntil([&] { return session.progress().framesWritten >= 5; }, 10000));
    session.finish();
    EXPECT_TRUE(testsupport::probeAvi(path).ok);
}
