#include "paced_label.h"

PacedLabel::PacedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    longestWait_.setSingleShot(true);
    longestWait_.setInterval(kLongestWaitMs);
    connect(&longestWait_, &QTimer::timeout, this, [this] { paintWaitingText(); });
}

void PacedLabel::setTextPaced(const QString& newText) {
    if (newText == text()) return;
    if (!paceSetterActive()) {
        setText(newText);  // nothing repaints soon anyway: paint now
        return;
    }
    // The text is taken without the repaint a label asks for at every new text; the label's own
    // updates are the only ones suppressed (it has no children, and nothing else paints it).
    const bool alreadySuppressed = testAttribute(Qt::WA_UpdatesDisabled);
    if (!alreadySuppressed) setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(newText);
    if (!alreadySuppressed) setAttribute(Qt::WA_UpdatesDisabled, false);
    if (!waiting_) {
        waiting_ = true;
        longestWait_.start();
    }
}

void PacedLabel::paceSetterRepaints() {
    sincePaceSetter_.start();
    if (waiting_) paintWaitingText();
}

bool PacedLabel::paceSetterActive() const {
    return sincePaceSetter_.isValid() && sincePaceSetter_.elapsed() < kLongestWaitMs;
}

void PacedLabel::paintWaitingText() {
    if (!waiting_) return;
    waiting_ = false;
    longestWait_.stop();
    update();
}
