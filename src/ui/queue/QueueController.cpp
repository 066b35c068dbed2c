/*
 * Feeds the queue pane from the application's state and passes the pane's commands on to AppState.
 * Signals from the engine, the store and the settings arm a zero-interval timer; when it fires,
 * the header and banner figures are built anew and compared with the cached set, so the pane hears
 * of them only if a value differs. Emptiness and mode are cached too, but signalled at once. Drops
 * are reduced to local paths and taken in later, from the event loop.
 */
#include "QueueController.h"

#include "QueueTexts.h"
#include "SummaryTexts.h"
#include "ThumbnailImageProvider.h"
#include "state/AppState.h"
#include "state/IntakeNotice.h"

#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace pelko {

namespace {

// A file URL names a file of this machine only without a host or with "localhost".
std::optional<QString> localPath(QUrl url)
{
    // toLocalFile() puts a host in front of the path, so host localhost with path /a.mp4 would
    // come out as //localhost/a.mp4; with the host cleared it is /a.mp4. A different host yields
    // no path.
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        url.setHost({});
    else if (!url.host().isEmpty())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace

// Members are initialised in the order the header declares them. currentFigures() reads m_state
// and m_mode, so both must stay declared ahead of m_figures. m_model connects to the store and the
// engine while it is built, so for signals both listen to, its slots run before the ones connected
// here.
QueueController::QueueController(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_model(state.queue(), state.userSettings(), state.batch().engine())
    , m_wasEmpty(isEmpty())
    , m_mode(state.userSettings().settings().mode)
    , m_figures(currentFigures())
{
    // Single shot at interval 0 fires once control is back in the event loop. An armed timer is
    // left alone, so a burst of progress reports ends in one rebuild.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &QueueController::refreshFigures);
    const auto scheduleRefresh = [this] {
        if (!m_refresh.isActive())
            m_refresh.start();
    };
    const ConversionEngine &engine = state.batch().engine();
    connect(&engine, &ConversionEngine::figuresChanged, this, scheduleRefresh);
    connect(&engine, &ConversionEngine::isRunningChanged, this, scheduleRefresh);
    connect(&engine, &ConversionEngine::currentFileNameChanged, this, scheduleRefresh);
    connect(&engine, &ConversionEngine::jobsReset, this, scheduleRefresh);
    connect(&state.queue(), &QueueStore::isProbingChanged, this, scheduleRefresh);
    connect(&state.queue(), &QueueStore::updated, this, scheduleRefresh);
    // Emptiness depends on both the files and the scan, so both signals land here. A scan started
    // on an empty queue turns it non-empty and signals; files arriving then change nothing; the
    // scan's end signals again only if it found none.
    const auto queueChanged = [this, scheduleRefresh] {
        scheduleRefresh();
        if (m_wasEmpty != isEmpty()) {
            m_wasEmpty = isEmpty();
            Q_EMIT isEmptyChanged();
        }
    };
    connect(&state.queue(), &QueueStore::filesChanged, this, queueChanged);
    connect(&state, &AppState::isScanningChanged, this, queueChanged);
    // settingsChanged also comes for settings that do not matter here. m_mode is set before
    // modeChanged because the drop zone getters read it when the signal makes bindings ask again.
    connect(&state.userSettings(), &UserSettings::settingsChanged, this, [this, scheduleRefresh] {
        if (m_mode == m_state.userSettings().settings().mode)
            return;
        m_mode = m_state.userSettings().settings().mode;
        scheduleRefresh();
        Q_EMIT modeChanged();
    });
    connect(&state, &AppState::intakeNoticeChanged, this, &QueueController::intakeNoticeChanged);
    // The session keeper may be absent. The question and canRestore share one signal, so a change
    // of the available actions must raise it as well.
    if (const SessionKeeper *session = state.session())
        connect(session, &SessionKeeper::offerChanged, this, &QueueController::restoreOfferChanged);
    connect(&state, &AppState::availableActionsChanged, this,
            &QueueController::restoreOfferChanged);
}

// Looks at the scheme alone: a file URL on another host counts here, although localPath() gives no
// path for it.
bool QueueController::carriesFiles(const QList<QUrl> &urls)
{
    return std::any_of(urls.cbegin(), urls.cend(),
                       [](const QUrl &url) { return url.isLocalFile(); });
}

// A web link, a file on host nas and /b.mkv lead to one call with just /b.mkv. The file on nas
// alone leads to a call with an empty list, and the answer is still true.
bool QueueController::handleDrop(const QList<QUrl> &urls, const AddFiles &addFiles)
{
    if (!carriesFiles(urls))
        return false;
    QStringList paths;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        if (const std::optional<QString> path = localPath(url))
            paths.append(*path);
    }
    addFiles(paths);
    return true;
}

bool QueueController::drop(const QList<QUrl> &urls)
{
    // The scan of a large folder should not hold up the drag source: intake runs after
    // the drop has been answered.
    QPointer<AppState> state(&m_state);
    // The queued call holds its own copy of the paths and tests the QPointer, as AppState may be
    // gone by the time it runs. The returned value tells only that the drop carried file URLs, not
    // that a file was queued.
    return handleDrop(urls, [state](const QStringList &paths) {
        QMetaObject::invokeMethod(
            state,
            [state, paths] {
                if (state)
                    state->addFiles(paths);
            },
            Qt::QueuedConnection);
    });
}

// A folder being scanned shows as the queue it fills, "Scanning…", with Clear to stop it.
bool QueueController::isEmpty() const
{
    return m_state.queue().files().isEmpty() && !m_state.isScanning();
}

QString QueueController::intakeNotice() const
{
    return m_state.intakeNotice().value_or(QString());
}

QString QueueController::dropZoneTitle() const
{
    return QueueTexts::dropZoneTitle(m_mode);
}

QString QueueController::dropZoneSubtitle() const
{
    return QueueTexts::dropZoneSubtitle(m_mode);
}

QStringList QueueController::dropZoneBadges() const
{
    return QueueTexts::dropZoneBadges(m_mode);
}

QString QueueController::dropZoneBadgeTone() const
{
    return QueueTexts::dropZoneBadgeTone(m_mode);
}

// Starts from blank Figures, so whatever a branch does not set falls back to its default: progress
// returns to 0 when the engine stops, and the summary texts stay empty until it has finished.
QueueController::Figures QueueController::currentFigures() const
{
    const ConversionEngine &engine = m_state.batch().engine();
    Figures figures;
    figures.running = engine.isRunning();
    const qsizetype total = engine.jobs().size();
    const qsizetype completed = engine.completedCount();
    const qsizetype failed = engine.failedJobs().size();
    QueueTexts::HeaderText header;
    if (figures.running) {
        figures.overallProgress = engine.overallProgress();
        // Failed jobs count as dealt with here: 5 completed and 2 failed of 10 show as 7 of 10.
        // The summary title below gets the completed ones alone.
        header =
            QueueTexts::runningHeader(completed + failed, total, figures.overallProgress,
                                      engine.estimatedSecondsRemaining(), engine.currentFileName());
    } else {
        header = QueueTexts::queuedHeader(m_state.queue().files().size(), m_mode,
                                          m_state.queue().totalSizeLabel(),
                                          m_state.totalDurationLabel());
    }
    figures.headerTitle = header.title;
    figures.headerSubtitle = header.subtitle;
    figures.headerCurrentFile = header.currentFile;

    figures.finished = engine.isFinished();
    if (figures.finished) {
        figures.summaryTitle = SummaryTexts::title(completed, total);
        if (completed >= 1) {
            const SummaryTexts::SavingsInfo savings = SummaryTexts::savingsInfo(
                engine.totalInputBytesCompleted(), engine.totalOutputBytesCompleted());
            figures.summaryOutput = QStringLiteral("Output: ") + savings.outputSize;
            figures.summaryDelta = savings.deltaLabel.value_or(QString());
            figures.summaryDeltaSmaller = savings.isSmaller;
        }
        if (failed > 0)
            figures.summaryFailed = SummaryTexts::failedBadge(failed);
        if (const qsizetype skipped = m_state.batch().alreadyConverted(); skipped > 0)
            figures.summaryAlreadyConverted = IntakeNotice::alreadyConverted(skipped);
    }
    return figures;
}

void QueueController::refreshFigures()
{
    Figures figures = currentFigures();
    if (figures == m_figures)
        return;
    // Stored before the signal, because the getters behind the properties read m_figures.
    m_figures = std::move(figures);
    Q_EMIT figuresChanged();
}

void QueueController::addFiles()
{
    m_state.presentFilePicker();
}

void QueueController::addFolder()
{
    m_state.presentFolderPickerForAdd();
}

void QueueController::clear()
{
    m_state.clearFiles();
}

void QueueController::remove(const QString &fileId)
{
    // The model hands out ids without braces, a form fromString() reads as well. Text that is no
    // UUID becomes the null id.
    m_state.removeFile(QUuid::fromString(fileId));
}

void QueueController::followScaleOf(QWindow *window)
{
    if (!window)
        return;
    // The window's own scale may be the larger, such as on Wayland while it also lies on
    // a screen of more pixels.
    const auto takeScale = [this, window] {
        const QScreen *screen = window->screen();
        // A window at 1.5 on a screen at 2 takes 2; without a screen, 1.0 stands in for the
        // screen's scale.
        const qreal scale =
            std::max(window->devicePixelRatio(), screen ? screen->devicePixelRatio() : 1.0);
        m_state.setThumbnailTarget(ThumbnailImageProvider::pictureBox(scale),
                                   LibavThumbnail::Fit::cover);
    };
    // A scale changed in place comes with the screen's new geometry and resolution.
    const auto watchScreen = [this, takeScale](QScreen *screen) {
        // The former screen's connections go first; otherwise each move between screens would add
        // another set, and a screen the window has left would still trigger an update.
        for (const QMetaObject::Connection &watch : std::exchange(m_screenWatch, {}))
            disconnect(watch);
        if (screen)
            m_screenWatch = {
                connect(screen, &QScreen::geometryChanged, this, takeScale),
                connect(screen, &QScreen::logicalDotsPerInchChanged, this, takeScale),
                connect(screen, &QScreen::physicalDotsPerInchChanged, this, takeScale)};
    };
    watchScreen(window->screen());
    connect(window, &QWindow::screenChanged, this, [takeScale, watchScreen](QScreen *screen) {
        watchScreen(screen);
        takeScale();
    });
    // The signals report only later changes, so the present scale is taken once by hand.
    takeScale();
}

void QueueController::dismissNotice()
{
    m_state.dismissIntakeNotice();
}

void QueueController::revealOutput(const QString &path)
{
    if (!path.isEmpty())
        m_state.revealOutput(path);
}

void QueueController::retryFailed()
{
    m_state.retryFailedJobs();
}

void QueueController::revealOutputFolder()
{
    m_state.revealLastDestinationInFinder();
}

void QueueController::newBatch()
{
    m_state.clearFiles();
}

QString QueueController::restoreQuestion() const
{
    // Without a session keeper, or with one that has no offer, the question is empty.
    const SessionKeeper *session = m_state.session();
    return session && session->offer() ? QueueTexts::restoreQuestion(session->offer()->files.size())
                                       : QString();
}

bool QueueController::canRestore() const
{
    // Restoring is allowed exactly when switching the mode is.
    return m_state.availableActions().switchMode;
}

void QueueController::restoreLastSession()
{
    m_state.restoreLastSession();
}

void QueueController::declineRestore()
{
    m_state.discardLastSession();
}

} // namespace pelko
