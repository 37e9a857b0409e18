#include "paced_label.h"

#include "background_copy.h"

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
        if (!paintDirectly(area)) repaint(area);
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

bool PacedLabel::paintDirectly(const QRect& area) {
    if (!plainAtLastPaint_ || !isVisible() || directCheck_ == DirectCheck::Differs) return false;
    if (!directLooked_) {
        directLooked_ = true;
        // Whatever shows the window anew also shows the back buffer, which lacks the direct
        // paints: the label is then painted the usual way, and checked again.
        direct_ = XDirectPaint::forWidget(this, [this] {
            directCheck_ = DirectCheck::None;
            update();
        });
    }
    if (!direct_) return false;  // not on X11: nothing more to look up at each paint
    const QPixmap background = copiedBackground(this);
    if (background.isNull()) return false;
    if (directCheck_ == DirectCheck::None) {
        // The whole label the usual way, then what the server shows against the same painted here.
        repaint();
        const QImage shown = direct_->read(rect());
        const QImage here = paintedHere(rect(), background);
        directCheck_ = !shown.isNull() && shown == here ? DirectCheck::Same : DirectCheck::Differs;
        return true;  // the area is painted
    }
    const QImage image = paintedHere(area, background);
    if (image.isNull() || !direct_->put(area, image)) return false;
    if (directPaintObserver_) directPaintObserver_();
    return true;
}

QImage PacedLabel::paintedHere(const QRect& area, const QPixmap& background) {
    const QRect contents = contentsRect();
    const std::optional<QGlyphRun> run = preparedGlyphs().run(text(), area.left() - contents.left(), area.right() + 1 - contents.left());
    if (!run) return {};
    // Painted on one image of the whole label kept for it (its painter's engine is made once),
    // and the area copied out of it.
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (canvas_.size() != pixels || canvas_.devicePixelRatio() != dpr) {
        canvas_ = QImage(pixels, QImage::Format_RGB32);
        canvas_.setDevicePixelRatio(dpr);
    }
    // What the background's copy and paintEvent() draw, in the same order and the same pen.
    QPainter painter(&canvas_);
    painter.setClipRect(area);
    painter.drawPixmap(area, background, QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr));
    painter.setPen(textPen(painter));
    painter.drawGlyphRun(contents.topLeft(), *run);
    painter.end();
    QImage image = canvas_.copy(QRect((QPointF(area.topLeft()) * dpr).toPoint(), (QSizeF(area.size()) * dpr).toSize()));
    image.setDevicePixelRatio(dpr);
    return image;
}

bool PacedLabel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ScreenChangeInternal:
        directCheck_ = DirectCheck::None;  // the label's look or place may have changed
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

void PacedLabel::changeEvent(QEvent* event) {
    directCheck_ = DirectCheck::None;  // font, palette, style, state...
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

QPen PacedLabel::textPen(const QPainter& painter) const {
    // The pen a style draws a label's text with: the palette's text colour for the window's state.
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    return QPen(palette().brush(group, foregroundRole()), painter.pen().widthF());
}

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
    QPainter painter(this);
    painter.setPen(textPen(painter));
    painter.drawGlyphRun(contents.topLeft(), *run);
}
