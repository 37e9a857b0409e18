#pragma once
// Every handler runs through dispatch(): an error it raises ends the handler and is shown in
// the application's message box (error icon, OK, titled with the application's title); event
// processing then goes on.

#include <QString>

#include <functional>

class QWidget;

namespace ui {

using ErrorPresenter = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

// Runs the handler; true when it ended without an error.
bool dispatch(QWidget* window, const std::function<void()>& handler);

// Shows an error as dispatch() does (also for errors that arrive from the running graph).
void showError(QWidget* window, const QString& text);

// Tests replace what is shown; null restores the message box.
void setErrorPresenter(ErrorPresenter presenter);

}  // namespace ui
