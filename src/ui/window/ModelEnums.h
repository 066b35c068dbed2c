#pragma once

#include "model/QmlEnums.h"

#include <QtQml/qqmlregistration.h>

// The model's enumerations as types of the window's module, named as in the model.
namespace pelko::AppearanceModeForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(pelko::qml::AppearanceMode)
QML_NAMED_ELEMENT(AppearanceMode)
} // namespace pelko::AppearanceModeForeign

namespace pelko::ConversionModeForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(pelko::qml::ConversionMode)
QML_NAMED_ELEMENT(ConversionMode)
} // namespace pelko::ConversionModeForeign
