// The " TV tuner " panel on the real window, with the test TV card's tuner: what each control
// sends to the tuner, the auto-tune run, and the controls' silence without a tuner.
#include "tuner/test_tuner.h"
#include "main_form.h"
#include "test_support.h"
#include "unit_main.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Requests = std::vector<std::string>;

// The requests of the given kind ("AutoTune(" ...) the test tuners received.
Requests requestsStartingWith(const std::string& prefix) {
    Requests out;
    for (const std::string& r : media::testTunerRequests())
        if (r.rfind(prefix, 0) == 0) out.push_back(r);
    return out;
}

class TunerControls : public testsupport::WindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start("demo"));
        ASSERT_NO_FATAL_FAILURE(selectVideoDevice("Vizora Test TV Card"));
        ASSERT_TRUE(unit_main::TVTuner) << "the TV card's tuner is the window's tuner";
        media::clearTestTunerRequests();
    }

    void TearDown() override {
        WindowTest::TearDown();
        EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    }

    // Chooses a video device as the user does, from the list.
    void selectVideoDevice(const QString& name) {
        const int index = form->VideoCapFilters->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        form->VideoCapFilters->setCurrentIndex(index);
        Q_EMIT form->VideoCapFilters->activated(index);
    }

    void typeInto(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
        ASSERT_EQ(edit->text(), text);
    }

    // Processes events until an auto-tune run has stopped requesting (its last request
    // lies 300 ms back).
    void waitForQuietTuner() {
        size_t seen = media::testTunerRequests().size();
        for (int quietTurns = 0; quietTurns < 30;) {
            testsupport::pump(10);
            const size_t now = media::testTunerRequests().size();
            quietTurns = now == seen ? quietTurns + 1 : 0;
            seen = now;
        }
    }
};

TEST_F(TunerControls, InputTypeSendsTheChosenItemForInputOne) {
    QTest::mouseClick(form->rdgTunerInputType->button(0), Qt::LeftButton);
    QTest::mouseClick(form->rdgTunerInputType->button(1), Qt::LeftButton);
    QTest::mouseClick(form->rdgTunerInputType->button(1), Qt::LeftButton);  // already chosen
    EXPECT_EQ(media::testTunerRequests(), (Requests{"put_InputType(1,0)", "put_InputType(1,1)"}));
}

TEST_F(TunerControls, CountryCodeIsSentOnlyWhenZeroOrMore) {
    struct Case {
        const char* text;
        Requests sent;
    } cases[] = {
        {"420", {"put_CountryCode(420)"}},
        {"0", {"put_CountryCode(0)"}},
        {"$1A4", {"put_CountryCode(420)"}},
        {"  49", {"put_CountryCode(49)"}},
        {"-3", {}},
        {"", {}},
        {"abc", {}},
        {"44 ", {}},
    };
    // The starting text is sent as it stands.
    QTest::mouseClick(form->btnSetCountryCode, Qt::LeftButton);
    EXPECT_EQ(media::testTunerRequests(), (Requests{"put_CountryCode(420)"}));
    for (const Case& c : cases) {
        media::clearTestTunerRequests();
        typeInto(form->edtCountryCode, QString::fromUtf8(c.text));
        QTest::mouseClick(form->btnSetCountryCode, Qt::LeftButton);
        EXPECT_EQ(media::testTunerRequests(), c.sent) << "text \"" << c.text << "\"";
    }
}

TEST_F(TunerControls, ChannelIsSentUnlessMinusOne) {
    struct Case {
        const char* text;
        Requests sent;
    } cases[] = {
        {"21", {"put_Channel(21,1,1)"}},
        {"0x22", {"put_Channel(34,1,1)"}},
        {"-5", {"put_Channel(-5,1,1)"}},
        {"0", {"put_Channel(0,1,1)"}},
        {"-1", {}},
        {"", {}},
        {"2a", {}},
    };
    // "edtTVChannel", the starting text, does not convert.
    QTest::mouseClick(form->btnSelect, Qt::LeftButton);
    EXPECT_TRUE(media::testTunerRequests().empty());
    for (const Case& c : cases) {
        media::clearTestTunerRequests();
        typeInto(form->edtTVChannel, QString::fromUtf8(c.text));
        QTest::mouseClick(form->btnSelect, Qt::LeftButton);
        EXPECT_EQ(media::testTunerRequests(), c.sent) << "text \"" << c.text << "\"";
    }
}

