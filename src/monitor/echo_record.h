// One snapshot of an echo frame (signal, tracking or 7-bit spectrum) of the connected sensor,
// read with the link's own echo function and written as the next ZAP<n>.FOT of the snapshot
// folder. The three recorder windows share it; they differ only in the values of EchoKind.
#pragma once

#include <string>

namespace echorecord {

enum class Kind { Signal, Tracking, Spectrum8 };

enum class Outcome { Written, LinkFailed, NotWritten };

// The scale is the photo page's scale for the kind (ignored for tracking).
Outcome record(Kind kind, int scale);

}  // namespace echorecord
