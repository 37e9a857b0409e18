// The filter graph component over real GStreamer pipelines, with the demo test devices.
#include "avi_probe.h"
#include "devices/sys_dev_enum.h"
#include "graph/lists.h"
#include "graph/tfilter_graph.h"
#include "graph/video_window.h"
#include "gst/pads.h"
#include "private_home.h"
#include "test_support.h"

#include <gst/check/gsttestclock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <utility>
#include <vector>

using namespace media;

namespace {

class FilterGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        TSysDevEnum cameras(CLSID_VideoInputDeviceCategory);
        ASSERT_GT(cameras.CountFilters(), 0) << "the demo devices are expected (VIZORA_TEST_DEVICES=demo)";
        camera.BaseFilter.setMoniker(cameras.GetMoniker(0));
        graph.attach(&window);
    }
    static bool onlyComponents(TFilterGraph& g, std::initializer_list<const TGraphComponent*> components) {
        const auto& filters = g.graphBuilder()->filters();
        if (filters.size() != components.size()) return false;
        for (const auto* c : components) {
            bool found = false;
            for (const auto& e : filters) {
                if (e.filter == c->instance()) found = true;
                if (!linkedPads(e.filter->element()).empty()) found = false;
            }
            if (!found) return false;
        }
        return true;
    }
    void renderPreview() {
        graph.captureGraphBuilder()->RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, camera.baseFilter(), nullptr,
                                                  window.baseFilter());
    }

    TFilterGraph graph;
    TVideoWindow window;
    TFilter camera{"VideoSourceFilter"};
};

}  // namespace

TEST_F(FilterGraphTest, inactiveGraph_operationsDoNothingAndInterfacesAreRefused) {
    EXPECT_FALSE(graph.Active());
    EXPECT_NO_THROW(graph.Stop());
    EXPECT_NO_THROW(graph.Run());
    EXPECT_NO_THROW(graph.ClearGraph());
    EXPECT_FALSE(graph.Active());
    ICaptureGraphBuilder2* builder = graph.captureGraphBuilder();
    try {
        require(builder);
        FAIL() << "no interface expected";
    } catch (const InterfaceNotSupported& e) {
        EXPECT_STREQ(e.what(), "Interface not supported");
    }
}

TEST_F(FilterGraphTest, reset_keepsManagerWhenActive_buildsNewOneWhenInactive) {
    camera.setFilterGraph(&graph);
    graph.ResetGraph();
    ASSERT_TRUE(graph.Active());
    auto* manager = graph.graphBuilder();
    FilterPtr source = camera.instance(), renderer = window.instance();
    ASSERT_TRUE(source && renderer);
    graph.Activate();  // already active: nothing
    graph.ResetGraph();
    EXPECT_EQ(graph.graphBuilder(), manager);
    EXPECT_EQ(camera.instance(), source);
    EXPECT_EQ(window.instance(), renderer);
    graph.Deactivate();
    EXPECT_FALSE(camera.instance());
    graph.ResetGraph();
    EXPECT_NE(camera.instance(), source);
    EXPECT_NE(window.instance(), renderer);
}

TEST_F(FilterGraphTest, storingADeviceWhileActive_changesNothingUntilReentry) {
    camera.setFilterGraph(&graph);
    graph.Activate();
    FilterPtr before = camera.instance();
    camera.BaseFilter.setMoniker({});
    camera.setFilterGraph(&graph);  // attached already: nothing
    EXPECT_EQ(camera.instance(), before);
    camera.setFilterGraph(nullptr);
    camera.setFilterGraph(&graph);
    EXPECT_FALSE(camera.instance());  // no device stored: no filter
    EXPECT_THROW(camera.baseFilter(), InterfaceNotSupported);
}

TEST_F(FilterGraphTest, preview_showsFrames_andClearLeavesOnlyComponentsUnconnected) {
    camera.setFilterGraph(&graph);
    graph.ResetGraph();
    renderPreview();
    graph.Run();
    EXPECT_TRUE(testsupport::waitUntil([&] { return window.framesDelivered() > 5; }, 5000));
    graph.ClearGraph();
    EXPECT_TRUE(onlyComponents(graph, {&camera, &window}));
    // The same instances preview again after a clear.
    std::uint64_t frames = window.framesDelivered();
    renderPreview();
    graph.Run();
    EXPECT_TRUE(testsupport::waitUntil([&] { return window.framesDelivered() > frames + 5; }, 5000));
}

