// The configuration pages' lines in the operation log.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <string>

#include "link/tlog.h"

namespace configlog {

inline void add(const std::string& line) {
    if (oplog) oplog->Add(line);
}

// Date and time in the system's short format, as the log's time stamps read.
inline std::string stamp() {
    return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString();
}

}  // namespace configlog
