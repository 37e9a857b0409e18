// The main window as designed: every control's class, container, position, size, caption and
// initial state; the window's caption, frame, colour and font; the tab order in each container;
// the non-visual components' stored settings. The window is built without its start-up
// sequence (FormCreate), as it stands when its components have loaded.
#include "main_form.h"
#include "recording_clock.h"
#include "devices/device_provider.h"
#include "label_paint_times.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QBackingStore>
#include <QPaintEvent>
#include <QFontInfo>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace {

const QColor kSkyBlue(166, 202, 240);

enum class Kind { GroupBox, Label, Button, Edit, Combo, CheckBox, RadioGroup, ListBox, VideoWindow };

bool isKind(QWidget* w, Kind k) {
    switch (k) {
    case Kind::GroupBox: return dynamic_cast<QGroupBox*>(w) && !dynamic_cast<TRadioGroup*>(w);
    case Kind::Label: return dynamic_cast<QLabel*>(w);
    case Kind::Button: return dynamic_cast<QPushButton*>(w);
    case Kind::Edit: return dynamic_cast<QLineEdit*>(w);
    case Kind::Combo: return dynamic_cast<QComboBox*>(w);
    case Kind::CheckBox: return dynamic_cast<QCheckBox*>(w);
    case Kind::RadioGroup: return dynamic_cast<TRadioGroup*>(w);
    case Kind::ListBox: return dynamic_cast<QListWidget*>(w);
    case Kind::VideoWindow: return dynamic_cast<TVideoWindowControl*>(w);
    }
    return false;
}

// The caption a control shows (empty for a combo box or list box, which must also be empty).
QString captionOf(QWidget* w) {
    if (auto* g = dynamic_cast<QGroupBox*>(w)) return g->title();
    if (auto* l = dynamic_cast<QLabel*>(w)) return l->text();
    if (auto* b = dynamic_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = dynamic_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = dynamic_cast<QComboBox*>(w)) return c->currentText();
    return QString();
}

struct Row {
    const char* name;
    Kind kind;
    const char* parent;
    QRect geometry;
    QString caption;
    bool enabled = true;
    std::optional<bool> checked = std::nullopt;    // check boxes
    std::optional<bool> editable = std::nullopt;   // combo boxes
    int dropDownCount = 0;                         // combo boxes
};