TEST_F(FilterGraphTest, stopWhileWriting_finishesTheFile) {
    camera.setFilterGraph(&graph);
    graph.ResetGraph();
    const std::string path = testsupport::tempDir() + "/graph.avi";
    auto* builder = graph.captureGraphBuilder();
    FilterPtr mux, writer;
    ASSERT_EQ(builder->SetOutputFileName(MEDIASUBTYPE_Avi, toUtf16(path), &mux, &writer), S_OK);
    renderPreview();
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, camera.baseFilter(), nullptr, mux), S_OK);
    graph.Run();
    testsupport::pump(1500);
    graph.Stop();
    auto probe = testsupport::probeAvi(path);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_TRUE(probe.hasIndex);
    const auto* video = probe.stream("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->width, 640);
    EXPECT_EQ(video->height, 480);
    EXPECT_GT(video->frames, 20);  // about 1.5 s at 30 frames a second, on a loaded machine too
    EXPECT_LT(video->frames, 57);
}

TEST_F(FilterGraphTest, streamThatCannotConnect_leavesNothingBehind_andThePinShowsAfterwards) {
    TSysDevEnum audioCompressors(CLSID_AudioCompressorCategory);
    if (audioCompressors.CountFilters() == 0) GTEST_SKIP() << "no audio compressor here";
    camera.setFilterGraph(&graph);
    graph.ResetGraph();
    auto* builder = graph.captureGraphBuilder();
    FilterPtr mux, writer;
    ASSERT_EQ(builder->SetOutputFileName(MEDIASUBTYPE_Avi, testsupport::tempDir() + "/none.avi", &mux, &writer), S_OK);
    // The picture through a sound compressor: the path's last links cannot be made.
    FilterPtr wrong = audioCompressors.GetBaseFilter(0);
    ASSERT_TRUE(wrong);
    graph.graphBuilder()->AddFilter(wrong, "wrong");
    const size_t filtersBefore = graph.graphBuilder()->filters().size();
    EXPECT_TRUE(Failed(builder->RenderStream(nullptr, nullptr, camera.baseFilter(), wrong, mux)));
    // Only the tee behind the camera's pin, made on first use, stays; the compressor and the
    // multiplexer keep no link of the failed path, the tee no output.
    const auto& filters = graph.graphBuilder()->filters();
    ASSERT_EQ(filters.size(), filtersBefore + 1);
    EXPECT_TRUE(linkedPads(wrong->element()).empty());
    EXPECT_EQ(linkedPads(mux->element()).size(), 1u);  // its output to the writer
    EXPECT_EQ(linkedPads(filters.back().filter->element()).size(), 1u);  // the tee's input
    // The same pin goes on to the preview through that tee.
    renderPreview();
    graph.Run();
    EXPECT_TRUE(testsupport::waitUntil([&] { return window.framesDelivered() > 3; }, 5000));
    graph.Stop();
}

TEST_F(FilterGraphTest, activeGraph_isPublishedInAPrivateFolder_andRemovedOnDeactivate) {
    const std::string runtime = testsupport::tempDir();
    chmod(runtime.c_str(), 0700);
    const testsupport::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime);
    graph.Activate();
    const std::string path = graph.publishedPath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path)).fileName().startsWith("FilterGraph 0x"));
    EXPECT_NE(path.find(" pid "), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat((runtime + "/vizora").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path)));
    graph.Deactivate();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}

TEST_F(FilterGraphTest, graphFilesOfEndedProcesses_areRemovedWhenAGraphIsPublished) {
    const std::string runtime = testsupport::tempDir();
    chmod(runtime.c_str(), 0700);
    mkdir((runtime + "/vizora").c_str(), 0700);
    // A process that has ended (killed before it could withdraw its graph) and one that runs.
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    char gone[96], alive[96];
    std::snprintf(gone, sizeof gone, "%s/vizora/FilterGraph 0x1234 pid %x.dot", runtime.c_str(), unsigned(ended));
    std::snprintf(alive, sizeof alive, "%s/vizora/FilterGraph 0x5678 pid %x.dot", runtime.c_str(), unsigned(getppid()));
    const std::string other = runtime + "/vizora/notes.txt";
    for (const QString& p : {QString(gone), QString(alive), QString::fromStdString(other)}) QFile(p).open(QIODevice::WriteOnly);
    const testsupport::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime);
    graph.Activate();
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(QFileInfo::exists(alive));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(other)));
    graph.Deactivate();
}

