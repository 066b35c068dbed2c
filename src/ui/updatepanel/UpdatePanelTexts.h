#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pelko {

// The update panel's texts that carry a version; the screens only place them.
class UpdatePanelTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "Version 1.5.1", the chip of the up-to-date screen.
    Q_INVOKABLE [[nodiscard]] QString versionChip(const QString &version) const;
    // "v1.5.1", either side of the arrow on the available screen.
    Q_INVOKABLE [[nodiscard]] QString versionTag(const QString &version) const;
    Q_INVOKABLE [[nodiscard]] QString upToDateLine(const QString &currentVersion) const;
    Q_INVOKABLE [[nodiscard]] QString availableLine(const QString &updateVersion) const;
    // While installing; the update may wait for the running conversions to end first.
    Q_INVOKABLE [[nodiscard]] QString installingLine(bool waitingForConversions) const;
};

} // namespace pelko