const std::vector<Row>& designedControls() {
    static const std::vector<Row> rows = {
        {"GroupBox1", Kind::GroupBox, "VideoForm", {392, 8, 249, 113}, " Záznam "},
        {"Label1", Kind::Label, "GroupBox1", {91, 31, 148, 29}, "00:00:00:000"},
        {"btnStart", Kind::Button, "GroupBox1", {16, 24, 65, 20}, "Start", false},
        {"btnStop", Kind::Button, "GroupBox1", {16, 47, 65, 23}, "Stop", false},
        {"Edit1", Kind::Edit, "GroupBox1", {8, 78, 209, 21}, "Edit1"},
        {"btnUloz", Kind::Button, "GroupBox1", {220, 78, 23, 21}, "..."},
        {"VideoWindow", Kind::VideoWindow, "VideoForm", {16, 8, 369, 265}, ""},
        {"GroupBox2", Kind::GroupBox, "VideoForm", {392, 128, 249, 145}, " Kodeky "},
        {"ListBox1", Kind::Combo, "GroupBox2", {8, 16, 233, 21}, "", true, {}, true, 8},
        {"btnNastav", Kind::Button, "GroupBox2", {87, 43, 75, 22}, "Nastav kodek"},
        {"cbZvuk", Kind::CheckBox, "GroupBox2", {8, 65, 129, 17}, "Uložit zvukovou stopu", true, true},
        {"ListBox2", Kind::Combo, "GroupBox2", {8, 84, 233, 21}, "", true, {}, true, 8},
        {"GroupBox5", Kind::GroupBox, "VideoForm", {8, 280, 633, 97}, " Nastavení zařízení "},
        {"InputLines", Kind::Combo, "GroupBox5", {8, 68, 201, 21}, "", true, {}, false, 16},
        {"VideoCapFilters", Kind::Combo, "GroupBox5", {8, 20, 185, 21}, "", true, {}, true, 16},
        {"VideoFormats", Kind::Combo, "GroupBox5", {200, 20, 425, 21}, "", true, {}, true, 16},
        {"AudioCapFilters", Kind::Combo, "GroupBox5", {8, 44, 145, 21}, "", true, {}, true, 16},
        {"AudioFormats", Kind::Combo, "GroupBox5", {160, 44, 465, 21}, "", true, {}, true, 16},
        {"GroupBox3", Kind::GroupBox, "VideoForm", {648, 8, 225, 369}, " TV tuner "},
        {"Label2", Kind::Label, "GroupBox3", {176, 88, 32, 13}, "Label2"},
        {"rdgTunerInputType", Kind::RadioGroup, "GroupBox3", {8, 24, 89, 57}, " Vstup "},
        {"grbCountryCode", Kind::GroupBox, "GroupBox3", {104, 24, 113, 57}, " Kod zeme "},
        {"edtCountryCode", Kind::Edit, "grbCountryCode", {8, 20, 49, 21}, "420"},
        {"btnSetCountryCode", Kind::Button, "grbCountryCode", {63, 19, 42, 22}, "nastav"},
        {"grbTVChannel", Kind::GroupBox, "GroupBox3", {8, 90, 209, 271}, " TV kanal "},
        {"edtTVChannel", Kind::Edit, "grbTVChannel", {8, 23, 33, 21}, "edtTVChannel"},
        {"btnSelect", Kind::Button, "grbTVChannel", {45, 23, 42, 22}, "nastav"},
        {"grbFrequencyOverride", Kind::GroupBox, "grbTVChannel", {102, 94, 99, 107}, " Frequence "},
        {"edtChannelFrequency", Kind::Edit, "grbFrequencyOverride", {8, 42, 81, 21}, "edtChannelFrequency"},
        {"btnDeleteFrequencyOverride", Kind::Button, "grbFrequencyOverride", {50, 72, 40, 22}, "Smazat"},
        {"chkSetFrequencyOverride", Kind::Button, "grbFrequencyOverride", {8, 72, 40, 22}, "nastav"},
        {"chkEnableFrequencyOverrides", Kind::CheckBox, "grbFrequencyOverride", {9, 17, 60, 17}, "Povolit", true,
         false},
        {"grbTVScan", Kind::GroupBox, "grbTVChannel", {120, 16, 81, 71}, "Autoladeni"},
        {"btnStopScan", Kind::Button, "grbTVScan", {8, 43, 65, 22}, "Stop"},
        {"btnStartScan", Kind::Button, "grbTVScan", {8, 18, 65, 22}, "Start"},
        {"ListBox3", Kind::ListBox, "grbTVChannel", {8, 110, 81, 99}, ""},
    };
    return rows;
}

QString accessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// The widgets the Tab key reaches, in order, starting from the window.
std::vector<QWidget*> focusChain(QWidget* window) {
    std::vector<QWidget*> chain;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) chain.push_back(w);
    return chain;
}

}  // namespace

