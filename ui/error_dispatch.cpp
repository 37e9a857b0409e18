#include "error_dispatch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <exception>

namespace ui {
namespace {

ErrorPresenter& presenter() {
    static ErrorPresenter p;
    return p;
}

// The application's title: its name, which Qt takes from the executable's file name.
QString applicationTitle() {
    QString title = QCoreApplication::applicationName();
    if (title.isEmpty()) title = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return title;
}

}  // namespace

bool dispatch(QWidget* window, const std::function<void()>& handler) {
    // Nothing may leave a handler into Qt's event loop: the error ends the handler here.
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        showError(window, QString::fromUtf8(e.what()));
    } catch (...) {
        showError(window, QStringLiteral("Unknown error."));
    }
    return false;
}

void showError(QWidget* window, const QString& text) {
    const QString title = applicationTitle();
    if (presenter()) {
        presenter()(window, title, text);
        return;
    }
    QMessageBox::critical(window, title, text);
}

void setErrorPresenter(ErrorPresenter p) { presenter() = std::move(p); }

}  // namespace ui
