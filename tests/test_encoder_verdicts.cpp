// The compressor test's verdicts kept between runs: a start with a valid file lists exactly what
// a fresh test lists, an encoder whose key changed is tested again, and a file that is damaged
// or not ours is ignored and replaced.
#include "devices/encoder_catalogue.h"
#include "devices/encoder_verdict_cache.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace media;

using testsupport::readFile;
using testsupport::writeFile;

namespace {

std::vector<std::string> names(const EncoderProbeResult& r) {
    std::vector<std::string> out;
    for (const auto* list : {&r.video, &r.audio})
        for (const auto& e : *list) out.push_back(e.factory + " / " + e.longName);
    return out;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

class KeptVerdicts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fresh = new EncoderProbeResult(probeEncoders({})); }
    static void TearDownTestSuite() { delete fresh; }

    size_t candidates() const { return fresh->tested; }

    // A cache file written by a probe, in a new folder.
    std::string cached() {
        std::string path = testsupport::tempDir() + "/vizora/encoder-verdicts";
        EncoderProbeResult first = probeEncoders(path);
        EXPECT_EQ(names(first), names(*fresh));
        EXPECT_EQ(first.tested, candidates());
        return path;
    }

    static EncoderProbeResult* fresh;
};
EncoderProbeResult* KeptVerdicts::fresh = nullptr;

}  // namespace

TEST_F(KeptVerdicts, validFile_listsWhatAFreshTestLists_withoutTesting) {
    ASSERT_GT(candidates(), 0u);
    const std::string path = cached();
    EXPECT_EQ(modeOf(path) & 07777, 0600u);
    GCharPtr dir(g_path_get_dirname(path.c_str()));
    EXPECT_EQ(modeOf(dir.get()) & 07777, 0700u);

    EncoderProbeResult again = probeEncoders(path);
    EXPECT_EQ(again.tested, 0u);
    EXPECT_EQ(again.fromCache, candidates());
    EXPECT_EQ(names(again), names(*fresh));
}

TEST_F(KeptVerdicts, changedKey_testsThatEncoderAgain) {
    const std::string path = cached();
    // The plugin file of the first entry "touched": its modification time (the key's fifth
    // field) differs from the stored one.
    std::string text = readFile(path);
    size_t line = text.find('\n') + 1;
    size_t field = line;
    for (int i = 0; i < 5; ++i) field = text.find('\t', field) + 1;
    text = text.substr(0, field) + "1" + text.substr(field);
    writeFile(path, text);

    EncoderProbeResult again = probeEncoders(path);
    EXPECT_EQ(again.tested, 1u);
    EXPECT_EQ(names(again), names(*fresh));
    EXPECT_EQ(probeEncoders(path).tested, 0u);  // the new verdict was kept
}

