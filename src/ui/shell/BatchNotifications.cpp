/*
 * Follows the engine's figures signal to drive the launcher's progress and to announce the end of
 * a batch. The signal can come both during a batch and while nothing runs, so m_running remembers
 * that a run was seen, and the step from running to stopped is handled once. The notification's
 * texts are built from the engine's counts and byte totals at that moment.
 */
#include "BatchNotifications.h"

#include "SummaryTexts.h"
#include "platform/desktop/DesktopNotifications.h"
#include "state/AppState.h"

namespace pelko {

QString BatchNotifications::title(qsizetype completed, qsizetype total)
{
    return SummaryTexts::title(completed, total);
}

QString BatchNotifications::body(qsizetype completed, qsizetype failed, qint64 inputBytes,
                                 qint64 outputBytes)
{
    QStringList parts;
    // With nothing converted there is no output to measure: 0 completed and 3 failed gives just "3
    // failed".
    if (completed >= 1) {
        const SummaryTexts::SavingsInfo savings =
            SummaryTexts::savingsInfo(inputBytes, outputBytes);
        parts.append(QStringLiteral("Output: ") + savings.outputSize);
        if (savings.deltaLabel)
            parts.append(*savings.deltaLabel);
    }
    if (failed >= 1)
        parts.append(SummaryTexts::failedBadge(failed));
    return parts.join(QStringLiteral(" · "));
}

BatchNotifications::BatchNotifications(AppState &state, Services services, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_services(std::move(services))
{
    connect(&m_state.batch().engine(), &ConversionEngine::figuresChanged, this,
            &BatchNotifications::engineChanged);
}

void BatchNotifications::engineChanged()
{
    const ConversionEngine &engine = m_state.batch().engine();
    if (engine.isRunning()) {
        m_running = true;
        if (m_services.launcher)
            m_services.launcher->setProgress(engine.overallProgress());
        return;
    }
    if (!m_running)
        return;
    // Cleared before anything else, so further signals after the end return above and cannot
    // notify twice.
    m_running = false;
    if (m_services.launcher)
        m_services.launcher->setProgress(std::nullopt);
    // A run that stopped without finishing clears the launcher but stays silent. windowIsActive is
    // called unchecked, so it must be set whenever a notifier is.
    if (!engine.isFinished() || !m_services.notifier || m_services.windowIsActive())
        return;
    m_services.notifier->notify(title(engine.completedCount(), engine.jobs().size()),
                                body(engine.completedCount(), engine.failedJobs().size(),
                                     engine.totalInputBytesCompleted(),
                                     engine.totalOutputBytesCompleted()),
                                m_services.showWindow);
}

} // namespace pelko
