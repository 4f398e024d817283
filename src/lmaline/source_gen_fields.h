// The texts of the generator window's fields as its rules take them, shared by the window's files.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <string>

namespace srcgenfields {

inline std::string text(const QLineEdit* e) {
    return e->text().toStdString();
}

inline std::string text(const QComboBox* c) {
    return c->currentText().toStdString();
}

}  // namespace srcgenfields
