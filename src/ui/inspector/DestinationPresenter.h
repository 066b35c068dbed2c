#pragma once

#include "CardPresenter.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace pelko {

// The destination card: where finished files go, and the pinned folder.
// The base is named in full, so that the QML type registrar finds it.
class DestinationPresenter : public pelko::CardPresenter {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    Q_PROPERTY(QStringList choices READ choices CONSTANT)
    // The destination's place among the choices.
    Q_PROPERTY(int chosen READ chosen NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool showsFolderRow READ showsFolderRow NOTIFY changed)
    Q_PROPERTY(QString folderName READ folderName NOTIFY changed)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY changed)
    // The path for the tooltip, which reads markup: escaped, so it shows as it is.
    Q_PROPERTY(QString folderToolTip READ folderToolTip NOTIFY changed)

public:
    explicit DestinationPresenter(AppState &state, QObject *parent = nullptr);

    [[nodiscard]] static QStringList choices();
    [[nodiscard]] int chosen() const { return m_shown.chosen; }
    [[nodiscard]] QString note() const { return m_shown.note; }
    [[nodiscard]] bool showsFolderRow() const { return m_shown.showsFolderRow; }
    [[nodiscard]] QString folderName() const { return m_shown.folderName; }
    [[nodiscard]] QString folderPath() const { return m_shown.folderPath; }
    [[nodiscard]] QString folderToolTip() const { return m_shown.folderToolTip; }

    // A place outside the choices changes nothing.
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void chooseCustomOutputFolder();

private:
    struct Shown {
        int chosen = 0;
        QString note;
        bool showsFolderRow = false;
        QString folderName;
        QString folderPath;
        QString folderToolTip;
        friend bool operator==(const Shown &, const Shown &) = default;
    };

    [[nodiscard]] Shown current() const;
    bool retake() override { return replace(m_shown, current()); }

    Shown m_shown;
};

} // namespace pelko