TEST(WindowLayout, everyControl_asDesigned) {
    TVideoForm form;
    for (const Row& row : designedControls()) {
        SCOPED_TRACE(row.name);
        auto* w = form.findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(isKind(w, row.kind));
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), row.parent);
        EXPECT_EQ(w->geometry(), row.geometry);
        EXPECT_EQ(captionOf(w), row.caption);
        EXPECT_EQ(w->isEnabled(), row.enabled);
        // Screen readers read a control with a caption by its caption, the others by a name.
        if (row.caption.isEmpty() || row.kind == Kind::Edit) {
            EXPECT_FALSE(accessibleName(w).isEmpty());
        } else {
            EXPECT_EQ(accessibleName(w), row.caption);
        }
        if (row.checked) {
            EXPECT_EQ(dynamic_cast<QCheckBox*>(w)->isChecked(), *row.checked);
        }
        if (auto* c = dynamic_cast<QComboBox*>(w)) {
            EXPECT_EQ(c->isEditable(), row.editable.value_or(true));
            EXPECT_EQ(c->maxVisibleItems(), row.dropDownCount);
            EXPECT_EQ(c->count(), 0);
            EXPECT_EQ(c->currentIndex(), -1);
        }
        if (row.kind == Kind::GroupBox || row.kind == Kind::RadioGroup) {
            EXPECT_TRUE(w->autoFillBackground());
            EXPECT_EQ(w->palette().color(QPalette::Window), kSkyBlue);
        }
    }
    EXPECT_EQ(form.ListBox3->count(), 0);

    // The radio group: two items in one column inside the group, none chosen.
    ASSERT_EQ(form.rdgTunerInputType->count(), 2);
    EXPECT_EQ(form.rdgTunerInputType->button(0)->text(), "Kabel");
    EXPECT_EQ(form.rdgTunerInputType->button(1)->text(), "Antena");
    EXPECT_EQ(form.rdgTunerInputType->ItemIndex(), -1);
    form.show();  // a hidden group is arranged when it is first shown
    const QRect first = form.rdgTunerInputType->button(0)->geometry();
    const QRect second = form.rdgTunerInputType->button(1)->geometry();
    EXPECT_EQ(first.left(), second.left());
    EXPECT_EQ(first.size(), second.size());
    EXPECT_LE(first.bottom(), second.top());
    EXPECT_TRUE(form.rdgTunerInputType->rect().contains(first.united(second)));
    EXPECT_GE(first.top(), QFontMetrics(form.font()).height());  // below the caption
}

TEST(WindowLayout, window_captionFrameColourAndFont) {
    TVideoForm form;
    EXPECT_EQ(form.objectName(), "VideoForm");
    EXPECT_EQ(form.windowTitle(), "Vizora - video");
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(form.isWindow());
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_TRUE(form.autoFillBackground());
    EXPECT_EQ(form.palette().color(QPalette::Window), kSkyBlue);
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(QFontInfo(form.font()).styleHint(), QFont::SansSerif);
    EXPECT_EQ(form.Edit1->font(), form.font());  // controls take the window's font
    EXPECT_EQ(form.Label1->font().pixelSize(), 23);
    EXPECT_TRUE(form.Label1->font().bold());
    EXPECT_EQ(form.Label1->font().family(), form.font().family());
    const QFontMetrics clockMetrics(form.Label1->font());
    for (const char* widest : {"00:00:00:000", "88:88:88:888", "23:59:59:999"})
        EXPECT_LE(clockMetrics.horizontalAdvance(QString::fromLatin1(widest)), form.Label1->width()) << widest << " is cut off";

    // The outer size includes the frame once the window is shown; the position is the frame's.
    form.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form.frameGeometry().size() == QSize(890, 420); }, 3000))
        << "outer " << form.frameGeometry().width() << "x" << form.frameGeometry().height();
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(214, 205));

    // Resizing the window moves and resizes no control.
    form.resize(600, 300);
    testsupport::pump(50);
    EXPECT_EQ(form.GroupBox3->geometry(), QRect(648, 8, 225, 369));
    EXPECT_EQ(form.VideoWindow->geometry(), QRect(16, 8, 369, 265));
}

