// The Bluetooth password dialog: asks for the sensor's password when the connection handshake
// wants one, connects again with it and keeps an accepted one in configs/btpas.txt.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/field_events.h"
#include "platform/ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;

class Tfmbtpas : public platform::Form {
public:
    explicit Tfmbtpas(QWidget* parent = nullptr);

    void FormShow();
    void BtokClick();
    // Enter acts as OK unless the value is not a password (0..9999); other non-digits are dropped.
    void EdpasKeyPress(platform::KeyChar& key);

    QLabel* Label1 = nullptr;
    QLineEdit* Edpas = nullptr;
    QPushButton* Btok = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

extern platform::LazyWindow<Tfmbtpas> fmbtpas;

// Keeps pin as the password of the next start in configs/btpas.txt (an existing file of any
// spelling is the one written); `file` names it. False when it cannot be written.
bool savebtpas(std::uint16_t pin, std::string& file);
