/*
 * Shows a small dialog that takes a numeric password, sets it on the link and reconnects through a
 * broadcast search. When the link then reports acceptance, the password is saved to a text file
 * for later starts. On showing, the field is filled from btpas, or the window closes itself if
 * there is no link. Enter in the field and the OK button both lead to the same connect step. The
 * dialog closes after that step whatever its outcome.
 */
#include "mainwindow/fm_btpas.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/main_form.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/field_events.h"
#include "platform/ui/run_later.h"

platform::LazyWindow<Tfmbtpas> fmbtpas;

namespace {

constexpr int kMaxPassword = 9999;
using sensorcmd::kBroadcastAddress;
constexpr int kWhoPassword = 2648;
// This is the bt_con_result value that counts as acceptance after the reconnect. Any other value
// leaves the password unsaved.
constexpr std::uint16_t kPasswordAccepted = 1;

void logop(const std::string& line) {
    if (oplog) oplog->Add(line);
}

}  // namespace

Tfmbtpas::Tfmbtpas(QWidget* parent) : platform::Form("fmbtpas", QString::fromUtf8("Попытка: "), parent) {
    auto* layout = new QHBoxLayout(this);
    Label1 = new QLabel(QString::fromUtf8("Пароль: 1..9999"), this);
    Edpas = new QLineEdit(this);
    Edpas->setObjectName(QStringLiteral("Edpas"));
    Edpas->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), Edpas));
    platform::FieldEvents::attach(Edpas, [this](platform::KeyChar& k) { EdpasKeyPress(k); });
    Btok = new QPushButton(QStringLiteral("OK"), this);
    Btok->setObjectName(QStringLiteral("Btok"));
    Btok->setAutoDefault(false);
    layout->addWidget(Label1);
    layout->addWidget(Edpas);
    layout->addWidget(Btok);
    connect(Btok, &QPushButton::clicked, this, &Tfmbtpas::BtokClick);
}

void Tfmbtpas::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    FormShow();
}

void Tfmbtpas::FormShow() {
    if (!dev_link) {
        // Closed once the window is up: a window that closes while it opens stays open.
        platform::runLater(this, [this] { close(); });
        return;
    }
    // Starts from the global btpas and selects it, so typing replaces it at once.
    Edpas->setText(QString::number(btpas));
    Edpas->selectAll();
    Edpas->setFocus();
}

void Tfmbtpas::EdpasKeyPress(platform::KeyChar& key) {
    if (key != platform::kEnter) return;
    // Text that is not a number gives -1. Since the validator admits digits only, -1 means nothing
    // usable was typed, and a value like 12345 is above 9999. In both cases the field is cleared
    // and the dialog stays open.
    const int value = platform::StrToIntDef(Edpas->text().toStdString(), -1);
    if (value < 0 || value > kMaxPassword) {
        Edpas->clear();
        return;
    }
    BtokClick();
}

void Tfmbtpas::BtokClick() {
    if (dev_link) {
        // Text that is not a number becomes 0 here. This button path applies no 0..9999 check,
        // whereas Enter does.
        dev_link->password =
            static_cast<std::uint16_t>(platform::StrToIntDef(Edpas->text().toStdString(), 0));
        dev_link->sconnect(ncom_sel, kBroadcastAddress, tcol::SearchMode::Search, 1, kWhoPassword);
    }
    // dev_link is tested again after sconnect. If there is no link at that point, the dialog
    // simply closes without saving.
    if (dev_link && dev_link->bt_con_result == kPasswordAccepted) {
        logop("Password ok and will be use as default next time");
        std::string file;
        if (savebtpas(dev_link->password, file)) {
            logop("SAVE > " + file);
        } else {
            platform::showMessage(msg(msgno::kFileWriteError) + " " + file);
        }
    }
    close();
}

bool savebtpas(std::uint16_t pin, std::string& file) {
    // The file receives a single line holding the PIN in decimal, so 1234 is written as "1234".
    file = platform::resolveCaseInsensitive(exesubdir("configs") + "/btpas.txt").string();
    return platform::writeTextLines(file, {std::to_string(pin)});
}
