#pragma once

#include "SettingsCardPresenter.h"

#include <QtQml/qqmlregistration.h>

namespace pelko {

// The two audio modes' cards: the format card's codec menu, badges and tagline, and the
// audio settings card with its blocks for the chosen codec.
// The base is named in full, so that the QML type registrar finds it.
class AudioCardPresenter : public pelko::SettingsCardPresenter {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    // In either audio mode.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString formatBadge READ formatBadge NOTIFY changed)
    Q_PROPERTY(QString sizeBadge READ sizeBadge NOTIFY changed)
    Q_PROPERTY(QString formatDescription READ formatDescription NOTIFY changed)
    Q_PROPERTY(bool showsQuality READ showsQuality NOTIFY changed)
    Q_PROPERTY(QString qualityDescription READ qualityDescription NOTIFY changed)
    Q_PROPERTY(bool showsCompression READ showsCompression NOTIFY changed)
    // The lossless or PCM note; empty for the lossy codecs.
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool showsResampleNote READ showsResampleNote NOTIFY changed)
    Q_PROPERTY(QString resampleNote READ resampleNote CONSTANT)
    Q_PROPERTY(QString metadataTitle READ metadataTitle NOTIFY changed)
    // Empty when the codec embeds cover art or the mode has none to keep.
    Q_PROPERTY(QString coverArtNote READ coverArtNote NOTIFY changed)

public:
    explicit AudioCardPresenter(AppState &state, QObject *parent = nullptr);

    [[nodiscard]] bool shown() const { return m_shown.shown; }
    [[nodiscard]] QString formatBadge() const { return m_shown.formatBadge; }
    [[nodiscard]] QString sizeBadge() const { return m_shown.sizeBadge; }
    [[nodiscard]] QString formatDescription() const { return m_shown.formatDescription; }
    [[nodiscard]] bool showsQuality() const { return m_shown.showsQuality; }
    [[nodiscard]] QString qualityDescription() const { return m_shown.qualityDescription; }
    [[nodiscard]] bool showsCompression() const { return m_shown.showsCompression; }
    [[nodiscard]] QString note() const { return m_shown.note; }
    [[nodiscard]] bool showsResampleNote() const { return m_shown.showsResampleNote; }
    [[nodiscard]] static QString resampleNote();
    [[nodiscard]] QString metadataTitle() const { return m_shown.metadataTitle; }
    [[nodiscard]] QString coverArtNote() const { return m_shown.coverArtNote; }

private:
    struct Shown {
        bool shown = false;
        QString formatBadge;
        QString sizeBadge;
        QString formatDescription;
        bool showsQuality = false;
        QString qualityDescription;
        bool showsCompression = false;
        QString note;
        bool showsResampleNote = false;
        QString metadataTitle;
        QString coverArtNote;
        friend bool operator==(const Shown &, const Shown &) = default;
    };

    [[nodiscard]] Shown current() const;
    bool retakeTexts() override { return replace(m_shown, current()); }

    Shown m_shown;
};

} // namespace pelko
