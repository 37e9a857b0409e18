#pragma once
// A label whose text changes faster than anyone reads it (the recording clock). Each repaint of
// a widget costs the window a round trip to the display server and a flush of the back buffer;
// the clock's ~60 new texts a second cost more than the label's painting itself. A paced label
// takes each new text at once (text() is always the latest), but paints it together with the
// next repaint of a pace-setting widget that repaints anyway (the live preview), so both reach
// the screen in one flush. When the pace-setter does not repaint within kLongestWaitMs (no
// preview, a stalled camera, a preview drawn by a video sink of its own) the label repaints on
// its own, at once but at most once every kOwnPaceMs (about a preview's frame rate): the texts
// taken in between are painted with the next.
// Its texts being drawn from a small alphabet (digits and a separator), it can paint them from
// glyphs shaped once (see prepared_glyphs.h) instead of laying each text out again, and then
// repaints only the span in which the new text's pixels differ from the old one's (the last
// digits, at most ticks of a clock).
// While no accessibility client is active and the text is painted from prepared glyphs, a new
// text is also not handed to QLabel at every tick: QLabel's setText clears and re-checks its
// contents and looks up the label's accessibility interface for a name-change event each time,
// a good part of a tick's cost. The label's own copy is brought up to date as soon as anything needs it (an
// accessibility client, a paint the usual way) and at least once every kLongestHoldMs, so that
// code that reads it through QLabel sees a text at most that old; text() and setText() of this
// class always see the latest text.
// On X11 a repaint of the label on its own (the clock's ticks without a pace-setter) goes
// straight into the window (x_direct_paint.h): the changed span is painted here over the copy
// of the background beneath the label (background_copy.h), as its paint event paints it, and
// put into the window in one request. It is used once a paint of the whole label the usual way
// was found to be the same, pixel for pixel, as the label paints it here; until the next such
// check (after an exposure of the window, any change of the label's look, size or place) the
// usual way is taken.

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QPen>
#include <QTimer>

#include "prepared_glyphs.h"
#include "x_direct_paint.h"

#include <functional>
#include <memory>
#include <optional>

class QPainter;

class PacedLabel : public QLabel, private QAccessible::ActivationObserver {
public:
    // The longest a new text waits for the pace-setter: about one frame of a 25 fps preview.
    static constexpr int kLongestWaitMs = 40;
    // On its own, the label repaints at most this often: every other tick of a 16 ms clock.
    static constexpr int kOwnPaceMs = 25;
    // The longest QLabel's own copy of the text is left behind the latest one.
    static constexpr int kLongestHoldMs = 1000;

    PacedLabel(const QString& text, QWidget* parent);
    ~PacedLabel() override;

    // The latest text, also while QLabel's own copy is behind (see above).
    QString text() const;
    // Sets the text at once, as QLabel does (and repaints the whole label).
    void setText(const QString& text);

    // Sets the text; its repaint joins the pace-setter's next one, or comes kLongestWaitMs later.
    void setTextPaced(const QString& text);
    // The pace-setter has just asked for a repaint: a waiting text is painted with it.
    void paceSetterRepaints();
    // Texts made only of `alphabet`'s characters are painted from glyphs shaped once for the
    // label's font; others, and fonts that shape the alphabet's characters by their neighbours,
    // the usual way.
    void paintFromPreparedGlyphs(const QString& alphabet);
    // The current text is painted from prepared glyphs (prepared now if they are not yet).
    bool paintsFromPreparedGlyphs();

    // Called after each paint that went straight into the window (for tests that follow the
    // clock's paints; Qt's own paints are paint events).
    void setDirectPaintObserver(std::function<void()> observer) { directPaintObserver_ = std::move(observer); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool paintsPlainTopLeft() const;
    // The part of the label in which `from` and `to` are painted differently when both are
    // painted from prepared glyphs; none when either is not.
    std::optional<QRect> changedArea(const QString& from, const QString& to);
    // QLabel's copy of the text is behind the latest one (and nobody set it meanwhile).
    bool holdingText() const;
    // Hands the latest text to QLabel (without a repaint): its paint, size and accessible name
    // then see it.
    void catchUpLabelText();
    void accessibilityActiveChanged(bool active) override;
    const PreparedGlyphs& preparedGlyphs();
    bool paceSetterActive() const;
    // Asks for the repaint of what the waiting texts changed: with the pace-setter's, or (on its
    // own) painted now.
    void paintWaitingText(bool now = false);
    // Paints `area` straight into the window (see above); false when it must take the usual way.
    bool paintDirectly(const QRect& area);
    // `area` of the label as its paint event paints it over `background`; null when the text is
    // not painted from prepared glyphs.
    QImage paintedHere(const QRect& area, const QPixmap& background);
    // The pen the text is drawn with, on `painter` (the paint event's and paintedHere()'s alike,
    // so that both draw the same pixels).
    QPen textPen(const QPainter& painter) const;

    QTimer longestWait_;
    QElapsedTimer sincePaceSetter_;
    QElapsedTimer sinceOwnPaint_;  // since the label last repainted on its own
    bool waiting_ = false;
    QRect waitingArea_;  // what the texts taken since the last repaint request changed
    // What the last paint found of the label's contents (their left edge, and whether they are
    // painted the plain way): a tick does not ask the widget again. A change of either (margins,
    // alignment, frame, state...) repaints the whole label, whose paint takes them anew.
    int paintedOriginX_ = 0;
    bool plainAtLastPaint_ = false;
    bool accessibilityActive_ = false;  // as the activation observer was last told
    // The latest text while QLabel holds `heldText_`, an older one.
    QString latestText_, heldText_;
    bool holding_ = false;
    QElapsedTimer holdingSince_;
    QString alphabet_;
    PreparedGlyphs glyphs_;
    bool glyphsPrepared_ = false;  // for the current font and alphabet (ready or not)
    std::unique_ptr<XDirectPaint> direct_;
    QImage canvas_;  // the label as paintedHere() last painted it
    bool directLooked_ = false;  // for a painter (made once)
    enum class DirectCheck { None, Same, Differs } directCheck_ = DirectCheck::None;
    std::function<void()> directPaintObserver_;
};