TEST_F(TunerControls, AutoTuneMakes69RequestsForChannelOneWhileTheWindowKeepsAnswering) {
    form->Label2->setText(QStringLiteral("Label2"));
    QTest::mouseClick(form->btnStartScan, Qt::LeftButton);
    // The click returns before the run is over: the requests come one per event-loop turn.
    EXPECT_LT(requestsStartingWith("AutoTune(").size(), 69u);
    // A second press during the run starts no second run.
    QTest::mouseClick(form->btnStartScan, Qt::LeftButton);
    waitForQuietTuner();
    EXPECT_EQ(media::testTunerRequests(), Requests(69, "AutoTune(1)"));
    // The demo card has no station on channel 1.
    EXPECT_EQ(form->Label2->text(), QStringLiteral("0"));

    // Once finished, a press starts a new run.
    media::clearTestTunerRequests();
    QTest::mouseClick(form->btnStartScan, Qt::LeftButton);
    waitForQuietTuner();
    EXPECT_EQ(requestsStartingWith("AutoTune(").size(), 69u);
}

TEST_F(TunerControls, AutoTuneRunEndsWhenTheVideoDeviceChanges) {
    QTest::mouseClick(form->btnStartScan, Qt::LeftButton);
    selectVideoDevice("Vizora Test Camera");
    EXPECT_FALSE(unit_main::TVTuner);
    waitForQuietTuner();
    EXPECT_LT(requestsStartingWith("AutoTune(").size(), 69u);

    // Back on the TV card, its new tuner takes a new run in full.
    selectVideoDevice("Vizora Test TV Card");
    ASSERT_TRUE(unit_main::TVTuner);
    media::clearTestTunerRequests();
    QTest::mouseClick(form->btnStartScan, Qt::LeftButton);
    waitForQuietTuner();
    EXPECT_EQ(requestsStartingWith("AutoTune(").size(), 69u);
}

TEST_F(TunerControls, StopAndFrequencyOverrideControlsChangeNothing) {
    form->Label2->setText(QStringLiteral("Label2"));
    QTest::mouseClick(form->btnStopScan, Qt::LeftButton);
    QTest::mouseClick(form->chkSetFrequencyOverride, Qt::LeftButton);
    QTest::mouseClick(form->btnDeleteFrequencyOverride, Qt::LeftButton);
    QTest::mouseClick(form->chkEnableFrequencyOverrides, Qt::LeftButton);
    testsupport::pump(50);
    EXPECT_TRUE(media::testTunerRequests().empty());
    EXPECT_EQ(form->Label2->text(), QStringLiteral("Label2"));
    EXPECT_EQ(form->edtChannelFrequency->text(), QStringLiteral("edtChannelFrequency"));
    EXPECT_EQ(form->ListBox3->count(), 0);
}

TEST_F(TunerControls, WithoutATunerEveryControlDoesNothing) {
    selectVideoDevice("Vizora Test Camera");
    ASSERT_FALSE(unit_main::TVTuner) << "a camera has no tuner";
    form->Label2->setText(QStringLiteral("Label2"));
    typeInto(form->edtTVChannel, QStringLiteral("21"));
    QTest::mouseClick(form->rdgTunerInputType->button(1), Qt::LeftButton);
    QTest::mouseClick(form->btnSetCountryCode, Qt::LeftButton);
    QTest::mouseClick(form->btnSelect, Qt::LeftButton);
    QTest::mouseClick(form->btnStartScan, Qt::LeftButton);
    QTest::mouseClick(form->btnStopScan, Qt::LeftButton);
    QTest::mouseClick(form->chkSetFrequencyOverride, Qt::LeftButton);
    testsupport::pump(100);
    EXPECT_TRUE(media::testTunerRequests().empty());
    EXPECT_EQ(form->Label2->text(), QStringLiteral("Label2"));
}

// A card with a station on channel 1: the found value shown is the one the tuner reported.
class TunerControlsOnStation : public testsupport::WindowTest {};

TEST_F(TunerControlsOnStation, Label2ShowsTheFoundSignal) {
    ASSERT_NO_FATAL_FAILURE(start("tvcard Station One Card\n"
                                  "  format YUY2 320x240 25\n"
                                  "  stations 1 5\n"));
    ASSERT_TRUE(unit_main::TVTuner);
    media::clearTestTunerRequests();
    QTest::mouseClick(form->btnStartScan, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([] { return requestsStartingWith("AutoTune(").size() == 69; }, 20000));
    testsupport::pump(50);
    EXPECT_EQ(form->Label2->text(), QStringLiteral("1"));
    EXPECT_TRUE(errors.empty()) << errors.join("\n").toStdString();
}

}  // namespace
