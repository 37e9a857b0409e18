// Connects the controls to their handlers. Change handlers are connected to the signals a
// user raises (a choice from the list, an edit of the text), never to selections set from
// code; every handler runs through the error dispatcher.
#include "error_dispatch.h"
#include "main_form.h"

namespace {

// An edit of a combo box's text leaves the selection on the item whose text it equals, else
// none.
void followEditedText(QComboBox* box, const QString& text) {
    int index = box->findText(text, Qt::MatchExactly);
    if (index != box->currentIndex()) {
        QSignalBlocker block(box);
        box->setCurrentIndex(index);
        box->setEditText(text);
    }
}

}  // namespace

void TVideoForm::connectHandlers() {
    auto on = [this](QObject* sender, void (TVideoForm::*handler)(QObject*)) {
        return [this, sender, handler] { ui::dispatch(this, [&] { (this->*handler)(sender); }); };
    };
    connect(btnStart, &QPushButton::clicked, this, on(btnStart, &TVideoForm::btnStartClick));
    connect(btnStop, &QPushButton::clicked, this, on(btnStop, &TVideoForm::btnStartClick));
    connect(btnNastav, &QPushButton::clicked, this, on(btnNastav, &TVideoForm::btnNastavClick));
    connect(btnUloz, &QPushButton::clicked, this, on(btnUloz, &TVideoForm::btnUlozClick));
    connect(btnSetCountryCode, &QPushButton::clicked, this, on(btnSetCountryCode, &TVideoForm::btnSetCountryCodeClick));
    connect(btnSelect, &QPushButton::clicked, this, on(btnSelect, &TVideoForm::btnSelectClick));
    connect(btnStartScan, &QPushButton::clicked, this, on(btnStartScan, &TVideoForm::btnStartScanClick));
    connect(btnStopScan, &QPushButton::clicked, this, on(btnStopScan, &TVideoForm::btnStopScanClick));
    connect(chkSetFrequencyOverride, &QPushButton::clicked, this,
            on(chkSetFrequencyOverride, &TVideoForm::chkSetFrequencyOverrideClick));
    connect(Timer1, &QTimer::timeout, this, on(Timer1, &TVideoForm::Timer1Timer));
    rdgTunerInputType->OnClick = on(rdgTunerInputType, &TVideoForm::rdgTunerInputTypeClick);

    // An editable list shows the start of a long entry (a format's description), not its end,
    // and an edit of its text selects the item it names, else none. Connected before the change
    // handlers below, so they find the selection the edit left.
    for (QComboBox* box : findChildren<QComboBox*>()) {
        if (QLineEdit* edit = box->lineEdit()) {
            connect(box, &QComboBox::currentIndexChanged, edit, [edit] { edit->setCursorPosition(0); });
            connect(edit, &QLineEdit::textEdited, box, [box](const QString& text) { followEditedText(box, text); });
        }
    }

    struct Change {
        QComboBox* box;
        void (TVideoForm::*handler)(QObject*);
    };
    for (Change c : {Change{VideoCapFilters, &TVideoForm::VideoCapFiltersClick},
                     Change{VideoFormats, &TVideoForm::VideoFormats1Click},
                     Change{AudioCapFilters, &TVideoForm::AudioCapFiltersClick}}) {
        auto run = on(c.box, c.handler);
        connect(c.box, &QComboBox::activated, this, [run](int) { run(); });
        if (QLineEdit* edit = c.box->lineEdit()) connect(edit, &QLineEdit::textEdited, this, [run] { run(); });
    }
}
