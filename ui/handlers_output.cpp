// The output file setting: the path a recording writes, chosen with the save dialog and shown
// shortened in Edit1.
#include "main_form.h"
#include "path_shortening.h"
#include "unit_main.h"

#include <QFontMetrics>

using unit_main::OutputFileName;

void TVideoForm::showOutputFile() {
    // Measured in the window's font (Edit1's too) against Edit1's outer width.
    Edit1->setText(ui::shortenPath(OutputFileName, QFontMetrics(font()), Edit1->width()));
    Edit1->setCursorPosition(0);  // show the text from its start
}

void TVideoForm::btnUlozClick(QObject* /*Sender*/) {
    if (!SaveDialog1->Execute(this)) return;
    OutputFileName = SaveDialog1->FileName;
    showOutputFile();
}
