#include "focus_parking.h"

#include <QApplication>
#include <QWidget>

void disableLeavingFocusNowhere(std::initializer_list<QWidget*> controls) {
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* control : controls) {
        if (focus && (focus == control || control->isAncestorOf(focus))) {
            // The window ignores the keys it receives; Tab still walks on from it.
            control->window()->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    for (QWidget* control : controls) control->setEnabled(false);
}
