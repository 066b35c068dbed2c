#pragma once

#include "QueueListModel.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace pelko {

class AppState;

// The queue pane's view of the state: the rows, the texts of the drop zone, the header
// and the summary banner, and the operations its controls call. The header and banner
// figures are worked out once per pass of the event loop, however many jobs reported.
class QueueController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    Q_PROPERTY(pelko::QueueListModel *model READ model CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)
    Q_PROPERTY(QString intakeNotice READ intakeNotice NOTIFY intakeNoticeChanged)
    Q_PROPERTY(QString dropZoneTitle READ dropZoneTitle NOTIFY modeChanged)
    Q_PROPERTY(QString dropZoneSubtitle READ dropZoneSubtitle NOTIFY modeChanged)
    Q_PROPERTY(QStringList dropZoneBadges READ dropZoneBadges NOTIFY modeChanged)
    Q_PROPERTY(QString dropZoneBadgeTone READ dropZoneBadgeTone NOTIFY modeChanged)
    Q_PROPERTY(bool running READ running NOTIFY figuresChanged)
    Q_PROPERTY(double overallProgress READ overallProgress NOTIFY figuresChanged)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY figuresChanged)
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle NOTIFY figuresChanged)
    Q_PROPERTY(QString headerCurrentFile READ headerCurrentFile NOTIFY figuresChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY figuresChanged)
    Q_PROPERTY(QString summaryTitle READ summaryTitle NOTIFY figuresChanged)
    Q_PROPERTY(QString summaryOutput READ summaryOutput NOTIFY figuresChanged)
    Q_PROPERTY(QString summaryDelta READ summaryDelta NOTIFY figuresChanged)
    Q_PROPERTY(bool summaryDeltaSmaller READ summaryDeltaSmaller NOTIFY figuresChanged)
    Q_PROPERTY(QString summaryFailed READ summaryFailed NOTIFY figuresChanged)
    Q_PROPERTY(QString summaryAlreadyConverted READ summaryAlreadyConverted NOTIFY figuresChanged)
    // The last session's offer: empty when there is none.
    Q_PROPERTY(QString restoreQuestion READ restoreQuestion NOTIFY restoreOfferChanged)
    Q_PROPERTY(bool canRestore READ canRestore NOTIFY restoreOfferChanged)

public:
    using AddFiles = std::function<void(const QStringList &)>;

    explicit QueueController(AppState &state, QObject *parent = nullptr);

    // Items that carry no file URL are dropped; a drop of only such items is refused and
    // calls nothing. Otherwise `addFiles` is called once with the local paths in order,
    // even when no item yields one.
    static bool handleDrop(const QList<QUrl> &urls, const AddFiles &addFiles);
    [[nodiscard]] static bool carriesFiles(const QList<QUrl> &urls);

    [[nodiscard]] QueueListModel *model() { return &m_model; }
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] QString intakeNotice() const;
    [[nodiscard]] QString dropZoneTitle() const;
    [[nodiscard]] QString dropZoneSubtitle() const;
    [[nodiscard]] QStringList dropZoneBadges() const;
    [[nodiscard]] QString dropZoneBadgeTone() const;
    [[nodiscard]] bool running() const { return m_figures.running; }
    [[nodiscard]] double overallProgress() const { return m_figures.overallProgress; }
    [[nodiscard]] QString headerTitle() const { return m_figures.headerTitle; }
    [[nodiscard]] QString headerSubtitle() const { return m_figures.headerSubtitle; }
    [[nodiscard]] QString headerCurrentFile() const { return m_figures.headerCurrentFile; }
    [[nodiscard]] bool finished() const { return m_figures.finished; }
    [[nodiscard]] QString summaryTitle() const { return m_figures.summaryTitle; }
    [[nodiscard]] QString summaryOutput() const { return m_figures.summaryOutput; }
    [[nodiscard]] QString summaryDelta() const { return m_figures.summaryDelta; }
    [[nodiscard]] bool summaryDeltaSmaller() const { return m_figures.summaryDeltaSmaller; }
    [[nodiscard]] QString summaryFailed() const { return m_figures.summaryFailed; }
    // The files the batch left out as converted before; empty when none.
    [[nodiscard]] QString summaryAlreadyConverted() const
    {
        return m_figures.summaryAlreadyConverted;
    }
    [[nodiscard]] QString restoreQuestion() const;
    // Not while a batch runs.
    [[nodiscard]] bool canRestore() const;

    Q_INVOKABLE bool drop(const QList<QUrl> &urls);
    Q_INVOKABLE bool acceptsDrag(const QList<QUrl> &urls) const { return carriesFiles(urls); }
    Q_INVOKABLE void addFiles();
    Q_INVOKABLE void addFolder();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void remove(const QString &fileId);
    Q_INVOKABLE void dismissNotice();
    // Pictures are made for the pixels of the screen `window` is on, again once it is on
    // another or its screen's scale changes.
    Q_INVOKABLE void followScaleOf(QWindow *window);
    Q_INVOKABLE void revealOutput(const QString &path);
    Q_INVOKABLE void retryFailed();
    Q_INVOKABLE void revealOutputFolder();
    Q_INVOKABLE void newBatch();
    Q_INVOKABLE void restoreLastSession();
    Q_INVOKABLE void declineRestore();

Q_SIGNALS:
    void isEmptyChanged();
    void intakeNoticeChanged();
    void modeChanged();
    void figuresChanged();
    void restoreOfferChanged();

private:
    struct Figures {
        bool running = false;
        double overallProgress = 0;
        QString headerTitle;
        QString headerSubtitle;
        QString headerCurrentFile;
        bool finished = false;
        QString summaryTitle;
        QString summaryOutput;
        QString summaryDelta;
        bool summaryDeltaSmaller = true;
        QString summaryFailed;
        QString summaryAlreadyConverted;

        friend bool operator==(const Figures &, const Figures &) = default;
    };

    [[nodiscard]] Figures currentFigures() const;
    void refreshFigures();

    AppState &m_state;
    QueueListModel m_model;
    bool m_wasEmpty;
    ConversionMode m_mode;
    Figures m_figures;
    QTimer m_refresh;
    // The followed window's screen, whose scale may change in place.
    QList<QMetaObject::Connection> m_screenWatch;
};

} // namespace pelko
