#pragma once
// The compressor's configuration dialog: one editor per property the encoder offers
// (media::offeredProperties), labelled with the property's nick, its blurb as tool tip, the
// current value filled in. OK sets the values the user changed on the encoder; Cancel changes
// nothing. Every editor's objectName is its property's name.
//
// Editors: integers as spin boxes (ranges wider than int are cut to int), floating point as
// double spin boxes, booleans as check boxes, strings as line edits, enums as combo boxes of the
// values' nicks, flags as a group of check boxes (each named by its value's nick).

#include "graph/interfaces.h"
#include "gst/ptr.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class TCompressorSettingsDialog : public QDialog {
public:
    TCompressorSettingsDialog(GstElement* encoder, const QString& title, QWidget* owner);

    // Sets every value the user changed on the encoder (what OK does before closing).
    void applyToEncoder();

private:
    struct Editor {
        GParamSpec* param = nullptr;
        bool edited = false;
        std::function<void(GValue*)> read;  // fills a GValue of param's type from the widget
    };
    QWidget* makeEditor(GParamSpec* param, size_t index);
    void markEdited(size_t index) { editors_[index].edited = true; }

    media::ElementPtr encoder_;
    std::vector<Editor> editors_;
};

// Shows the dialog for `encoder` modally, titled "Nastavení kodeku – <longName>" and owned by
// `owner` (the main window's QWidget*, or null); true when the user pressed OK and the values
// were set.
bool showCompressorSettingsDialog(GstElement* encoder, const std::string& longName, media::WindowHandle owner);

// Makes ShowDialog(VfwCompressDialog_Config) of every compressor use this dialog; the window
// calls it at start-up.
void installCompressorSettingsDialog();
