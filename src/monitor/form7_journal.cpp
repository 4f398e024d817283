// The monitor's periodic journal: its timer and the labels that show the journal and the periodic
// snapshots running.
#include <QGroupBox>
#include <QLabel>
#include <QTimer>

#include "monitor/form7.h"
#include "platform/ui/field_events.h"

using platform::ui::named;

void TForm7::createJournalControls() {
    TGur = new QTimer(this);
    TGur->setInterval(5000);
    QWidget* host = GB1 != nullptr ? static_cast<QWidget*>(GB1) : this;
    lbgur = named(new QLabel(QString::fromUtf8("Тренд"), host), "lbgur");
    lbgur->setGeometry(680, 16, 60, 16);
    lbgur->hide();
    lbfot = named(new QLabel(QStringLiteral(" *.FOT"), host), "lbfot");
    lbfot->setGeometry(680, 32, 60, 16);
    lbfot->hide();
}
