#pragma once

#include "updates/UpdateManager.h"

#include <QtQml/qqmlregistration.h>

namespace pelko {

// The update manager lives in its own library; the panel names its type and state cases.
struct UpdateManagerForeign {
    Q_GADGET
    QML_FOREIGN(pelko::UpdateManager)
    QML_NAMED_ELEMENT(UpdateManager)
    QML_UNCREATABLE("Made by the application")
};

} // namespace pelko
