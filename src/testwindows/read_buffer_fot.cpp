/*
 * Reads through the global snapshot file, returning -1 when there is none, and logs each line to
 * oplog when it is set.
 */
#include "testwindows/read_buffer_fot.h"

#include "factory/photo_buffer.h"
#include "link/tlog.h"
#include "monitor/fot_file.h"

int ReadBufferFot(const std::string& folder, int baud) {
    if (!fot_file) return -1;
    return factory::readBufferFot(*fot_file, folder, baud, [](const std::string& line) {
        if (oplog) oplog->Add(line);
    });
}