TEST_F(FilterGraphTest, failureDetail_travelsWithItsOwnErrorOnly) {
    camera.setFilterGraph(&graph);
    graph.ResetGraph();
    // A file that cannot be opened: Run fails with GStreamer's own words for it.
    FilterPtr mux, writer;
    auto* builder = graph.captureGraphBuilder();
    builder->SetOutputFileName(MEDIASUBTYPE_Avi, toUtf16(testsupport::tempDir() + "/no/such/folder.avi"), &mux, &writer);
    renderPreview();
    builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, camera.baseFilter(), nullptr, mux);
    std::string first;
    try {
        graph.Run();
    } catch (const GraphError& e) {
        first = e.what();
    }
    EXPECT_NE(first.find("($8004020b)."), std::string::npos) << first;
    EXPECT_EQ(first.find(AMGetErrorText(VFW_E_RUNTIME_ERROR)), std::string::npos) << first;
    // A later failure with the same status carries no text of the first.
    EXPECT_EQ(std::string(GraphError(VFW_E_RUNTIME_ERROR).what()), AMGetErrorText(VFW_E_RUNTIME_ERROR) + " ($8004020b).");
}

namespace {

// What the process logs meanwhile, by category.
std::vector<std::pair<std::string, std::string>>* captured = nullptr;
void capture(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (captured) captured->emplace_back(context.category ? context.category : "", text.toStdString());
}

}  // namespace

TEST_F(FilterGraphTest, gstreamersDebugText_goesToItsLogCategory_offUnlessAskedFor) {
    std::vector<std::pair<std::string, std::string>> messages;
    captured = &messages;
    QtMessageHandler previous = qInstallMessageHandler(capture);
    auto failRun = [&] {
        graph.ResetGraph();
        FilterPtr mux, writer;
        auto* builder = graph.captureGraphBuilder();
        builder->SetOutputFileName(MEDIASUBTYPE_Avi, testsupport::tempDir() + "/no/such/folder.avi", &mux, &writer);
        builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, camera.baseFilter(), nullptr, mux);
        EXPECT_THROW(graph.Run(), GraphError);
    };
    camera.setFilterGraph(&graph);
    failRun();
    const size_t byDefault = messages.size();
    QLoggingCategory::setFilterRules("vizora.gstreamer=true");
    failRun();
    QLoggingCategory::setFilterRules({});
    qInstallMessageHandler(previous);
    captured = nullptr;
    EXPECT_EQ(byDefault, 0u);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].first, "vizora.gstreamer");
    // The element that reported it, its text and GStreamer's debug text (the source file of the
    // element and the system's reason).
    EXPECT_NE(messages[0].second.find("filesink"), std::string::npos) << messages[0].second;
    EXPECT_NE(messages[0].second.find("gstfilesink.c"), std::string::npos) << messages[0].second;
}

TEST_F(FilterGraphTest, position_isTheGraphsOwnRunningTime_whateverItsClockSays) {
    // A device's clock whose time leaps after the graph took its base time from it, as
    // PipeWire's does (from zero to the system's uptime): the position still counts from the run.
    camera.setFilterGraph(&graph);
    graph.ResetGraph();
    renderPreview();
    GstPtr<GstClock> clock = GstPtr<GstClock>::adopt(gst_test_clock_new_with_start_time(0));
    gst_pipeline_use_clock(GST_PIPELINE(graph.graphBuilder()->pipeline()), clock.get());
    graph.Run();
    testsupport::pump(300);
    gst_test_clock_set_time(GST_TEST_CLOCK(clock.get()), 26 * 60 * GST_SECOND);
    std::int64_t position = -1;
    ASSERT_EQ(graph.mediaSeeking()->GetCurrentPosition(&position), S_OK);
    EXPECT_GE(position, 2'000'000);    // 0.2 s of the 0.3 s it ran, in 100 ns units
    EXPECT_LT(position, 50'000'000);  // not the 26 minutes the clock shows
    graph.Stop();
}
