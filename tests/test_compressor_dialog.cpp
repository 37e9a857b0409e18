// The compressor's configuration dialog, driven as a user drives it: its editors, OK and
// Cancel, and what reaches the compressor's next instance.
#include "compressor_settings_dialog.h"
#include "devices/device_provider.h"
#include "devices/encoder_provider.h"
#include "devices/encoder_settings.h"
#include "gst/value.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <map>

using namespace media;

namespace {

// Runs `user` on the modal dialog once it is showing (it is looked for until it appears); a
// dialog the user left open, after a failed expectation, is cancelled so the test goes on.
void whenDialogShows(std::function<void(QDialog*)> user) {
    // Has to be armed before ShowDialog, which returns after the dialog has closed. There is no
    // limit on the retries, so arm it just where a dialog is sure to come; a leftover timer would
    // act on the next dialog that opens.
    QTimer::singleShot(10, [user] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return whenDialogShows(user);
        user(dialog);
        if (dialog->isVisible()) dialog->reject();
    });
}

void press(QDialog* dialog, QDialogButtonBox::StandardButton which) {
    QPushButton* button = dialog->findChild<QDialogButtonBox*>()->button(which);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The filter must be non-null, which is why tests check the result of bind first. The cast is to a
// reference, so a filter of another class throws std::bad_cast instead of giving a null pointer.
GstElement* encoderOf(const FilterPtr& f) { return dynamic_cast<EncoderFilter&>(*f).encoderElement(); }

gint intProperty(const FilterPtr& f, const char* name) {
    // g_object_get leaves the variable untouched when the element has no such property, so -1 then
    // comes back. The property must be an int or an enum, because the call writes through a gint
    // pointer.
    gint v = -1;
    g_object_get(encoderOf(f), name, &v, nullptr);
    return v;
}

class CompressorDialog : public ::testing::Test {
protected:
    // Stored settings are applied to newly bound encoders, so each test starts from none. The
    // dialog has to be installed before ShowDialog can open one, and the window is shown so that
    // it can act as its parent.
    void SetUp() override {
        forgetEncoderSettings();
        installCompressorSettingsDialog();
        window.resize(400, 300);
        window.show();
    }
    void TearDown() override { forgetEncoderSettings(); }

    // Creates a new filter on each call, which is how tests look at the "next instance". The
    // result is null when the encoder is not listed on this machine, and tests then skip.
    FilterPtr bind(const std::string& moniker) { return provider->bind(monikerFromString(moniker)); }

    std::unique_ptr<DeviceProvider> provider = makeEncoderProvider();
    QWidget window;  // stands in for the main window that owns the dialog
};

}  // namespace

TEST_F(CompressorDialog, ok_afterTypingAQuality_nextInstanceHasIt) {
    FilterPtr configured = bind("enc:video:jpegenc");
    if (!configured) GTEST_SKIP() << "jpegenc is not listed";
    auto dialogs = queryInterface<IAMVfwCompressDialogs>(configured);
    // The query opens nothing and needs no parent window; S_OK says that a configuration dialog is
    // available.
    ASSERT_EQ(dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr), S_OK);

    bool shown = false;
    whenDialogShows([&](QDialog* dialog) {
        shown = true;
        EXPECT_EQ(dialog->windowTitle(), QString("Nastavení kodeku – JPEG image encoder"));
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_TRUE(dialog->isModal());
        auto* quality = dialog->findChild<QSpinBox*>("quality");
        ASSERT_TRUE(quality);
        EXPECT_EQ(quality->value(), 85);
        EXPECT_EQ(quality->maximum(), 100);
        quality->setFocus();
        // Typing goes to the selection, so 42 replaces 85. Without this the digits would be mixed
        // into the old number and could pass the maximum of 100.
        quality->selectAll();
        QTest::keyClicks(quality, "42");
        EXPECT_EQ(quality->value(), 42);
        press(dialog, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_Config, &window), S_OK);
    EXPECT_TRUE(shown);
    // OK has two effects, checked one after the other: the configured instance changes at once,
    // and an instance bound afterwards starts with the same value.
    EXPECT_EQ(intProperty(configured, "quality"), 42);
    EXPECT_EQ(intProperty(bind("enc:video:jpegenc"), "quality"), 42);
}

