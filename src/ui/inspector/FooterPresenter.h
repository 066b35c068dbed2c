#pragma once

#include "CardPresenter.h"
#include "InspectorTexts.h"

#include <QtQml/qqmlregistration.h>

namespace pelko {

// The footer under the cards: the target's summary and the button that starts or cancels
// the batch.
// The base is named in full, so that the QML type registrar finds it.
class FooterPresenter : public pelko::CardPresenter {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    // Whether the button cancels the batch rather than starting one.
    Q_PROPERTY(bool cancels READ cancels NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)

public:
    explicit FooterPresenter(AppState &state, QObject *parent = nullptr);

    [[nodiscard]] QString summaryText() const { return m_shown.summaryText; }
    [[nodiscard]] bool running() const { return m_shown.running; }
    [[nodiscard]] bool cancels() const { return m_shown.action.cancels; }
    [[nodiscard]] QString title() const { return m_shown.action.title; }
    [[nodiscard]] QString symbol() const { return m_shown.action.symbol; }
    [[nodiscard]] bool enabled() const { return m_shown.action.enabled; }

    // Starts a batch, or cancels the one under way, as the button shows.
    Q_INVOKABLE void act();

private:
    struct Shown {
        QString summaryText;
        bool running = false;
        InspectorTexts::FooterAction action;
        friend bool operator==(const Shown &, const Shown &) = default;
    };

    [[nodiscard]] Shown current() const;
    bool retake() override { return replace(m_shown, current()); }

    Shown m_shown;
};

} // namespace pelko