// Where the window fits the screen's available area it takes its designed position; where it
// does not, it moves just enough to fit. The test programs run on screens of several sizes and
// scale factors (tests/CMakeLists.txt); each run looks up its screen, in device-independent
// pixels, in the table.
TEST(WindowPosition, designedWhereItFits_elseMovedJustEnoughToFit) {
    struct Case {
        QSize available;
        QPoint outerTopLeft;
        const char* what;
    };
    const std::vector<Case> cases = {
        {{1920, 1200}, {214, 205}, "1920x1200 at scale 1, or 3840x2400 at 2: fits as designed"},
        {{960, 600}, {70, 180}, "1920x1200 at scale 2: moved left by 144 and up by 25"},
        {{800, 800}, {0, 205}, "800x800: too narrow, left edge on the screen's, top as designed"},
    };
    TVideoForm form;
    const QRect available = form.screen()->availableGeometry();
    const auto c = std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.available == available.size(); });
    if (c == cases.end())
        GTEST_SKIP() << "no expected position for a screen of " << available.width() << "x" << available.height();
    SCOPED_TRACE(c->what);
    form.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form.frameGeometry().size() == QSize(890, 420); }, 3000))
        << "outer " << form.frameGeometry().width() << "x" << form.frameGeometry().height();
    EXPECT_EQ(form.frameGeometry().topLeft(), c->outerTopLeft)
        << "at " << form.frameGeometry().left() << "," << form.frameGeometry().top();
    if (available.width() >= 890 && available.height() >= 420) {
        EXPECT_TRUE(available.contains(form.frameGeometry()));
    }
}

TEST(WindowLayout, tabOrder_followsTheDesignedOrderInEachContainer) {
    TVideoForm form;
    const std::map<QString, std::vector<QString>> designed = {
        // The video window takes no focus: Tab passes it by.
        {"VideoForm", {"GroupBox1", "GroupBox2", "GroupBox5", "GroupBox3"}},
        {"GroupBox1", {"btnStart", "btnStop", "Edit1", "btnUloz"}},
        {"GroupBox2", {"ListBox1", "btnNastav", "cbZvuk", "ListBox2"}},
        {"GroupBox5", {"InputLines", "VideoCapFilters", "VideoFormats", "AudioCapFilters", "AudioFormats"}},
        {"GroupBox3", {"rdgTunerInputType", "grbCountryCode", "grbTVChannel"}},
        {"grbCountryCode", {"edtCountryCode", "btnSetCountryCode"}},
        {"grbTVChannel", {"edtTVChannel", "btnSelect", "grbFrequencyOverride", "grbTVScan", "ListBox3"}},
        {"grbFrequencyOverride",
         {"edtChannelFrequency", "btnDeleteFrequencyOverride", "chkSetFrequencyOverride",
          "chkEnableFrequencyOverrides"}},
        {"grbTVScan", {"btnStopScan", "btnStartScan"}},
    };
    // Where Tab goes: the focusable widgets in chain order, each counted for the control of
    // the container that is or holds it.
    std::vector<QWidget*> stops;
    for (QWidget* w : focusChain(&form))
        if (w->focusPolicy() & Qt::TabFocus) stops.push_back(w);
    for (const auto& [container, expected] : designed) {
        SCOPED_TRACE(container.toStdString());
        std::vector<QString> found;
        for (QWidget* w : stops) {
            QWidget* control = w;
            while (control->parentWidget() && control->parentWidget()->objectName() != container)
                control = control->parentWidget();
            if (!control->parentWidget()) continue;  // outside this container
            if (found.empty() || found.back() != control->objectName()) found.push_back(control->objectName());
        }
        EXPECT_EQ(found, expected);
    }

    // Tab from the first control walks the focusable ones in that order.
    form.show();
    form.activateWindow();
    form.Edit1->setFocus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == form.Edit1; }, 2000));
    const std::vector<QWidget*> expectedStops = {form.btnUloz,         form.ListBox1,     form.btnNastav,
                                                 form.cbZvuk,          form.ListBox2,     form.InputLines,
                                                 form.VideoCapFilters, form.VideoFormats, form.AudioCapFilters,
                                                 form.AudioFormats};
    for (QWidget* next : expectedStops) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        EXPECT_TRUE(now == next || (now && now->parentWidget() == next)) << next->objectName().toStdString();
    }
}

