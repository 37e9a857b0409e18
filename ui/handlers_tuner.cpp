// The " TV tuner " panel: each control forwards one kind of request to the tuner that
// unit_main::TVTuner designates (the analog tuner of the chosen video device). Without a
// tuner every handler does nothing. The tuner's statuses are not reported.

#include "error_dispatch.h"
#include "main_form.h"
#include "text_to_int.h"
#include "unit_main.h"

#include <QTimer>

#include <memory>

namespace {

// The auto-tune start makes this many requests, each naming channel 1.
constexpr int kAutoTuneRequests = 69;
constexpr long kAutoTuneChannel = 1;

}  // namespace

void TVideoForm::rdgTunerInputTypeClick(QObject* /*Sender*/) {
    const auto& tuner = unit_main::TVTuner;
    const int index = rdgTunerInputType->ItemIndex();
    if (!tuner || index < 0) return;
    // The item index is the input type: "Kabel" 0 is cable, "Antena" 1 is antenna.
    tuner->put_InputType(1, static_cast<media::TunerInputType>(index));
}

void TVideoForm::btnSetCountryCodeClick(QObject* /*Sender*/) {
    const auto& tuner = unit_main::TVTuner;
    if (!tuner) return;
    const int code = ui::StrToIntDef(edtCountryCode->text(), -1);
    if (code >= 0) tuner->put_CountryCode(code);
}

void TVideoForm::btnSelectClick(QObject* /*Sender*/) {
    const auto& tuner = unit_main::TVTuner;
    if (!tuner) return;
    // Only -1 (which text that does not convert also gives) is refused; other negative
    // channels go to the tuner, which judges them.
    const int channel = ui::StrToIntDef(edtTVChannel->text(), -1);
    if (channel != -1) tuner->put_Channel(channel, 1, 1);
}

// Auto-tune: 69 requests AutoTune(1, &found), each fine-tuning channel 1 of the current
// channel plan; Label2 shows each request's found value. One request runs per event-loop
// turn, so the window keeps answering (and repainting Label2) while the tuner searches.
// A second press while a run is going is ignored; a run ends early when the window is torn
// down or the tuner it started on is released or replaced (a change of video device).
void TVideoForm::btnStartScanClick(QObject* /*Sender*/) {
    if (!unit_main::TVTuner || autoTuning_) return;

    struct Run {
        static void step(TVideoForm* form, const std::shared_ptr<media::IAMTVTuner>& tuner, int left) {
            if (left <= 0 || form->tornDown() || unit_main::TVTuner != tuner) {
                form->autoTuning_ = false;
                return;
            }
            const bool ok = ui::dispatch(form, [&] {
                long found = 0;
                tuner->AutoTune(kAutoTuneChannel, &found);
                form->Label2->setText(QString::number(found));
            });
            if (!ok) {
                form->autoTuning_ = false;
                return;
            }
            // The form is the timer's context: a destroyed window drops the rest of the run.
            QTimer::singleShot(0, form, [form, tuner, left] { step(form, tuner, left - 1); });
        }
    };

    autoTuning_ = true;
    Run::step(this, unit_main::TVTuner, kAutoTuneRequests);
}

void TVideoForm::btnStopScanClick(QObject* /*Sender*/) {}

void TVideoForm::chkSetFrequencyOverrideClick(QObject* /*Sender*/) {}
