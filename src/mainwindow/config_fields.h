// What the pages of the configuration tab share: their fields' key and exit events, the range
// message, the status-bit captions and the building of their controls.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/ui/field_events.h"

using platform::bindFields;
using platform::FieldEvents;
using platform::kBackspace;
using platform::kEnter;

// The refusal of a number outside a field's range, with the catalogue's range message:
// "Значение должно лежать в диапазоне от lo до hi".
void rangeMessage(std::int64_t lo, std::int64_t hi);

// The rows of the status masks: the texts of the status bits 0 to 11 (the higher bits have none).
constexpr int kNamedStatusBits = 12;
extern const char* const kStatusBitCaptions[kNamedStatusBits];

// Building the tab's controls: texts are UTF-8, object names the program's own.
namespace configui {
inline QString u8(const char* s) {
    return QString::fromUtf8(s);
}
using platform::ui::named;
}  // namespace configui