TEST(WindowLayout, nonVisualComponents_haveTheirStoredSettings) {
    TVideoForm form;
    EXPECT_EQ(form.FilterGraph->Mode, media::TFilterGraph::gmCapture);
    EXPECT_TRUE(form.FilterGraph->GraphEdit);
    EXPECT_FALSE(form.FilterGraph->Active());
    EXPECT_TRUE(form.FilterGraph->isAttached(&form.VideoWindow->component()));

    EXPECT_EQ(form.VideoSourceFilter->BaseFilter.DataLength(), 0u);
    EXPECT_EQ(form.VideoSourceFilter->FilterGraph(), nullptr);
    EXPECT_EQ(form.AudioSourceFilter->BaseFilter.moniker(), media::mpegLayer3Moniker());
    EXPECT_EQ(form.AudioSourceFilter->FilterGraph(), nullptr);
    EXPECT_FALSE(form.FilterGraph->isAttached(form.VideoSourceFilter));
    EXPECT_FALSE(form.FilterGraph->isAttached(form.AudioSourceFilter));

    EXPECT_EQ(form.Timer1->objectName(), "Timer1");
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 16);  // 1 ms as designed: a window timer's real period

    EXPECT_EQ(form.SaveDialog1->FileName, "zaznam");
    EXPECT_EQ(form.SaveDialog1->Filter, "avi|*.avi");
    EXPECT_NE(form.XPManifest1, nullptr);
}

namespace {

class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;
    QRect widest;  // the widest area one paint repainted

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            const QRect area = static_cast<QPaintEvent*>(e)->rect();
            if (area.width() > widest.width()) widest = area;
        }
        return false;
    }
};

// The window's pixels in `area` of `w`, as the screen shows them: the window's back buffer,
// which holds what was last painted and flushed (in device pixels).
QImage onScreen(QWidget* w, const QRect& area) {
    QBackingStore* store = w->window()->backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image) return {};
    const QImage& window = *static_cast<const QImage*>(store->paintDevice());
    const qreal scale = window.devicePixelRatio();
    const QRect at(w->mapTo(w->window(), area.topLeft()) * scale, area.size() * scale);
    return window.copy(at);
}

}  // namespace

// The clock changes its text some 60 times a second while recording: each change repaints the
// label alone, not the group box under it, and the label looks as a plain label over the group
// box looks.
TEST(WindowLayout, clockLabel_repaintsOnlyItself_andLooksAsDesigned) {
    TVideoForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The copy beneath the label is made once the window has settled.
    ASSERT_TRUE(testsupport::waitUntil([&] { return form.Label1->testAttribute(Qt::WA_OpaquePaintEvent); }, 3000));
    testsupport::pump(20);
    PaintCount group(form.GroupBox1), label(form.Label1);
    for (const char* text : {"00:00:01:234", "00:00:01:250", "00:00:01:266", "12:34:56:789"}) {
        form.Label1->setText(QString::fromLatin1(text));
        testsupport::pump(20);
    }
    EXPECT_GE(label.paints, 4);
    EXPECT_EQ(group.paints, 0);

    const QRect area = form.Label1->rect();
    const QImage shown = onScreen(form.Label1, area);
    // The same text painted the plain way, Qt painting the group box beneath the label.
    delete form.Label1->findChild<QObject*>(QStringLiteral("BackgroundCopy"));
    form.Label1->setAttribute(Qt::WA_OpaquePaintEvent, false);
    form.Label1->repaint();
    testsupport::pump(20);
    const QImage plain = onScreen(form.Label1, area);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), plain.convertToFormat(QImage::Format_RGB32));
    EXPECT_GT(group.paints, 0);  // the check above compared against a repainted group box
}

