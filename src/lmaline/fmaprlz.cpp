#include "lmaline/fmaprlz.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "link/msgtab.h"

Tfmaprlz* fmaprlz = nullptr;

Tfmaprlz::Tfmaprlz(QWidget* parent) : platform::Form("fmaprlz", QStringLiteral("Min Amp Line"), parent) {
    auto* layout = new QVBoxLayout(this);
    help = new QPlainTextEdit(this);
    help->setReadOnly(true);
    // The catalogue is filled by the main window's creation, before this window is made.
    for (const auto& line : aprlz_help) help->appendPlainText(QString::fromStdString(line));
    layout->addWidget(help);
    resize(520, 420);
}
