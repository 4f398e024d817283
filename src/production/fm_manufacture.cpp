#include "production/fm_manufacture.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "link/devtypes.h"
#include "mainwindow/program_state.h"
#include "platform/delphi.h"

TfmManufacture* fmManufacture = nullptr;
std::uint16_t man_nmax1 = 0;

namespace {
constexpr int kOperationPages = 5;
}  // namespace

TfmManufacture::TfmManufacture(QWidget* parent)
    : platform::Form("fmManufacture", QString::fromUtf8("Производство"), parent) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    dirEd1 = new platform::DirectoryEdit(this);
    dirEd1->setObjectName(QStringLiteral("dirEd1"));
    EdKU = new QLineEdit(this);
    EdKU->setObjectName(QStringLiteral("EdKU"));
    ednmax1 = new QLineEdit(this);
    ednmax1->setObjectName(QStringLiteral("ednmax1"));
    cbDevType = new QComboBox(this);
    cbDevType->setObjectName(QStringLiteral("cbDevType"));
    int lastCode = 0;
    for (const auto& t : devtypes) lastCode = std::max(lastCode, t.id);
    for (int code = 1; code <= lastCode; ++code) cbDevType->addItem(QString::fromStdString(getdevname(code)));
    form->addRow(QStringLiteral("Dir"), dirEd1);
    form->addRow(QStringLiteral("KU"), EdKU);
    form->addRow(QStringLiteral("Nmax1"), ednmax1);
    form->addRow(QStringLiteral("Type"), cbDevType);
    layout->addLayout(form);
    PgCtrlOperations = new QTabWidget(this);
    PgCtrlOperations->setObjectName(QStringLiteral("PgCtrlOperations"));
    for (int i = 1; i <= kOperationPages; ++i) PgCtrlOperations->addTab(new QWidget, QString::number(i));
    layout->addWidget(PgCtrlOperations, 1);
    connect(PgCtrlOperations, &QTabWidget::currentChanged, this, [this] { PgCtrlOperationsChange(); });
    connect(dirEd1, &QLineEdit::textChanged, this, [this] { dirEd1Change(); });
}

void TfmManufacture::GetPar() {
    man_nmax1 = static_cast<std::uint16_t>(platform::StrToIntDef(ednmax1->text().toStdString(), 0));
}

void TfmManufacture::PgCtrlOperationsChange() {
    if (MainWindowFace* f = mainWindow()) f->savecfg();
}

void TfmManufacture::dirEd1Change() {
    // Only the operator's choice of folder is kept; the settings reader fills the field unseen.
    if (MainWindowFace* f = mainWindow(); Showing() && f) f->savecfg();
}