TEST_F(CompressorDialog, cancel_afterAChange_leavesEverythingUnchanged) {
    FilterPtr configured = bind("enc:video:jpegenc");
    if (!configured) GTEST_SKIP() << "jpegenc is not listed";
    whenDialogShows([&](QDialog* dialog) {
        // The editor holds 13 while the encoder must keep 85 until OK is pressed. Cancel is
        // reported as S_FALSE, which is a success code in COM terms, so callers have to compare
        // with S_OK to learn whether settings were accepted.
        dialog->findChild<QSpinBox*>("quality")->setValue(13);
        press(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(queryInterface<IAMVfwCompressDialogs>(configured)->ShowDialog(VfwCompressDialog_Config, &window), S_FALSE);
    EXPECT_EQ(intProperty(configured, "quality"), 85);
    EXPECT_EQ(intProperty(bind("enc:video:jpegenc"), "quality"), 85);
}

// Editors are found by object name, which equals the property's name. The kind of editor follows
// the property's type: an int gets a spin box, an enum a combo box, a boolean a check box, a
// floating-point number a double spin box and a string a line edit.
TEST_F(CompressorDialog, editors_followThePropertyTypes) {
    struct Row {
        const char* moniker;
        const char* property;
        const char* editorClass;
    };
    const Row rows[] = {
        {"enc:video:jpegenc", "quality", "QSpinBox"},
        {"enc:video:jpegenc", "idct-method", "QComboBox"},
        {"enc:video:jpegenc", "snapshot", "QCheckBox"},
        {"enc:video:x264enc", "ip-factor", "QDoubleSpinBox"},
        {"enc:video:x264enc", "option-string", "QLineEdit"},
        {"enc:video:x264enc", "tune", "QWidget"},  // flags: a group of check boxes
        {"enc:audio:lamemp3enc", "target", "QComboBox"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.moniker) + " " + row.property);
        FilterPtr f = bind(row.moniker);
        if (!f) continue;  // not installed here
        GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(encoderOf(f)), row.property);
        // The dialog is built directly and not shown, since its editors exist as soon as the
        // constructor is done.
        TCompressorSettingsDialog dialog(encoderOf(f), "t", &window);
        QWidget* editor = dialog.findChild<QWidget*>(row.property);
        ASSERT_TRUE(editor);
        EXPECT_STREQ(editor->metaObject()->className(), row.editorClass);
        EXPECT_EQ(editor->toolTip(), QString::fromUtf8(g_param_spec_get_blurb(param)));
        // These properties belong to the element's plumbing and not to the compression, so no
        // editor may carry their names.
        for (const char* hidden : {"name", "parent", "qos", "perfect-timestamp"}) EXPECT_FALSE(dialog.findChild<QWidget*>(hidden)) << hidden;
    }
}

TEST_F(CompressorDialog, ok_afterChoosingEnumAndFlags_nextInstanceHasThem) {
    FilterPtr configured = bind("enc:video:x264enc");
    if (!configured) GTEST_SKIP() << "x264enc is not listed";
    whenDialogShows([&](QDialog* dialog) {
        auto* preset = dialog->findChild<QComboBox*>("speed-preset");
        ASSERT_TRUE(preset);
        EXPECT_EQ(preset->currentText(), "veryfast");  // the recording default
        // Entries are labelled with the enum value's nick, so the lookup is by nick and not by
        // number.
        preset->setCurrentIndex(preset->findText("ultrafast"));
        auto* tune = dialog->findChild<QWidget*>("tune");
        auto* zeroLatency = tune->findChild<QCheckBox*>("zerolatency");
        auto* still = tune->findChild<QCheckBox*>("stillimage");
        ASSERT_TRUE(zeroLatency && still);
        EXPECT_TRUE(zeroLatency->isChecked());
        // A check box stretched by its layout is wider than its clickable part, and a click in the
        // middle could miss. Four pixels from the left edge, at half height, lands on the box
        // itself.
        QTest::mouseClick(still, Qt::LeftButton, {}, QPoint(4, still->height() / 2));
        press(dialog, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(queryInterface<IAMVfwCompressDialogs>(configured)->ShowDialog(VfwCompressDialog_Config, &window), S_OK);

    FilterPtr next = bind("enc:video:x264enc");
    gint presetValue = 0;
    g_object_get(encoderOf(next), "speed-preset", &presetValue, nullptr);
    // g_object_get delivers the enum as a plain number. The property's own enum class translates
    // it back to a nick, so the test does not depend on x264enc's numbering.
    GEnumValue* chosen = g_enum_get_value(G_PARAM_SPEC_ENUM(g_object_class_find_property(G_OBJECT_GET_CLASS(encoderOf(next)), "speed-preset"))->enum_class, presetValue);
    EXPECT_STREQ(chosen->value_nick, "ultrafast");
    guint tune = 0;
    g_object_get(encoderOf(next), "tune", &tune, nullptr);
    GFlagsClass* tunes = G_PARAM_SPEC_FLAGS(g_object_class_find_property(G_OBJECT_GET_CLASS(encoderOf(next)), "tune"))->flags_class;
    // Flags are compared as a whole: zerolatency was already set and must survive, stillimage is
    // added, and a further bit would fail the comparison.
    EXPECT_EQ(tune, g_flags_get_value_by_nick(tunes, "zerolatency")->value | g_flags_get_value_by_nick(tunes, "stillimage")->value);
}

TEST_F(CompressorDialog, encoderWithNothingToSet_offersNoDialog) {
    FilterPtr alaw = bind("enc:audio:alawenc");
    if (!alaw) GTEST_SKIP() << "alawenc is not listed";
    auto dialogs = queryInterface<IAMVfwCompressDialogs>(alaw);
    // The interface is present even without settings; it is the answer to the query that tells the
    // two kinds of encoder apart.
    ASSERT_TRUE(dialogs);
    EXPECT_NE(dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr), S_OK);
    EXPECT_NE(dialogs->ShowDialog(VfwCompressDialog_Config, &window), S_OK);  // and shows nothing
    EXPECT_FALSE(QApplication::activeModalWidget());
}

namespace {

// Every offered property's value, serialised.
std::map<std::string, std::string> offeredValues(GstElement* encoder) {
    std::map<std::string, std::string> out;
    for (GParamSpec* p : offeredProperties(encoder)) {
        // The temporary that owns the value lives until the end of this statement, long enough for
        // the serialiser, which returns a new string that GCharPtr frees. A value that cannot be
        // serialised gives null and is stored as empty text.
        GCharPtr text(gst_value_serialize(OwnedValue::ofProperty(G_OBJECT(encoder), p).get()));
        out[p->name] = text ? text.get() : "";
    }
    return out;
}

int glibWarnings = 0;
void countWarnings(const gchar*, GLogLevelFlags level, const gchar*, gpointer) {
    // The level is a set of bits that may carry extra flags such as G_LOG_FLAG_FATAL, so it is
    // masked and not compared for equality.
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) ++glibWarnings;
}

}  // namespace

TEST_F(CompressorDialog, everyListedCompressor_okWithoutChanges_keepsEveryValue) {
    glibWarnings = 0;
    // Messages that reach GLib's default handler are counted during the loop. The previous handler
    // is kept and put back before the final check, so later tests log as usual.
    GLogFunc previous = g_log_set_default_handler(countWarnings, nullptr);
    for (const GUID* category : {&CLSID_VideoCompressorCategory, &CLSID_AudioCompressorCategory}) {
        for (const auto& entry : provider->enumerate(*category)) {
            SCOPED_TRACE(monikerToString(entry.moniker));
            FilterPtr configured = provider->bind(entry.moniker);
            auto dialogs = queryInterface<IAMVfwCompressDialogs>(configured);
            // Encoders without a dialog have to be passed over before the helper is armed, or its
            // endless polling would catch the dialog of a later entry.
            if (dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr) != S_OK) continue;
            // Pressing OK reads all editors back, so a value that an editor rounds, clips or
            // cannot represent would show up as a difference from this snapshot. Both the
            // configured instance and a newly bound one have to match it.
            const auto before = offeredValues(encoderOf(configured));
            whenDialogShows([](QDialog* dialog) { press(dialog, QDialogButtonBox::Ok); });
            EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_Config, &window), S_OK);
            EXPECT_EQ(offeredValues(encoderOf(configured)), before);
            EXPECT_EQ(offeredValues(encoderOf(provider->bind(entry.moniker))), before);
        }
    }
    g_log_set_default_handler(previous, nullptr);
    EXPECT_EQ(glibWarnings, 0);
}
