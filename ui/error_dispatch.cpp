#include "error_dispatch.h"

#include "com/status.h"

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

// The failures of finishing a recording say first, in the window's language, what became of
// the file; the graph layer's own words follow.
QString userText(const media::GraphError& e) {
    const QString own = QString::fromUtf8(e.what());
    switch (e.status()) {
    case media::VFW_E_DISK_FULL:
        return QStringLiteral("Na disku došlo místo, záznam byl ukončen. Uvolněte místo nebo zvolte jiný soubor.\n\n") + own;
    case media::VFW_E_TIMEOUT:
        return QStringLiteral("Záznam se nepodařilo dokončit: do souboru se několik sekund nic nezapsalo. "
                              "Soubor může být neúplný.\n\n") + own;
    default:
        return own;
    }
}

}  // namespace

bool dispatch(QWidget* window, const std::function<void()>& handler) {
    // Nothing may leave a handler into Qt's event loop: the error ends the handler here.
    try {
        handler();
        return true;
    } catch (const media::GraphError& e) {
        showError(window, userText(e));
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
