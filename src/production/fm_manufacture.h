// The production window: runs the chosen factory steps on a sensor in a fixed order.
#pragma once

#include <cstdint>

#include "platform/ui/form.h"

class QComboBox;
class QLineEdit;
class QTabWidget;

class TfmManufacture : public platform::Form {
public:
    explicit TfmManufacture(QWidget* parent = nullptr);

    // Gathers the window's settings for a run.
    void GetPar();
    void PgCtrlOperationsChange();
    void dirEd1Change();

    platform::DirectoryEdit* dirEd1 = nullptr;  // the work folder
    QLineEdit* EdKU = nullptr;
    QLineEdit* ednmax1 = nullptr;
    QComboBox* cbDevType = nullptr;  // item code - 1 names model code `code`
    QTabWidget* PgCtrlOperations = nullptr;
    double ku = 0;
};

extern TfmManufacture* fmManufacture;
// Nmax of range 1 from the last GetPar; 0 before.
extern std::uint16_t man_nmax1;
