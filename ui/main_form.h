#pragma once
// TVideoForm: the main window. One class; its handlers live in files by concern
// (handlers_*.cpp), its controls are placed in main_form_layout.cpp.

#include "graph/lists.h"
#include "graph/tfilter_graph.h"
#include "cut_off_recordings.h"
#include "graph/video_window.h"
#include "paced_label.h"
#include "radio_group.h"
#include "recording_output.h"
#include "save_dialog.h"
#include "session/capture_session.h"
#include "session/quiet_source_guard.h"
#include "video_window_control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>

// The visual-styles marker: Qt draws with the desktop's style, so it has no behaviour.
struct TXPManifest {};

class TVideoForm : public QWidget {
public:
    explicit TVideoForm(QWidget* parent = nullptr);
    ~TVideoForm() override;

    // Components, in their declared order.
    media::TFilterGraph* FilterGraph;
    QGroupBox* GroupBox1;
    QPushButton* btnStart;
    QPushButton* btnStop;
    media::TFilter* VideoSourceFilter;
    TXPManifest* XPManifest1;
    QTimer* Timer1;
    PacedLabel* Label1;
    TVideoWindowControl* VideoWindow;
    QGroupBox* GroupBox2;
    media::TFilter* AudioSourceFilter;
    TSaveDialog* SaveDialog1;
    QGroupBox* GroupBox5;
    QComboBox* InputLines;
    QComboBox* VideoCapFilters;
    QComboBox* VideoFormats;
    QComboBox* AudioCapFilters;
    QComboBox* AudioFormats;
    QComboBox* ListBox1;
    QPushButton* btnNastav;
    QCheckBox* cbZvuk;
    QComboBox* ListBox2;
    QLineEdit* Edit1;
    QPushButton* btnUloz;
    QGroupBox* GroupBox3;
    TRadioGroup* rdgTunerInputType;
    QGroupBox* grbCountryCode;
    QLineEdit* edtCountryCode;
    QPushButton* btnSetCountryCode;
    QGroupBox* grbTVChannel;
    QLineEdit* edtTVChannel;
    QPushButton* btnSelect;
    QGroupBox* grbFrequencyOverride;
    QLineEdit* edtChannelFrequency;
    QPushButton* btnDeleteFrequencyOverride;
    QPushButton* chkSetFrequencyOverride;
    QCheckBox* chkEnableFrequencyOverrides;
    QGroupBox* grbTVScan;
    QPushButton* btnStopScan;
    QPushButton* btnStartScan;
    QLabel* Label2;
    QListWidget* ListBox3;

    // Published handlers, in their declared order.
    void FormCreate(QObject* Sender);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void btnStartClick(QObject* Sender);
    void VideoCapFiltersClick(QObject* Sender);
    void btnNastavClick(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void VideoFormats1Click(QObject* Sender);
    void AudioCapFiltersClick(QObject* Sender);
    void btnUlozClick(QObject* Sender);
    void rdgTunerInputTypeClick(QObject* Sender);
    void btnSetCountryCodeClick(QObject* Sender);
    void btnSelectClick(QObject* Sender);
    void btnStartScanClick(QObject* Sender);
    void btnStopScanClick(QObject* Sender);
    void chkSetFrequencyOverrideClick(QObject* Sender);

    // Rebuilds and runs the live preview.
    void StartPreview();

    // Shows OutputFileName in Edit1, shortened to fit.
    void showOutputFile();

    // Whether the teardown has run (the window then only closes).
    bool tornDown() const { return tornDown_; }
    // Whether a recording is running: from a successful Start until Stop, a fault or the
    // compressor dialog begins finishing it.
    bool recording() const { return recording_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createComponents();  // main_form_layout.cpp
    void connectHandlers();   // main_form_events.cpp
    void onGraphEvent(const media::GraphEvent& event);  // handlers_graph_events.cpp
    void finishRecordingAfterFault(QString& message);
    // Sets the chosen entry of VideoFormats on the video source's first pin (a source that is
    // attached); shared by the preview and the recording start.
    void applyChosenVideoFormat();
    // Stop against Start and the device and format lists, in the order the recording sets them.
    void setRecordingControls(bool recording);
    // The recording ends here: the clock stops and Stop cannot be pressed again while the file
    // is being finished.
    void endRecording();
    // What Start records: the chosen formats, line, sound and compressors, to OutputFileName.
    media::CaptureRequest chosenRecording() const;
    // Whether the running or just ended recording put any picture into its file, so a message
    // can say whether the file holds one.
    bool pictureRecorded() const;
    void rememberLostPreview();
    // Reads the capture devices again into their lists, keeping the chosen entries that still
    // exist (handlers_device_lists.cpp).
    void refreshDeviceLists();
    // A recording's source that went quiet ended it (handlers_quiet_sources.cpp).
    void onQuietSource(const QString& name);

    // The disk of the recording's file is nearly full: the recording ends as at Stop.
    void onDiskNearlyFull();

    // Builds, runs and finishes the recordings on FilterGraph and its components.
    std::unique_ptr<media::CaptureSession> recordingSession_;
    // Ends a recording whose camera or microphone goes quiet; stopped with every recording's end.
    std::shared_ptr<media::QuietSourceGuard> quietSources_;

    bool tornDown_ = false;
    bool recording_ = false;
    bool autoTuning_ = false;
    bool faultPending_ = false;  // a streaming error is being handled
    bool closeAfterFinish_ = false;  // a close came while a file was being finished
    ui::RecordingNote recordingNote_;  // the journal's entry of the file being recorded
    // The device and format whose preview or recording a fault ended: choosing that device
    // again brings its preview back in that format.
    media::Moniker lostDevice_;
    QString lostFormat_;
    // The recording's file, claimed from Start until it is finished; a watch of recordingSession_.
    std::shared_ptr<ui::RecordingOutput> output_;
};
