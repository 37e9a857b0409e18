// A compressor verdict kept wrongly (passed although the encoder fails here) met through the
// window: Start through that encoder says so instead of writing a file that only looks like a
// recording.
#include "devices/encoder_catalogue.h"
#include "devices/encoder_verdict_cache.h"
#include "private_home.h"
#include "test_support.h"
#include "unit_main.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace media;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class KeptVerdictsWindow : public testsupport::WindowTest {};

}  // namespace

// A verdict kept as passed although the encoder fails here (its plugin changed without its
// key changing): the list offers it, and Start through it says so instead of writing a file
// that only looks like a recording.
TEST_F(KeptVerdictsWindow, wronglyKeptVerdict_givesAClearErrorAtStart) {
    const std::string cache = testsupport::tempDir();
    const testsupport::ScopedEnv cacheHome("XDG_CACHE_HOME", cache);
    const std::string path = defaultEncoderVerdictPath();
    ASSERT_EQ(path.rfind(cache, 0), 0u);
    probeEncoders(path);
    std::string text = readFile(path);
    size_t failed = text.find("\n0\tavenc_h263\tvideo\t");
    if (failed == std::string::npos) failed = text.find("\n0\t");
    if (failed == std::string::npos) GTEST_SKIP() << "every encoder here passes its test";
    std::string factory = text.substr(failed + 3, text.find('\t', failed + 3) - failed - 3);
    if (text.compare(failed + 4 + factory.size(), 6, "video\t") != 0) GTEST_SKIP() << "only an audio encoder fails here";
    text[failed + 1] = '1';
    writeFile(path, text);

    start();
    auto f = GstPtr<GstElementFactory>::adopt(gst_element_factory_find(factory.c_str()));
    const QString name = QString::fromUtf8(gst_element_factory_get_metadata(f.get(), GST_ELEMENT_METADATA_LONGNAME));
    const int index = form->ListBox1->findText(name, Qt::MatchExactly);
    ASSERT_GE(index, 0) << factory << " is not listed";
    choose(form->ListBox1, index);
    unit_main::OutputFileName = QString::fromStdString(testsupport::tempDir()) + "/rec.avi";
    click(form->btnStart);
    testsupport::pump(300);
    ASSERT_EQ(errors.size(), 1) << factory;
    EXPECT_TRUE(errors[0].contains(name)) << errors[0].toStdString();
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_FALSE(form->btnStop->isEnabled());
    EXPECT_FALSE(form->Timer1->isActive());
}
