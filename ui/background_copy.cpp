#include "background_copy.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace {

// While there is no valid copy the child is painted the usual way (Qt paints the parent
// beneath it); the copy is made outside any paint event, since a widget may not be rendered
// from inside another one's painting, and from then on the child counts as opaque.
class BackgroundCopy : public QObject {
public:
    static constexpr int kSettleMs = 200;

    explicit BackgroundCopy(QWidget* child) : QObject(child), child_(child) {
        setObjectName(QStringLiteral("BackgroundCopy"));
        child->installEventFilter(this);
        if (QWidget* parent = child->parentWidget()) parent->installEventFilter(this);
        invalidate();
    }

    // The copy, when it is the one the child is painted over now.
    QPixmap current() const { return valid() ? copy_ : QPixmap(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (copying_) return false;
        const QEvent::Type type = event->type();
        if (watched == child_) {
            if (type == QEvent::Paint && valid()) {
                QPainter p(child_);
                p.drawPixmap(0, 0, copy_);
            } else if (type == QEvent::Paint || type == QEvent::Resize || type == QEvent::Move ||
                       type == QEvent::ParentChange) {
                if (!copy_.isNull() && !valid()) invalidate();
                else if (type != QEvent::Paint) invalidate();
            }
        } else if (type == QEvent::Paint) {
            // The parent repainted for its own reasons where the child is: its look may differ.
            if (static_cast<QPaintEvent*>(event)->region().intersects(child_->geometry())) invalidate();
        } else if (type == QEvent::Resize || type == QEvent::PaletteChange || type == QEvent::StyleChange ||
                   type == QEvent::FontChange || type == QEvent::EnabledChange) {
            invalidate();
        }
        return false;  // the child then paints itself over it
    }

private:
    bool valid() const {
        return !copy_.isNull() && copy_.devicePixelRatio() == child_->devicePixelRatioF() &&
               copy_.deviceIndependentSize() == QSizeF(child_->size());
    }

    void invalidate() {
        copy_ = QPixmap();
        child_->setAttribute(Qt::WA_OpaquePaintEvent, false);
        if (pending_) return;
        pending_ = true;
        // Made once the window has settled: rendering the parent takes a few milliseconds that
        // are not in the way of the window's first paint and first video frame then, and a
        // burst of the parent's repaints makes one copy.
        QTimer::singleShot(kSettleMs, this, [this] { makeCopy(); });
    }

    void makeCopy() {
        pending_ = false;
        QWidget* parent = child_->parentWidget();
        if (!parent || !child_->isVisible()) return;  // made again at the next paint
        const qreal dpr = child_->devicePixelRatioF();
        QPixmap copy(child_->size() * dpr);
        copy.setDevicePixelRatio(dpr);
        // Opaque (the parent's own colour under its painting): the copy is then blitted, not
        // blended, at every repaint of the child.
        copy.fill(parent->palette().color(parent->backgroundRole()));
        copying_ = true;
        // The parent alone (its background and its own painting), not its other children.
        parent->render(&copy, QPoint(), QRegion(child_->geometry()), QWidget::DrawWindowBackground);
        copying_ = false;
        copy_ = copy;
        child_->setAttribute(Qt::WA_OpaquePaintEvent, true);  // Qt no longer paints the parent beneath
    }

    QWidget* child_;
    QPixmap copy_;
    bool pending_ = false;
    bool copying_ = false;
};

}  // namespace

void paintOverCopiedBackground(QWidget* child) { new BackgroundCopy(child); }

QPixmap copiedBackground(const QWidget* child) {
    for (QObject* o : child->children())
        if (auto* copy = dynamic_cast<BackgroundCopy*>(o)) return copy->current();
    return {};
}