TEST_F(KeptVerdicts, unusableFile_isIgnoredAndReplaced) {
    const std::string valid = readFile(cached());
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> spoil;
    };
    const std::string header = valid.substr(0, valid.find('\n') + 1);
    const Case cases[] = {
        {"binary garbage", [](const std::string& p) { writeFile(p, std::string("\x00\xff\x13garbage\n", 11)); }},
        {"empty", [](const std::string& p) { writeFile(p, ""); }},
        {"another header", [&](const std::string& p) { writeFile(p, "vizora encoder verdicts 0" + valid.substr(header.size() - 1)); }},
        {"a verdict that is neither 0 nor 1", [&](const std::string& p) { writeFile(p, header + "2" + valid.substr(header.size() + 1)); }},
        {"a line with a field missing", [&](const std::string& p) { writeFile(p, valid + "1\tjpegenc\tvideo\n"); }},
        {"cut off inside a line", [&](const std::string& p) { writeFile(p, valid.substr(0, valid.size() - 7)); }},
        {"far too big", [&](const std::string& p) { writeFile(p, valid + std::string(300 * 1024, '#')); }},
        {"writable by others", [&](const std::string& p) { writeFile(p, valid, 0666); }},
        {"a link to a valid file",
         [&](const std::string& p) {
             const std::string target = testsupport::tempDir() + "/elsewhere";
             writeFile(target, valid);
             unlink(p.c_str());
             ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = testsupport::tempDir() + "/encoder-verdicts";
        writeFile(path, valid);
        c.spoil(path);
        EncoderProbeResult r = probeEncoders(path);
        EXPECT_EQ(r.tested, candidates());
        EXPECT_EQ(r.fromCache, 0u);
        EXPECT_EQ(names(r), names(*fresh));
        // Replaced by a valid file of this user's.
        EXPECT_TRUE(S_ISREG(modeOf(path)));
        EXPECT_EQ(modeOf(path) & 07777, 0600u);
        EXPECT_EQ(probeEncoders(path).tested, 0u);
    }
}

// The cache's folder is used only when it is this user's own real folder that nobody else may
// write: through a link or in an open or foreign folder the verdicts are neither read nor
// written, and every encoder is tested as at a first start.
TEST_F(KeptVerdicts, folderNotOursAlone_isNotUsed) {
    const std::string valid = readFile(cached());
    struct Case {
        const char* what;
        std::function<std::string(const std::string& base)> make;  // gives the cache folder
    };
    const Case cases[] = {
        {"a link to a folder of ours",
         [](const std::string& base) {
             const std::string real = base + "/real";
             EXPECT_EQ(mkdir(real.c_str(), 0700), 0);
             EXPECT_EQ(symlink(real.c_str(), (base + "/vizora").c_str()), 0);
             return base + "/vizora";
         }},
        {"a folder anyone may write",
         [](const std::string& base) {
             const std::string dir = base + "/vizora";
             EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
             EXPECT_EQ(chmod(dir.c_str(), 0777), 0);
             return dir;
         }},
        {"another user's folder",
         [](const std::string& base) {
             const std::string dir = base + "/vizora";
             EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
             if (geteuid() == 0) {
                 EXPECT_EQ(chown(dir.c_str(), 65534, 65534), 0);
             }
             return dir;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's folder" && geteuid() != 0) {
            std::printf("skipped \"%s\": only root can give a folder to another user\n", c.what);
            continue;
        }
        const std::string base = testsupport::tempDir();
        const std::string dir = c.make(base);
        const std::string path = dir + "/encoder-verdicts";
        writeFile(path, valid);
        EncoderProbeResult r = probeEncoders(path);
        EXPECT_EQ(r.fromCache, 0u);
        EXPECT_EQ(r.tested, candidates());
        EXPECT_EQ(names(r), names(*fresh));
        // Nothing was written there either: the valid file is as it was (not rewritten with
        // this user's mode), and the second start tests again.
        EXPECT_EQ(readFile(path), valid);
        EXPECT_EQ(probeEncoders(path).fromCache, 0u);
    }
}

// A named pipe at the cache's path: the start does not wait for a writer that never comes; the
// pipe is not a cache file, so every encoder is tested.
TEST_F(KeptVerdicts, pipeAtThePath_doesNotHoldUpTheStart) {
    const std::string dir = testsupport::tempDir() + "/vizora";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string path = dir + "/encoder-verdicts";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    auto result = std::make_shared<std::promise<EncoderProbeResult>>();
    std::future<EncoderProbeResult> done = result->get_future();
    std::thread([result, path] { result->set_value(probeEncoders(path)); }).detach();
    const bool answered = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!answered) {
        // Release the stuck reader, so that the process can end.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        done.wait();
    }
    ASSERT_TRUE(answered) << "the compressor test waited on a named pipe at the cache's path";
    const EncoderProbeResult r = done.get();
    EXPECT_EQ(r.fromCache, 0u);
    EXPECT_EQ(names(r), names(*fresh));
}
