#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Where a queued file stands in the batch, as its row shows it: `None` while it is in
// none.
namespace pelko::ConversionStatus {
Q_NAMESPACE
QML_ELEMENT

enum class Case { None, Pending, Running, Done, Failed };
Q_ENUM_NS(Case)

} // namespace pelko::ConversionStatus
