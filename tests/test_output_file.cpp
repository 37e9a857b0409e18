// The output file setting: the path shortened for Edit1, the default path, and the save dialog
// driven as a user would (the real Qt dialog, found while it is open).
#include "main_form.h"
#include "path_shortening.h"
#include "qt_translations.h"
#include "test_support.h"
#include "unit_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <map>

using unit_main::OutputFileName;

namespace {

// A path and every text its shortening passes through, from the path itself to the bare name.
struct Shortening {
    const char* name;
    std::vector<QString> steps;
};

// For limits at and just below each step's width (and none at all), the result is the first
// step that fits, else the last: whatever font the machine has, the steps are tried in order.
TEST(OutputFile, shortenPath_stopsAtTheFirstStepThatFits) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    const QFontMetrics fm(font);
    const std::vector<Shortening> cases = {
        {"slashForm", {"/a/b/c/x.avi", "/.../b/c/x.avi", "/.../c/x.avi", "/.../x.avi", ".../x.avi", "x.avi"}},
        {"windowsForm",
         {"c:\\a\\b\\c\\x.avi", "c:\\...\\b\\c\\x.avi", "c:\\...\\c\\x.avi", "c:\\...\\x.avi", "...\\x.avi",
          "x.avi"}},
        {"longFolders",
         {"/home/someone/Videos/today.avi", "/.../someone/Videos/today.avi", "/.../Videos/today.avi",
          "/.../today.avi", ".../today.avi", "today.avi"}},
        {"driveAndRoot", {"c:\\capture.avi", "c:capture.avi", "capture.avi"}},
        {"rootOnly", {"/capture.avi", "capture.avi"}},
        {"longName", {"/v/a-very-long-file-name-of-a-recording.avi", "/.../a-very-long-file-name-of-a-recording.avi",
                      ".../a-very-long-file-name-of-a-recording.avi", "a-very-long-file-name-of-a-recording.avi"}},
    };
    for (const Shortening& c : cases) {
        std::vector<int> limits{0, 100000};
        for (const QString& step : c.steps) {
            limits.push_back(fm.horizontalAdvance(step));
            limits.push_back(fm.horizontalAdvance(step) - 1);
        }
        for (int limit : limits) {
            SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(limit));
            QString expected = c.steps.back();
            for (const QString& step : c.steps)
                if (fm.horizontalAdvance(step) <= limit) {
                    expected = step;
                    break;
                }
            EXPECT_EQ(ui::shortenPath(c.steps.front(), fm, limit).toStdString(), expected.toStdString());
        }
    }
}

TEST(OutputFile, defaultPath_isCaptureAviInTheVideosFolderOrHome) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    EXPECT_EQ(unit_main::defaultOutputFileName(), QDir(folder).filePath("capture.avi"));

    unit_main::initialization();
    EXPECT_EQ(OutputFileName, unit_main::defaultOutputFileName());
    TVideoForm form;
    form.showOutputFile();
    EXPECT_EQ(form.Edit1->text(), ui::shortenPath(OutputFileName, QFontMetrics(form.font()), 209));
    if (QFontMetrics(form.font()).horizontalAdvance(OutputFileName) <= 209) {
        EXPECT_EQ(form.Edit1->text(), OutputFileName);  // shown in full
    }
    unit_main::finalization();
    EXPECT_TRUE(OutputFileName.isEmpty());
}

// Opens the save dialog with a click on "..." and lets `act` handle it while it is open.
// Returns false when no dialog appeared.
bool withSaveDialog(TVideoForm& form, const std::function<void(QFileDialog*)>& act) {
    bool seen = false;
    std::function<void()> poll = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, poll);
            return;
        }
        seen = true;
        EXPECT_EQ(dialog->objectName(), "SaveDialog1");
        act(dialog);
        // Whatever `act` did, nothing else may stay open (an overwrite question would).
        QTimer::singleShot(200, [] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "still open: " << w->metaObject()->className();
                if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            }
        });
    };
    QTimer::singleShot(0, poll);
    QTest::mouseClick(form.btnUloz, Qt::LeftButton);
    testsupport::pump(250);  // let the watchdog above look
    return seen;
}

QLineEdit* nameEdit(QFileDialog* d) { return d->findChild<QLineEdit*>("fileNameEdit"); }

// Enters the name as one paste (typing a full path key by key lets the dialog's completion
// select every folder passed on the way) and presses Save.
void typeAndSave(QFileDialog* d, const QString& text) {
    QLineEdit* edit = nameEdit(d);
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    edit->insert(text);
    QPushButton* save = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled()) << edit->text().toStdString();
    QTest::mouseClick(save, Qt::LeftButton);
}

class OutputFileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        OutputFileName = unit_main::defaultOutputFileName();
        dir = QString::fromStdString(testsupport::tempDir());
        form.show();
        form.showOutputFile();
    }
    void TearDown() override { OutputFileName = unit_main::defaultOutputFileName(); }
    TVideoForm form;
    QString dir;
};

TEST_F(OutputFileDialog, cancel_leavesPathAndEditAsTheyWere) {
    const QString before = OutputFileName;
    const QString shown = form.Edit1->text();
    ASSERT_TRUE(withSaveDialog(form, [&](QFileDialog* d) {
        nameEdit(d)->setText(dir + "/other.avi");
        d->reject();
    }));
    EXPECT_EQ(OutputFileName, before);
    EXPECT_EQ(form.Edit1->text(), shown);
}

