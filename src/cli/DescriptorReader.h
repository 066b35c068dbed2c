#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace pelko {

class CliInterrupt;

// Reads a descriptor to its end from the event loop, so that an interrupt is seen while
// it waits (a terminal, a pipe whose writer is slow). Absent on a read error or an
// interrupt.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> readToEnd(int descriptor,
                                                               CliInterrupt *interrupt);

} // namespace pelko
