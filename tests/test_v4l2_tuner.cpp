// The V4L2 analog tuner: made only for a device node with a TV tuner; on one (the vivid
// driver's TV input, a real card) channels reach the hardware as the plan's frequencies.
#include "tuner/v4l2_tuner.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <fcntl.h>
#include <fstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

TEST(V4l2Tuner, IsNoneWithoutATunerDevice) {
    const std::string file = testsupport::tempDir() + "/not-a-device";
    std::ofstream(file) << "x";
    for (const std::string& path : {std::string(), std::string("/nonexistent/video0"), std::string("/dev/null"), file})
        EXPECT_FALSE(media::makeV4l2Tuner(path)) << path;
}

// The first device node with an analog TV tuner, empty when the machine has none.
std::string firstTunerNode() {
    for (int i = 0; i < 64; ++i) {
        const std::string path = "/dev/video" + std::to_string(i);
        if (media::makeV4l2Tuner(path)) return path;
    }
    return {};
}

// The frequency the device's first analog TV tuner is set to, in Hz.
std::uint64_t deviceFrequencyHz(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return 0;
    v4l2_tuner t{};
    v4l2_frequency f{};
    std::uint64_t hz = 0;
    if (::ioctl(fd, VIDIOC_G_TUNER, &t) == 0 && ::ioctl(fd, VIDIOC_G_FREQUENCY, &f) == 0)
        hz = (t.capability & V4L2_TUNER_CAP_LOW) ? std::uint64_t(f.frequency) * 125 / 2
                                                 : std::uint64_t(f.frequency) * 125'000 / 2;
    ::close(fd);
    return hz;
}

TEST(V4l2Tuner, TunesThePlansFrequencies) {
    const std::string node = firstTunerNode();
    if (node.empty()) GTEST_SKIP() << "no V4L2 device with an analog TV tuner (load vivid to run this)";
    auto tuner = media::makeV4l2Tuner(node);
    ASSERT_TRUE(tuner);

    ASSERT_EQ(tuner->put_CountryCode(420), media::S_OK);
    ASSERT_EQ(tuner->put_InputType(0, media::TunerInputAntenna), media::S_OK);
    ASSERT_EQ(tuner->put_Channel(21, 1, 1), media::S_OK);
    EXPECT_EQ(deviceFrequencyHz(node), 471'250'000u);
    EXPECT_EQ(tuner->put_Channel(13, 1, 1), media::E_INVALIDARG);  // not in the OIRT plan

    ASSERT_EQ(tuner->put_InputType(0, media::TunerInputCable), media::S_OK);
    ASSERT_EQ(tuner->put_Channel(1, 1, 1), media::S_OK);
    EXPECT_EQ(deviceFrequencyHz(node), 49'750'000u);

    long found = -1;
    EXPECT_EQ(tuner->AutoTune(1, &found), media::S_OK);
    EXPECT_TRUE(found == 0 || found == 1);
    long strength = -1;
    EXPECT_EQ(tuner->SignalPresent(&strength), media::S_OK);
    EXPECT_EQ(strength, found);
}

}  // namespace
