// The hardware configuration block (FZAG) from the production window: the file chosen in its
// open dialog or on its start-up page, its check-boxes unticked as each operation starts.
#include <QComboBox>
#include <QString>
#include <filesystem>

#include "factory/hwconfig.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"

void TfmManufacture::GetFZ(std::int32_t who) {
    const std::string path = who == 0 ? odfz.FileName.toStdString()
                                      : dirfz->text().toStdString() + "/" + cbfz->currentText().toStdString();
    factory::GetFZ(station, path, who == 0);
}

bool TfmManufacture::WriteFZ(std::int32_t who) {
    SetCheckedSilent(cbWFZ, false);
    const std::string name = who == 0 ? std::filesystem::path(odfz.FileName.toStdString()).filename().string()
                                      : cbfz->currentText().toStdString();
    return factory::WriteFZ(station, name, conOptions());
}

bool TfmManufacture::fzagCommand(std::uint16_t command, int waitMs, std::uint16_t& result) {
    return factory::fzagCommand(station, command, waitMs, result);
}

void TfmManufacture::ReadFZ() {
    SetCheckedSilent(cbRFZ, false);
    factory::ReadFZ(station, conOptions());
}

void TfmManufacture::DelFZ() {
    SetCheckedSilent(cbDFZ, false);
    factory::DelFZ(station, conOptions());
}
