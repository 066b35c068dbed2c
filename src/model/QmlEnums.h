#pragma once

#include "ConversionOptions.h"

#include <QObject>

#include <optional>

// The option enumerations that the window's QML names. QML reads an enumeration's keys
// only when they begin with a capital, so each has a twin here: the same cases in the
// same order, capitalised, in a namespace that becomes a QML type of its own
// (`AppearanceMode.Dark`). The model's tests hold every twin to its case names.
namespace pelko::qml {

namespace AppearanceMode {
Q_NAMESPACE
enum class Case { System, Light, Dark };
Q_ENUM_NS(Case)
} // namespace AppearanceMode

namespace ConversionMode {
Q_NAMESPACE
enum class Case { VideoToVideo, VideoToAudio, AudioToAudio };
Q_ENUM_NS(Case)
} // namespace ConversionMode

template <typename E> struct Twin;
template <> struct Twin<pelko::AppearanceMode> {
    using type = AppearanceMode::Case;
};
template <> struct Twin<pelko::ConversionMode> {
    using type = ConversionMode::Case;
};
template <typename E> using TwinOf = typename Twin<E>::type;

template <CatalogEnum E> constexpr TwinOf<E> shown(E value)
{
    return static_cast<TwinOf<E>>(caseIndex(value));
}

// QML may hand over any number; one that names no case gives none.
template <CatalogEnum E> constexpr std::optional<E> fromShown(TwinOf<E> value)
{
    return caseAt<E>(static_cast<qint64>(value));
}

} // namespace pelko::qml
