#pragma once

#include "SettingsCardPresenter.h"

#include <QtQml/qqmlregistration.h>

namespace pelko {

// The video mode's cards: the format card's menu, badges and description, and the video
// options card with its blocks for the chosen format.
// The base is named in full, so that the QML type registrar finds it.
class VideoCardPresenter : public pelko::SettingsCardPresenter {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    // In the video mode.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString formatBadge READ formatBadge NOTIFY changed)
    Q_PROPERTY(bool showsHardwareBadge READ showsHardwareBadge NOTIFY changed)
    // Empty when the format has no hardware encoder.
    Q_PROPERTY(QString hardwareBadge READ hardwareBadge NOTIFY changed)
    Q_PROPERTY(QString formatDescription READ formatDescription NOTIFY changed)
    // The remux or GIF note; empty for the other formats.
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool showsProfile READ showsProfile NOTIFY changed)
    Q_PROPERTY(bool showsQuality READ showsQuality NOTIFY changed)
    Q_PROPERTY(QString qualityDescription READ qualityDescription NOTIFY changed)
    Q_PROPERTY(bool showsResolution READ showsResolution NOTIFY changed)
    Q_PROPERTY(bool showsTracks READ showsTracks NOTIFY changed)
    // Empty when the format has no audio row.
    Q_PROPERTY(QString audioRowTitle READ audioRowTitle NOTIFY changed)
    Q_PROPERTY(bool showsHardwareSwitch READ showsHardwareSwitch NOTIFY changed)
    Q_PROPERTY(QString hardwareSwitchSubtitle READ hardwareSwitchSubtitle NOTIFY changed)
    Q_PROPERTY(QString metadataTitle READ metadataTitle CONSTANT)

public:
    explicit VideoCardPresenter(AppState &state, QObject *parent = nullptr);

    [[nodiscard]] bool shown() const { return m_shown.shown; }
    [[nodiscard]] QString formatBadge() const { return m_shown.formatBadge; }
    [[nodiscard]] bool showsHardwareBadge() const { return m_shown.showsHardwareBadge; }
    [[nodiscard]] QString hardwareBadge() const { return m_shown.hardwareBadge; }
    [[nodiscard]] QString formatDescription() const { return m_shown.formatDescription; }
    [[nodiscard]] QString note() const { return m_shown.note; }
    [[nodiscard]] bool showsProfile() const { return m_shown.showsProfile; }
    [[nodiscard]] bool showsQuality() const { return m_shown.showsQuality; }
    [[nodiscard]] QString qualityDescription() const { return m_shown.qualityDescription; }
    [[nodiscard]] bool showsResolution() const { return m_shown.showsResolution; }
    [[nodiscard]] bool showsTracks() const { return m_shown.showsTracks; }
    [[nodiscard]] QString audioRowTitle() const { return m_shown.audioRowTitle; }
    [[nodiscard]] bool showsHardwareSwitch() const { return m_shown.showsHardwareSwitch; }
    [[nodiscard]] QString hardwareSwitchSubtitle() const { return m_shown.hardwareSwitchSubtitle; }
    [[nodiscard]] static QString metadataTitle();

private:
    struct Shown {
        bool shown = false;
        QString formatBadge;
        bool showsHardwareBadge = false;
        QString hardwareBadge;
        QString formatDescription;
        QString note;
        bool showsProfile = false;
        bool showsQuality = false;
        QString qualityDescription;
        bool showsResolution = false;
        bool showsTracks = false;
        QString audioRowTitle;
        bool showsHardwareSwitch = false;
        QString hardwareSwitchSubtitle;
        friend bool operator==(const Shown &, const Shown &) = default;
    };

    [[nodiscard]] Shown current() const;
    bool retakeTexts() override { return replace(m_shown, current()); }

    Shown m_shown;
};

} // namespace pelko
