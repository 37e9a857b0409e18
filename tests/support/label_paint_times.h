#pragma once
// When a paced label (the recording clock) was painted, and with which text: for the window
// tests that check how often the clock paints and what it shows last. Paints the label puts
// straight into its window (on X11) count as well, and are also counted apart.

#include "paced_label.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <limits>
#include <vector>

namespace testsupport {

class LabelPaintTimes : public QObject {
public:
    explicit LabelPaintTimes(PacedLabel* label) : label_(label) {
        clock_.start();
        label->installEventFilter(this);
        label->setDirectPaintObserver([this] {
            ++direct;
            painted();
        });
    }
    ~LabelPaintTimes() override { label_->setDirectPaintObserver({}); }
    std::vector<qint64> at;  // ms since this object was made
    QString lastPainted;
    int direct = 0;  // of them, put straight into the window

    // The shortest time between two paints (the largest number when there were fewer than two).
    qint64 shortestGapMs() const {
        qint64 shortest = std::numeric_limits<qint64>::max();
        for (std::size_t i = 1; i < at.size(); ++i) shortest = std::min(shortest, at[i] - at[i - 1]);
        return shortest;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted();
        return false;
    }
    void painted() {
        at.push_back(clock_.elapsed());
        lastPainted = label_->text();
    }

private:
    PacedLabel* label_;
    QElapsedTimer clock_;
};

}  // namespace testsupport
