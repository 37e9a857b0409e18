#include "paced_label.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

PacedLabel::PacedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    longestWait_.setSingleShot(true);
    // Without the pace-setter the label paints itself once the wait is over.
    connect(&longestWait_, &QTimer::timeout, this, [this] { paintWaitingText(!paceSetterActive()); });
    QAccessible::installActivationObserver(this);
    accessibilityActive_ = QAccessible::isActive();
}

PacedLabel::~PacedLabel() { QAccessible::removeActivationObserver(this); }

bool PacedLabel::holdingText() const { return holding_ && QLabel::text() == heldText_; }

QString PacedLabel::text() const { return holdingText() ? latestText_ : QLabel::text(); }

void PacedLabel::setText(const QString& newText) {
    holding_ = false;  // this text is QLabel's own
    QLabel::setText(newText);
}

void PacedLabel::catchUpLabelText() {
    if (!holdingText()) {
        holding_ = false;
        return;
    }
    holding_ = false;
    const bool alreadySuppressed = testAttribute(Qt::WA_UpdatesDisabled);
    if (!alreadySuppressed) setAttribute(Qt::WA_UpdatesDisabled, true);
    QLabel::setText(latestText_);
    if (!alreadySuppressed) setAttribute(Qt::WA_UpdatesDisabled, false);
}

void PacedLabel::accessibilityActiveChanged(bool active) {
    accessibilityActive_ = active;
    if (active) catchUpLabelText();  // a client reads the name from here on: it is the time shown
}

void PacedLabel::setTextPaced(const QString& newText) {
    const bool holding = holdingText();
    const QString oldText = holding ? latestText_ : QLabel::text();
    if (newText == oldText) return;
    const std::optional<QRect> changed = changedArea(oldText, newText);
    if (changed && !accessibilityActive_ && !(holding && holdingSince_.hasExpired(kLongestHoldMs))) {
        // Painted from prepared glyphs and read by no accessibility client: QLabel's copy waits.
        if (!holding) {
            heldText_ = QLabel::text();
            holding_ = true;
            holdingSince_.start();
        }
        latestText_ = newText;
    } else {
        // The text is taken without the repaint of the whole label that a label asks for at every
        // new text; the label's own updates are the only ones suppressed (it has no children, and
        // nothing else paints it). The part that changed is repainted below.
        holding_ = false;
        const bool alreadySuppressed = testAttribute(Qt::WA_UpdatesDisabled);
        if (!alreadySuppressed) setAttribute(Qt::WA_UpdatesDisabled, true);
        QLabel::setText(newText);
        if (!alreadySuppressed) setAttribute(Qt::WA_UpdatesDisabled, false);
    }
    waitingArea_ |= changed.value_or(rect());
    if (!paceSetterActive()) {
        // Nothing repaints soon anyway: painted now if a frame's time has passed since the last
        // paint; else by the next text that comes when it has, or kOwnPaceMs from now if none
        // comes (the clock stopped).
        if (!sinceOwnPaint_.isValid() || sinceOwnPaint_.hasExpired(kOwnPaceMs - 1)) {
            waiting_ = true;
            paintWaitingText(true);
        } else if (!waiting_) {
            waiting_ = true;
            longestWait_.start(kOwnPaceMs);
        }
        return;
    }
    if (!waiting_) {
        waiting_ = true;
        longestWait_.start(kLongestWaitMs);
    }
}

void PacedLabel::paceSetterRepaints() {
    sincePaceSetter_.start();
    if (waiting_) paintWaitingText();
}

bool PacedLabel::paceSetterActive() const {
    return sincePaceSetter_.isValid() && sincePaceSetter_.elapsed() < kLongestWaitMs;
}

void PacedLabel::paintWaitingText(bool now) {
    if (!waiting_) return;
    waiting_ = false;
    longestWait_.stop();
    const QRect area = waitingArea_;
    waitingArea_ = QRect();
    if (area.isEmpty()) return;
    if (now) {
        // On its own: painted and flushed here, without a round of the event loop for it.
        sinceOwnPaint_.start();
        repaint(area);
    } else {
        update(area);  // painted with the pace-setter's repaint
    }
}

std::optional<QRect> PacedLabel::changedArea(const QString& from, const QString& to) {
    if (!plainAtLastPaint_ || (textFormat() == Qt::AutoText && Qt::mightBeRichText(to))) return std::nullopt;
    const std::optional<std::pair<qreal, qreal>> span = preparedGlyphs().changedSpan(from, to);
    if (!span) return std::nullopt;
    if (span->first >= span->second) return QRect();
    // Where the last paint put the text: a change of the contents' place repaints the whole label.
    const int left = paintedOriginX_ + int(std::floor(span->first));
    const int right = paintedOriginX_ + int(std::ceil(span->second));
    return QRect(left, 0, right - left, height()) & rect();
}

void PacedLabel::paintFromPreparedGlyphs(const QString& alphabet) {
    alphabet_ = alphabet;
    glyphsPrepared_ = false;
    glyphs_.clear();
}

void PacedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        glyphsPrepared_ = false;
        glyphs_.clear();
    }
    QLabel::changeEvent(event);
}

// What QLabel draws for a plain one-line text without frame, margin or indent, aligned to the
// top left: the text's layout at the top-left corner in the window-text colour.
bool PacedLabel::paintsPlainTopLeft() const {
    return !alphabet_.isEmpty() && isEnabled() && frameWidth() == 0 && margin() == 0 && indent() <= 0 &&
           alignment() == (Qt::AlignLeft | Qt::AlignTop) && !wordWrap() &&
           (textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()))) &&
           layoutDirection() == Qt::LeftToRight;
}

const PreparedGlyphs& PacedLabel::preparedGlyphs() {
    if (!glyphsPrepared_) {
        glyphsPrepared_ = true;
        glyphs_.prepare(font(), alphabet_, this);
    }
    return glyphs_;
}

bool PacedLabel::paintsFromPreparedGlyphs() { return paintsPlainTopLeft() && preparedGlyphs().run(text()).has_value(); }

void PacedLabel::paintEvent(QPaintEvent* event) {
    const QRect contents = contentsRect();
    paintedOriginX_ = contents.left();
    plainAtLastPaint_ = paintsPlainTopLeft();
    if (!plainAtLastPaint_) {
        catchUpLabelText();
        QLabel::paintEvent(event);
        return;
    }
    // Only the glyphs that reach into the area being repainted (the painter is clipped to it).
    const QRect area = event->rect();
    const std::optional<QGlyphRun> run = preparedGlyphs().run(text(), area.left() - contents.left(), area.right() + 1 - contents.left());
    if (!run) {
        catchUpLabelText();
        QLabel::paintEvent(event);
        return;
    }
    // The pen a style draws a label's text with: the palette's text colour for the window's state.
    QPainter painter(this);
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    painter.setPen(QPen(palette().brush(group, foregroundRole()), painter.pen().widthF()));
    painter.drawGlyphRun(contents.topLeft(), *run);
}
