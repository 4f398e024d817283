#include "service/prog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "link/tlog.h"

TProg* Prog = nullptr;

namespace {

// Result of an operation the loader cannot carry out yet: the communication-error code of each
// routine, so that no caller takes it for done.
constexpr int kNotDone = 1;
constexpr int kWritCommunicationError = 23;

QPushButton* button(const char* name, const char* caption, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Until the loader is built, each operation says in the log that it did nothing.
void refuse(const char* operation) {
    if (oplog) oplog->Add(std::string(operation) + ": the firmware loader is not available in this build");
}

}  // namespace

TProg::TProg(QWidget* parent)
    : platform::Form("Prog", QString::fromUtf8("Прошивка и установка программы в датчик"), parent) {
    auto* layout = new QVBoxLayout(this);
    gbprog = new QGroupBox(this);
    auto* file = new QHBoxLayout(gbprog);
    Edit1 = new QLineEdit(gbprog);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    file->addWidget(Edit1);
    layout->addWidget(gbprog);
    RadioGroup2 = new QGroupBox(this);
    layout->addWidget(RadioGroup2);
    auto* buttons = new QHBoxLayout;
    btsbp0 = button("btsbp0", "Заводские настройки", this);
    BTWrit = button("BTWrit", "З А К А Ч А Т Ь", this);
    BTInf = button("BTInf", "Информация", this);
    BTReset = button("BTReset", "Перезагрузка", this);
    btSlp = button("btSlp", "Установить", this);
    BTSBP = button("BTSBP", "SBP", this);
    for (QWidget* w : {btsbp0, BTWrit, BTInf, BTReset, btSlp, BTSBP}) buttons->addWidget(w);
    layout->addLayout(buttons);
}

void TProg::disablebuttons() {}
void TProg::unablebuttons() {}
void TProg::disactiv() {}
void TProg::activ() {}
int TProg::infa(std::uint16_t) {
    refuse("infa");
    return kNotDone;
}

int TProg::writ(std::string&, int, int, int) {
    refuse("writ");
    return kWritCommunicationError;
}

int TProg::SLP(std::uint8_t, std::uint8_t, std::uint8_t) {
    refuse("SLP");
    return kNotDone;
}

int TProg::SBP(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) {
    refuse("SBP");
    return kNotDone;
}

int TProg::MakeBP() {
    refuse("MakeBP");
    return kNotDone;
}

std::uint8_t TProg::resetDev(std::uint8_t) {
    refuse("resetDev");
    return kNotDone;
}
