// The editor's field readers, shared by the files of its window: numbers typed with either
// decimal mark, and values shown with the system's one.
#pragma once

#include <QLineEdit>
#include <QString>

#include "link/devtypes.h"
#include "link/globals.h"
#include "platform/delphi.h"

namespace lmafields {

inline int intOf(const QLineEdit* e, int def) {
    return platform::StrToIntDef(e->text().trimmed().toStdString(), def);
}

inline double realOf(const QLineEdit* e, double def) {
    return strtofloatdefx(e->text().trimmed().toStdString(), def);
}

inline QString fmt(const char* f, double v) {
    return QString::fromStdString(platform::FormatV(f, {v}, dec_sep));
}

}  // namespace lmafields
