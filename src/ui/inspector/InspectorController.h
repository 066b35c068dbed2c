#pragma once

#include "AudioCardPresenter.h"
#include "DestinationPresenter.h"
#include "FooterPresenter.h"
#include "VideoCardPresenter.h"

#include <QObject>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace pelko {

// A forward declaration is enough, since only a reference is held here; the source file includes
// the full type.
class AppState;

// The settings sidebar's view of the state: a presenter per card, each with its own change
// signal.
class InspectorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    Q_PROPERTY(pelko::VideoCardPresenter *video READ video CONSTANT)
    Q_PROPERTY(pelko::AudioCardPresenter *audio READ audio CONSTANT)
    Q_PROPERTY(pelko::DestinationPresenter *destination READ destination CONSTANT)
    Q_PROPERTY(pelko::FooterPresenter *footer READ footer CONSTANT)

public:
    // Keeps a reference to the state without owning it, so the state must still exist whenever a
    // property is read.
    explicit InspectorController(AppState &state, QObject *parent = nullptr);

    [[nodiscard]] VideoCardPresenter *video() { return &m_video; }
    [[nodiscard]] AudioCardPresenter *audio() { return &m_audio; }
    [[nodiscard]] DestinationPresenter *destination() { return &m_destination; }
    [[nodiscard]] FooterPresenter *footer() { return &m_footer; }

    // The cards take in the turn's changes before each frame of `window`: the loop may draw
    // one before it delivers their posted calls, such as the first frame after the FFmpeg
    // search ended.
    Q_INVOKABLE void paintedIn(QQuickWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshPending();

    VideoCardPresenter m_video;
    AudioCardPresenter m_audio;
    DestinationPresenter m_destination;
    FooterPresenter m_footer;
};

} // namespace pelko