TEST_F(OutputFileDialog, firstOpening_proposesZaznamAndKeepsItWithoutExtension) {
    QString proposed, folder;
    QStringList filters;
    ASSERT_TRUE(withSaveDialog(form, [&](QFileDialog* d) {
        proposed = nameEdit(d)->text();
        folder = d->directory().absolutePath();
        filters = d->nameFilters();
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(d->isModal());
        typeAndSave(d, proposed);  // accept what is proposed
    }));
    EXPECT_EQ(proposed, "zaznam");
    // in the default output file's folder (the videos folder), not the working folder
    EXPECT_EQ(folder.toStdString(), QFileInfo(unit_main::defaultOutputFileName()).absolutePath().toStdString());
    EXPECT_EQ(filters, QStringList{"avi (*.avi)"});
    EXPECT_EQ(OutputFileName, QDir(folder).filePath("zaznam"));  // no ".avi" added
    EXPECT_FALSE(QFile::exists(OutputFileName));                  // choosing writes nothing
    EXPECT_EQ(form.Edit1->text(), ui::shortenPath(OutputFileName, QFontMetrics(form.font()), form.Edit1->width()));
}

// Qt's own texts in the dialog are Czech with Qt's translations installed, as the program
// installs them (Debian's qt6-translations-l10n, which scripts/install-deps.sh installs).
TEST_F(OutputFileDialog, buttonsAndLabels_areCzech) {
    const auto translator = ui::installQtCzechTranslations();
    if (!translator)
        GTEST_SKIP() << "no qtbase_cs.qm in " << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()
                     << " (Debian package qt6-translations-l10n)";
    std::map<QDialogButtonBox::StandardButton, std::string> buttons;
    std::string lookIn, fileType;
    ASSERT_TRUE(withSaveDialog(form, [&](QFileDialog* d) {
        auto* box = d->findChild<QDialogButtonBox*>();
        for (auto which : {QDialogButtonBox::Save, QDialogButtonBox::Cancel})
            if (QPushButton* b = box->button(which)) buttons[which] = b->text().remove(QLatin1Char('&')).toStdString();
        if (auto* l = d->findChild<QLabel*>("lookInLabel")) lookIn = l->text().toStdString();
        if (auto* l = d->findChild<QLabel*>("fileTypeLabel")) fileType = l->text().toStdString();
        d->reject();
    }));
    EXPECT_EQ(buttons[QDialogButtonBox::Save], "Uložit");
    EXPECT_EQ(buttons[QDialogButtonBox::Cancel], "Zrušit");
    EXPECT_EQ(lookIn, "Hledat v:");
    EXPECT_EQ(fileType, "Soubory typu:");
}

TEST_F(OutputFileDialog, typedNameWithoutExtension_isKeptAsTyped) {
    ASSERT_TRUE(withSaveDialog(form, [&](QFileDialog* d) { typeAndSave(d, dir + "/novy"); }));
    EXPECT_EQ(OutputFileName, dir + "/novy");
}

TEST_F(OutputFileDialog, secondOpening_proposesThePathAcceptedLast) {
    ASSERT_TRUE(withSaveDialog(form, [&](QFileDialog* d) { typeAndSave(d, dir + "/first.avi"); }));
    ASSERT_EQ(OutputFileName, dir + "/first.avi");
    QString proposedName, proposedFolder;
    ASSERT_TRUE(withSaveDialog(form, [&](QFileDialog* d) {
        proposedName = nameEdit(d)->text();
        proposedFolder = d->directory().absolutePath();
        d->reject();
    }));
    EXPECT_EQ(proposedName, "first.avi");
    EXPECT_EQ(QDir(proposedFolder).canonicalPath(), QDir(dir).canonicalPath());
}

TEST_F(OutputFileDialog, existingFile_isAcceptedWithoutAQuestion) {
    const QString existing = dir + "/existing.avi";
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(withSaveDialog(form, [&](QFileDialog* d) { typeAndSave(d, existing); }));
    EXPECT_EQ(OutputFileName, existing);
    EXPECT_TRUE(QFile::exists(existing));  // replaced only when a recording starts
}

TEST_F(OutputFileDialog, longPath_isShownShortenedAndKeptInFull) {
    const QString deep = dir + "/a-rather-long-folder-name/another-long-folder-name/third-folder";
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(withSaveDialog(form, [&](QFileDialog* d) { typeAndSave(d, deep + "/recording.avi"); }));
    EXPECT_EQ(OutputFileName, deep + "/recording.avi");
    EXPECT_TRUE(form.Edit1->text().contains("..."));
    EXPECT_TRUE(form.Edit1->text().endsWith("/recording.avi"));
    EXPECT_LE(QFontMetrics(form.font()).horizontalAdvance(form.Edit1->text()), form.Edit1->width());
}

// Nothing reads Edit1 back, so it takes no typing (a typed path would look chosen while Start
// records to the other one), yet its text can be selected and copied.
TEST_F(OutputFileDialog, typingIntoEdit1_changesNothing_andItsTextCanBeSelected) {
    const QString before = OutputFileName;
    const QString shown = form.Edit1->text();
    EXPECT_EQ(shown, ui::shortenPath(OutputFileName, QFontMetrics(form.font()), 209));
    form.Edit1->setFocus();
    form.Edit1->selectAll();
    QTest::keyClicks(form.Edit1, dir + "/typed.avi");
    QTest::keyClick(form.Edit1, Qt::Key_Backspace);
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    EXPECT_EQ(form.Edit1->text(), shown);
    EXPECT_EQ(OutputFileName, before);
    EXPECT_TRUE(form.Edit1->isReadOnly());
    form.Edit1->selectAll();
    EXPECT_EQ(form.Edit1->selectedText(), shown);
}

}  // namespace