// The clock's new texts repaint only the span of the label in which they differ from the last
// one (mostly its last digits); after any run of such partial repaints the label shows what a
// whole repaint of its text shows. Texts taken one by one and texts gathered for the preview's
// next frame, whose repaint covers all that changed since the last one.
TEST(WindowLayout, clockLabel_repaintsOnlyWhatChanged_andLooksAsAWholeRepaint) {
    struct Case {
        const char* name;
        int textsPerRepaint;  // 0: taken without a pace-setter, a frame's time apart, each repainted at once
    };
    for (const Case& c : {Case{"on its own", 0}, Case{"with the preview, one text", 1}, Case{"with the preview, three texts", 3}}) {
        SCOPED_TRACE(c.name);
        TVideoForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(testsupport::waitUntil([&] { return form.Label1->testAttribute(Qt::WA_OpaquePaintEvent); }, 3000));
        ASSERT_TRUE(form.Label1->paintsFromPreparedGlyphs());
        const QRect area = form.Label1->rect();
        auto shownAsWhole = [&] {
            const QImage shown = onScreen(form.Label1, area);
            form.Label1->repaint();
            return shown.convertToFormat(QImage::Format_RGB32) ==
                   onScreen(form.Label1, area).convertToFormat(QImage::Format_RGB32);
        };
        // Ticks of 16 ms across a second, a minute and an hour (each digit's place changes),
        // then a day's end and a text of other characters (repainted whole).
        std::vector<QString> texts;
        for (std::int64_t ms : {59'950, 3'599'950, 86'399'950})
            for (int i = 0; i < 8; ++i) texts.push_back(ui::formatRecordingClock((ms + i * 16) * 10'000));
        texts.push_back(QStringLiteral("19:58:07:111"));
        texts.push_back(QStringLiteral("--:--"));
        texts.push_back(QStringLiteral("00:00:00:016"));
        // On its own the label repaints at most every kOwnPaceMs; with the preview, with its frames.
        const int spacing = c.textsPerRepaint == 0 ? PacedLabel::kOwnPaceMs + 5 : 5;
        int taken = 0;
        for (const QString& text : texts) {
            if (c.textsPerRepaint > 0 && taken == 0) form.Label1->paceSetterRepaints();  // a frame: the texts wait for the next
            form.Label1->setTextPaced(text);
            if (c.textsPerRepaint > 0 && ++taken == c.textsPerRepaint) {
                form.Label1->paceSetterRepaints();  // the next frame repaints what they changed
                taken = 0;
            }
            testsupport::pump(spacing);
            if (taken == 0) {
                EXPECT_TRUE(shownAsWhole()) << text.toStdString();
            }
        }

        // A change of the milliseconds alone repaints little of the label.
        form.Label1->setTextPaced(QStringLiteral("00:00:01:234"));
        testsupport::pump(spacing);
        PaintCount label(form.Label1);
        if (c.textsPerRepaint > 0) form.Label1->paceSetterRepaints();
        form.Label1->setTextPaced(QStringLiteral("00:00:01:250"));
        if (c.textsPerRepaint > 0) form.Label1->paceSetterRepaints();
        testsupport::pump(spacing);
        EXPECT_EQ(label.paints, 1);
        EXPECT_LT(label.widest.width(), area.width() / 2) << "repainted " << label.widest.width() << " of " << area.width();
        EXPECT_TRUE(shownAsWhole());
    }
}

// Without a pace-setter (a preview drawn by its own video sink) the clock's 16 ms ticks are
// painted as they come, but never two within kOwnPaceMs (every other tick: about a camera's
// frame rate), and the last time taken is on the screen soon after the ticks stop.
TEST(WindowLayout, clockLabel_onItsOwn_paintsAtMostOnceAFrameTime_andTheLastTimeShows) {
    TVideoForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(testsupport::waitUntil([&] { return form.Label1->testAttribute(Qt::WA_OpaquePaintEvent); }, 3000));
    testsupport::LabelPaintTimes paints(form.Label1);
    QString last;
    for (int i = 1; i <= 40; ++i) {
        last = ui::formatRecordingClock(std::int64_t(i) * 16 * 10'000);
        form.Label1->setTextPaced(last);
        testsupport::pump(16);
    }
    testsupport::pump(PacedLabel::kOwnPaceMs + 50);
    ASSERT_GE(paints.at.size(), 10u) << "the clock must keep moving";
    EXPECT_GE(paints.shortestGapMs(), PacedLabel::kOwnPaceMs - 1);
    EXPECT_EQ(paints.lastPainted, last);
}

// While no accessibility client is active the clock's ticks are not handed to QLabel (whose
// setText costs a tick more than the rest of it); what the label is asked and shows is still
// the latest time: its text, its accessible name once a client becomes active, a text set
// through QLabel itself meanwhile, and QLabel's own copy after a second at most.
TEST(WindowLayout, clockLabel_namesTheTimeShown_toAClientThatComes_andTakesATextSetAsALabel) {
    TVideoForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(testsupport::waitUntil([&] { return form.Label1->testAttribute(Qt::WA_OpaquePaintEvent); }, 3000));
    ASSERT_FALSE(QAccessible::isActive());  // the offscreen platform has no accessibility bridge
    auto restore = qScopeGuard([] { QAccessible::setActive(false); });
    const QRect area = form.Label1->rect();
    auto shownAsWhole = [&] {
        const QImage shown = onScreen(form.Label1, area);
        form.Label1->repaint();
        return shown.convertToFormat(QImage::Format_RGB32) == onScreen(form.Label1, area).convertToFormat(QImage::Format_RGB32);
    };
    for (const char* text : {"00:00:01:234", "00:00:01:250", "00:00:02:002"}) {
        form.Label1->setTextPaced(QString::fromLatin1(text));
        EXPECT_EQ(form.Label1->text(), QString::fromLatin1(text));
    }
    // A client comes: the accessible name is the time shown, and stays so at every tick.
    QAccessible::setActive(true);
    EXPECT_EQ(accessibleName(form.Label1), QStringLiteral("00:00:02:002"));
    QAccessible::setActive(false);

    // A text set through QLabel while the label's copy waits is the one shown.
    form.Label1->setTextPaced(QStringLiteral("00:00:02:018"));
    static_cast<QLabel*>(form.Label1)->setText(QStringLiteral("12:00:00:000"));
    testsupport::pump(20);
    EXPECT_EQ(form.Label1->text(), QStringLiteral("12:00:00:000"));
    EXPECT_TRUE(shownAsWhole());
    form.Label1->setTextPaced(QStringLiteral("12:00:00:016"));
    testsupport::pump(PacedLabel::kOwnPaceMs + 10);
    EXPECT_EQ(form.Label1->text(), QStringLiteral("12:00:00:016"));
    EXPECT_TRUE(shownAsWhole());

    // What is read through QLabel is never much older than what is shown.
    testsupport::pump(PacedLabel::kLongestHoldMs + 100);
    form.Label1->setTextPaced(QStringLiteral("12:00:01:116"));
    EXPECT_EQ(static_cast<QLabel*>(form.Label1)->text(), QStringLiteral("12:00:01:116"));
}

// The clock's texts are painted from glyphs shaped once for its font: each looks as a plain
// label with the same font, size and place shows it.
TEST(WindowLayout, clockLabel_paintsItsTextsAsAPlainLabelDoes) {
    TVideoForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(testsupport::waitUntil([&] { return form.Label1->testAttribute(Qt::WA_OpaquePaintEvent); }, 3000));
    QLabel plain(form.GroupBox1);
    plain.setGeometry(form.Label1->geometry());
    plain.setFont(form.Label1->font());
    plain.setAlignment(form.Label1->alignment());
    plain.hide();
    const QRect area = form.Label1->rect();
    for (const char* text : {"00:00:00:000", "01:23:45:678", "19:58:07:111", "23:59:59:999", "10:40:04:404"}) {
        form.Label1->show();
        plain.hide();
        form.Label1->setText(QString::fromLatin1(text));
        EXPECT_TRUE(form.Label1->paintsFromPreparedGlyphs()) << text;
        form.Label1->repaint();
        testsupport::pump(20);
        const QImage shown = onScreen(form.Label1, area);
        form.Label1->hide();
        plain.setText(QString::fromLatin1(text));
        plain.show();
        plain.repaint();
        testsupport::pump(20);
        const QImage expected = onScreen(&plain, area);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32)) << text;
    }
    // A text with other characters is painted the usual way.
    form.Label1->setText(QStringLiteral("--:--"));
    EXPECT_FALSE(form.Label1->paintsFromPreparedGlyphs());
}
