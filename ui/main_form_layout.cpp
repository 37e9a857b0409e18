// The main window's components as designed: every control at its position and size in
// device-independent pixels, with its caption, font, colour and initial state, and the
// non-visual components with their stored settings. No layout moves anything: the window can
// be resized, the controls stay where they are.
#include "main_form.h"

#include "background_copy.h"
#include "recording_clock.h"

#include "devices/device_provider.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

const QColor kSkyBlue(166, 202, 240);
constexpr int kOuterLeft = 214, kOuterTop = 205, kOuterWidth = 890, kOuterHeight = 420;
constexpr int kTimerInterval = 1;  // as designed
// The period a window timer asked for 1 ms really fires at on the system it was designed for
// (15.6 ms at the default system tick): a faster clock would cost more and show nothing more.
constexpr int kWindowTimerPeriod = 16;

// The designed font is "MS Sans Serif"; where it is missing, the nearest sans-serif face the
// machine has (the metric clones of Arial first, they are the closest in width).
QString windowFontFamily() {
    static const QString family = [] {
        const QStringList wanted{QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                                 QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                 QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"),
                                 QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")};
        for (const QString& f : wanted)
            if (QFontDatabase::hasFamily(f)) return f;
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

QFont windowFont(int pixelSize, bool bold = false) {
    QFont f(windowFontFamily());
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// The clock's widest possible text ("88:88:88:888" in a font whose digits differ) fits `width`:
// a family wider than the one the window was designed with is narrowed, its height kept, so the
// milliseconds are not cut off.
QFont narrowedToFit(QFont f, int width) {
    const QChar separator = ui::userTimeSeparator();
    for (int attempt = 0; attempt < 6; ++attempt) {
        const QFontMetrics metrics(f);
        int digit = 0;
        for (char c = '0'; c <= '9'; ++c) digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
        const int needed = 9 * digit + 3 * metrics.horizontalAdvance(separator) + 1;
        if (needed <= width) break;
        const int stretch = f.stretch() > 0 ? f.stretch() : 100;
        f.setStretch(std::max(1, stretch * width / needed - 1));  // advances are whole pixels: step past them
    }
    return f;
}

void fillWith(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

template <typename W>
W* place(W* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QGroupBox* groupBox(QWidget* parent, const char* name, const QString& caption, int l, int t, int w, int h) {
    auto* g = place(new QGroupBox(caption, parent), name, l, t, w, h);
    fillWith(g, kSkyBlue);
    g->setAccessibleName(caption);  // else a group inside a group is read with the outer caption
    return g;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int l, int t, int w, int h) {
    return place(new QPushButton(caption, parent), name, l, t, w, h);
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption, bool checked, int l, int t, int w,
                    int h) {
    auto* c = place(new QCheckBox(caption, parent), name, l, t, w, h);
    c->setChecked(checked);
    return c;
}

// Labels are made after the group boxes they overlap, so they stay readable on top: Label2
// reaches into grbTVChannel's top edge, beside its caption.
QLabel* label(QWidget* parent, const char* name, const QString& caption, int l, int t, int w, int h) {
    auto* lb = place(new QLabel(caption, parent), name, l, t, w, h);
    lb->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return lb;
}

// Edit boxes and combo boxes carry no caption: they are named for screen readers here, with
// the designer name as the description.
void describe(QWidget* w, const QString& accessibleName) {
    w->setAccessibleName(accessibleName);
    w->setAccessibleDescription(w->objectName());
}

QLineEdit* edit(QWidget* parent, const char* name, const QString& text, const QString& accessibleName, int l, int t,
                int w, int h) {
    auto* e = place(new QLineEdit(text, parent), name, l, t, w, h);
    e->setCursorPosition(0);  // a text wider than the box shows its start
    describe(e, accessibleName);
    return e;
}

enum class ComboStyle { DropDown, DropDownList };

QComboBox* combo(QWidget* parent, const char* name, ComboStyle style, int dropDownCount,
                 const QString& accessibleName, int l, int t, int w, int h) {
    auto* c = place(new QComboBox(parent), name, l, t, w, h);
    if (style == ComboStyle::DropDown) {
        // Editable through an edit field of its own, as setEditable(true) makes it, but without
        // making the drop-down list's popup now (about half a millisecond a box at start-up):
        // the list's popup is made when it first opens.
        auto* edit = new QLineEdit(c);
        edit->setPalette(c->palette());
        c->setLineEdit(edit);
        c->setInsertPolicy(QComboBox::NoInsert);  // typing never adds an item
    }
    c->setMaxVisibleItems(dropDownCount);
    c->setCurrentIndex(-1);
    describe(c, accessibleName);
    return c;
}

// The window's outer size includes its frame, which is known only once the window system has
// framed the shown window: until then the window asks for 890x420 inside, and at the first
// show, move or resize with a known frame it takes the frame off, once, if the user has not
// resized it meanwhile. Without a frame (no window manager) inside and outside are the same.
class OuterSizeKeeper : public QObject {
public:
    explicit OuterSizeKeeper(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == window_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize))
            adjust();
        return false;
    }

private:
    void adjust() {
        if (done_ || !window_->isVisible()) return;
        const QRect inner = window_->geometry();
        const QRect outer = window_->frameGeometry();
        if (inner.size() != QSize(kOuterWidth, kOuterHeight)) {
            done_ = true;  // resized by someone else: leave it
            return;
        }
        if (outer == inner) return;  // frame not known yet
        done_ = true;
        window_->resize(kOuterWidth - (outer.width() - inner.width()), kOuterHeight - (outer.height() - inner.height()));
        window_->removeEventFilter(this);
    }

    QWidget* window_;
    bool done_ = false;
};

// The designed position where the whole window fits the screen's available area (the screen
// less its panels and docks); else the window moves just enough to fit, and where it is larger
// than the area its top left corner stays inside, so the title bar can be reached. A high scale
// factor makes the screen small in device-independent pixels: 1920x1200 at 2 is 960x600.
QPoint fittedPosition(const QScreen* screen) {
    const QPoint designed(kOuterLeft, kOuterTop);
    if (!screen) return designed;
    const QRect area = screen->availableGeometry();
    const int left = std::max(area.left(), std::min(designed.x(), area.left() + area.width() - kOuterWidth));
    const int top = std::max(area.top(), std::min(designed.y(), area.top() + area.height() - kOuterHeight));
    return {left, top};
}

// Tab order: each container's controls in their designed order, a container's contents at
// the container's place, so Tab walks the window as designed. Only controls that take focus
// are chained (Qt ignores the others in setTabOrder).
struct TabOrder {
    std::vector<QWidget*> chain;
    void add(std::initializer_list<QWidget*> widgets) {
        for (QWidget* w : widgets)
            if (w->focusPolicy() != Qt::NoFocus) chain.push_back(w);
    }
    void apply() const {
        for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
};

}  // namespace

void TVideoForm::createComponents() {
    setObjectName(QStringLiteral("VideoForm"));
    setWindowTitle(QStringLiteral("Vizora - video"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(windowFont(11));
    fillWith(this, kSkyBlue);
    move(fittedPosition(screen()));  // a window's position is that of its frame
    resize(kOuterWidth, kOuterHeight);
    new OuterSizeKeeper(this);

    FilterGraph = new media::TFilterGraph("FilterGraph");
    FilterGraph->Mode = media::TFilterGraph::gmCapture;
    FilterGraph->GraphEdit = true;

    GroupBox1 = groupBox(this, "GroupBox1", QStringLiteral(" Záznam "), 392, 8, 249, 113);
    btnStart = button(GroupBox1, "btnStart", QStringLiteral("Start"), 16, 24, 65, 20);
    btnStart->setEnabled(false);
    btnStop = button(GroupBox1, "btnStop", QStringLiteral("Stop"), 16, 47, 65, 23);
    btnStop->setEnabled(false);

    VideoSourceFilter = new media::TFilter("VideoSourceFilter");  // no device yet, detached
    XPManifest1 = new TXPManifest;

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(std::max(kTimerInterval, kWindowTimerPeriod));

    // The clock changes its text some 60 times a second: with a fixed size a new text asks no
    // new geometry of the group box, with a copied background it repaints only itself, and its
    // repaints ride on the preview's (below).
    Label1 = place(new PacedLabel(QStringLiteral("00:00:00:000"), GroupBox1), "Label1", 91, 31, 148, 29);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Its texts are times, never markup: no new text is searched for markup.
    Label1->setTextFormat(Qt::PlainText);
    Label1->setFont(narrowedToFit(windowFont(23, true), 148));
    Label1->setFixedSize(148, 29);
    Label1->paintFromPreparedGlyphs(QStringLiteral("0123456789") + ui::userTimeSeparator());
    paintOverCopiedBackground(Label1);

    // The video window's renderer belongs to the graph from loading on.
    VideoWindow = place(new TVideoWindowControl(this), "VideoWindow", 16, 8, 369, 265);
    VideoWindow->setAccessibleName(QStringLiteral("Náhled videa"));
    fillWith(VideoWindow, Qt::black);
    FilterGraph->attach(&VideoWindow->component());
    VideoWindow->setFrameArrivedHook([this] { Label1->paceSetterRepaints(); });

    GroupBox2 = groupBox(this, "GroupBox2", QStringLiteral(" Kodeky "), 392, 128, 249, 145);

    // The stored device is the MPEG Layer-3 compressor; it is replaced before it is ever bound.
    AudioSourceFilter = new media::TFilter("AudioSourceFilter");
    AudioSourceFilter->BaseFilter.setMoniker(media::mpegLayer3Moniker());

    SaveDialog1 = new TSaveDialog;

    GroupBox5 = groupBox(this, "GroupBox5", QStringLiteral(" Nastavení zařízení "), 8, 280, 633, 97);
    InputLines = combo(GroupBox5, "InputLines", ComboStyle::DropDownList, 16, QStringLiteral("Vstupní linka zvuku"),
                       8, 68, 201, 21);
    VideoCapFilters = combo(GroupBox5, "VideoCapFilters", ComboStyle::DropDown, 16, QStringLiteral("Zdroj videa"),
                            8, 20, 185, 21);
    VideoFormats = combo(GroupBox5, "VideoFormats", ComboStyle::DropDown, 16, QStringLiteral("Formát videa"), 200,
                         20, 425, 21);
    AudioCapFilters = combo(GroupBox5, "AudioCapFilters", ComboStyle::DropDown, 16, QStringLiteral("Zdroj zvuku"),
                            8, 44, 145, 21);
    AudioFormats = combo(GroupBox5, "AudioFormats", ComboStyle::DropDown, 16, QStringLiteral("Formát zvuku"), 160,
                         44, 465, 21);

    ListBox1 = combo(GroupBox2, "ListBox1", ComboStyle::DropDown, 8, QStringLiteral("Video kodek"), 8, 16, 233, 21);
    btnNastav = button(GroupBox2, "btnNastav", QStringLiteral("Nastav kodek"), 87, 43, 75, 22);
    cbZvuk = checkBox(GroupBox2, "cbZvuk", QStringLiteral("Uložit zvukovou stopu"), true, 8, 65, 129, 17);
    ListBox2 = combo(GroupBox2, "ListBox2", ComboStyle::DropDown, 8, QStringLiteral("Zvukový kodek"), 8, 84, 233, 21);

    Edit1 = edit(GroupBox1, "Edit1", QStringLiteral("Edit1"), QStringLiteral("Výstupní soubor"), 8, 78, 209, 21);
    // Nothing reads the box back: a typed path would look chosen while Start records to the
    // other. Read-only, it still shows the path and lets it be selected and copied; "..."
    // chooses the file.
    Edit1->setReadOnly(true);
    btnUloz = button(GroupBox1, "btnUloz", QStringLiteral("..."), 220, 78, 23, 21);
    btnUloz->setAccessibleDescription(QStringLiteral("Zvolit výstupní soubor"));

    GroupBox3 = groupBox(this, "GroupBox3", QStringLiteral(" TV tuner "), 648, 8, 225, 369);
    rdgTunerInputType = place(new TRadioGroup(QStringLiteral(" Vstup "),
                                              {QStringLiteral("Kabel"), QStringLiteral("Antena")}, GroupBox3),
                              "rdgTunerInputType", 8, 24, 89, 57);
    fillWith(rdgTunerInputType, kSkyBlue);
    rdgTunerInputType->setAccessibleName(rdgTunerInputType->title());
    rdgTunerInputType->setItemIndex(-1);

    grbCountryCode = groupBox(GroupBox3, "grbCountryCode", QStringLiteral(" Kod zeme "), 104, 24, 113, 57);
    edtCountryCode =
        edit(grbCountryCode, "edtCountryCode", QStringLiteral("420"), QStringLiteral("Kód země"), 8, 20, 49, 21);
    btnSetCountryCode = button(grbCountryCode, "btnSetCountryCode", QStringLiteral("nastav"), 63, 19, 42, 22);

    grbTVChannel = groupBox(GroupBox3, "grbTVChannel", QStringLiteral(" TV kanal "), 8, 90, 209, 271);
    edtTVChannel =
        edit(grbTVChannel, "edtTVChannel", QStringLiteral("edtTVChannel"), QStringLiteral("TV kanál"), 8, 23, 33, 21);
    btnSelect = button(grbTVChannel, "btnSelect", QStringLiteral("nastav"), 45, 23, 42, 22);

    grbFrequencyOverride = groupBox(grbTVChannel, "grbFrequencyOverride", QStringLiteral(" Frequence "), 102, 94, 99,
                                    107);
    edtChannelFrequency = edit(grbFrequencyOverride, "edtChannelFrequency", QStringLiteral("edtChannelFrequency"),
                               QStringLiteral("Frekvence kanálu"), 8, 42, 81, 21);
    btnDeleteFrequencyOverride =
        button(grbFrequencyOverride, "btnDeleteFrequencyOverride", QStringLiteral("Smazat"), 50, 72, 40, 22);
    chkSetFrequencyOverride =
        button(grbFrequencyOverride, "chkSetFrequencyOverride", QStringLiteral("nastav"), 8, 72, 40, 22);
    chkEnableFrequencyOverrides = checkBox(grbFrequencyOverride, "chkEnableFrequencyOverrides",
                                           QStringLiteral("Povolit"), false, 9, 17, 60, 17);

    grbTVScan = groupBox(grbTVChannel, "grbTVScan", QStringLiteral("Autoladeni"), 120, 16, 81, 71);
    btnStopScan = button(grbTVScan, "btnStopScan", QStringLiteral("Stop"), 8, 43, 65, 22);
    btnStartScan = button(grbTVScan, "btnStartScan", QStringLiteral("Start"), 8, 18, 65, 22);

    Label2 = label(GroupBox3, "Label2", QStringLiteral("Label2"), 176, 88, 32, 13);

    ListBox3 = place(new QListWidget(grbTVChannel), "ListBox3", 8, 110, 81, 99);
    describe(ListBox3, QStringLiteral("Seznam kanálů"));

    TabOrder tabs;
    tabs.add({GroupBox1, btnStart, btnStop, Edit1, btnUloz});
    tabs.add({VideoWindow});
    tabs.add({GroupBox2, ListBox1, btnNastav, cbZvuk, ListBox2});
    tabs.add({GroupBox5, InputLines, VideoCapFilters, VideoFormats, AudioCapFilters, AudioFormats});
    tabs.add({GroupBox3, rdgTunerInputType});
    for (int i = 0; i < rdgTunerInputType->count(); ++i) tabs.add({rdgTunerInputType->button(i)});
    tabs.add({grbCountryCode, edtCountryCode, btnSetCountryCode});
    tabs.add({grbTVChannel, edtTVChannel, btnSelect});
    tabs.add({grbFrequencyOverride, edtChannelFrequency, btnDeleteFrequencyOverride, chkSetFrequencyOverride,
              chkEnableFrequencyOverrides});
    tabs.add({grbTVScan, btnStopScan, btnStartScan});
    tabs.add({ListBox3});
    tabs.apply();
}
