// The error dispatcher: an error raised in a handler ends the handler at that point, is shown
// in the application's error box titled with the application's name, and the event loop goes on.
#include "error_dispatch.h"
#include "com/status.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <stdexcept>
#include <vector>

namespace {

struct Shown {
    QWidget* parent;
    QString title;
    QString text;
};

class ErrorDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setErrorPresenter([this](QWidget* parent, const QString& title, const QString& text) {
            shown.push_back({parent, title, text});
        });
    }
    void TearDown() override { ui::setErrorPresenter(nullptr); }
    QWidget window;
    std::vector<Shown> shown;
};

TEST_F(ErrorDispatch, throwingHandler_isCutShortShownAndTheLoopGoesOn) {
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    bool before = false, after = false, later = false;
    QTimer::singleShot(0, [&] {
        EXPECT_FALSE(ui::dispatch(&window, [&] {
            before = true;
            throw media::InterfaceNotSupported();
            after = true;
        }));
        QTimer::singleShot(0, [&] { later = true; });
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return later; }, 2000));
    EXPECT_TRUE(before);
    EXPECT_FALSE(after);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].parent, &window);
    EXPECT_EQ(shown[0].title, QCoreApplication::applicationName());
    EXPECT_EQ(shown[0].title, executable);
    EXPECT_EQ(shown[0].text, "Interface not supported");
}

TEST_F(ErrorDispatch, handlerWithoutError_showsNothing) {
    bool ran = false;
    EXPECT_TRUE(ui::dispatch(&window, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(shown.empty());
}

TEST_F(ErrorDispatch, errorOfAnyType_isShown) {
    EXPECT_FALSE(ui::dispatch(&window, [] { throw 42; }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].text.isEmpty());
}

TEST(ErrorDispatchBox, defaultPresenter_isACriticalBoxWithOkOverTheWindow) {
    QWidget window;
    window.show();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    std::function<void()> poll = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, poll);
            return;
        }
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        parent = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    };
    QTimer::singleShot(0, poll);
    EXPECT_FALSE(ui::dispatch(&window, [] { throw std::runtime_error("Device lost ($80004005)."); }));
    EXPECT_EQ(title, QCoreApplication::applicationName());
    EXPECT_EQ(text, "Device lost ($80004005).");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(parent, &window);
}

}  // namespace
