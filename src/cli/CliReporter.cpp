/*
 * Writes what a conversion batch does, as JSON events or as text, the form being fixed when the
 * Reporter is made. reportJobs listens to the engine's jobChanged signal and hands each ended job
 * to reportOutcome, which writes through the Reporter. After a batch, BatchTotals::add gathers the
 * engine's figures, and reportSummary prints them once all batches are in. The Reporter also
 * remembers whether a bar is drawn, so that a text line can wipe it first.
 */
#include "CliReporter.h"

#include "engine/ConversionEngine.h"
#include "model/Labels.h"
#include "model/OutsideText.h"
#include "model/RemainingTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pelko {

namespace {

// Empty when there is no percentage to give, so callers can append it unconditionally. The number
// is negated for a larger output: a saving of -50 reads " (50% larger)".
QString percentSaved(qint64 input, qint64 output)
{
    const std::optional<qint64> saved = Labels::savedPercent(input, output);
    if (!saved)
        return {};
    // Larger by the size itself: an output within half a percent above is "0% larger".
    return output > input ? QStringLiteral(" (%1% larger)").arg(-*saved)
                          : QStringLiteral(" (%1% smaller)").arg(*saved);
}

// Expects a job that has ended, since whatever is not done is written as failed.
void reportOutcome(Reporter &report, const ConversionJob &job)
{
    using Kind = ConversionJob::Status::Kind;
    if (job.status.kind == Kind::done) {
        const qint64 size = job.outputFileSize.value_or(0);
        if (report.json()) {
            QJsonObject event{{QStringLiteral("event"), QStringLiteral("done")},
                              {QStringLiteral("input"), job.file.url},
                              {QStringLiteral("output"), job.outputURL},
                              {QStringLiteral("inputSize"), job.file.fileSize},
                              {QStringLiteral("outputSize"), size}};
            if (job.note)
                event.insert(QStringLiteral("note"), *job.note);
            report.event(event);
        } else {
            // One arg call fills all three places in a single pass, so a path that itself contains
            // "%2" is kept as it is. Chained calls would replace that text with the next argument.
            report.line(QStringLiteral("done    %1 -> %2 (%3)")
                            .arg(job.file.relativePath, job.outputURL, Labels::byteCount(size)) +
                        (job.note ? QStringLiteral(": ") + *job.note : QString()));
        }
    } else if (report.json()) {
        report.event({{QStringLiteral("event"), QStringLiteral("failed")},
                      {QStringLiteral("input"), job.file.url},
                      {QStringLiteral("output"), job.outputURL},
                      {QStringLiteral("reason"), job.status.failureReason}});
    } else {
        report.line(
            QStringLiteral("failed  %1: %2").arg(job.file.relativePath, job.status.failureReason));
    }
}

} // namespace

void Reporter::event(const QJsonObject &object)
{
    // Does not clear a bar, because the constructor rules out the bar in JSON mode. The flush lets
    // a program reading from a pipe see the event as it happens.
    m_out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
    m_out.flush();
}

void Reporter::line(const QString &text)
{
    // The bar has no line break after it, so without this the text would be written behind it on
    // the same line.
    clearBar();
    m_out << printedOutsideText(text) << '\n';
    m_out.flush();
}

void Reporter::notice(const QString &text)
{
    if (m_json)
        event(
            {{QStringLiteral("event"), QStringLiteral("notice")}, {QStringLiteral("text"), text}});
    else
        line(text);
}

void Reporter::bar(double progress, std::optional<double> secondsRemaining,
                   const std::optional<QString> &current)
{
    if (!m_terminal)
        return;
    constexpr int width = 30;
    // A NaN would pass through clamp unchanged, and converting it to int is undefined, so it
    // counts as 0. A progress of 0.5 gives 15 of the 30 marks and " 50%".
    const double bounded = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    const int filled = static_cast<int>(bounded * width);
    QString text = QStringLiteral("\r[") + QString(filled, u'#') + QString(width - filled, u' ') +
                   QStringLiteral("] ") +
                   QStringLiteral("%1%").arg(static_cast<int>(bounded * 100), 3);
    if (secondsRemaining)
        text += QStringLiteral("  ") + formatDuration(*secondsRemaining);
    if (current)
        text += QStringLiteral("  ") + printedOutsideText(*current);
    // The carriage return at the start of the text redraws the bar in place; this sequence then
    // erases what a longer previous bar left to the right.
    m_out << text << "\x1b[K";
    m_out.flush();
    m_barShown = true;
}

void Reporter::clearBar()
{
    // With no bar drawn nothing is written, which keeps escape sequences out of redirected output.
    // The erase is not flushed here; line() does that after its text.
    if (!m_barShown)
        return;
    m_out << "\r\x1b[K";
    m_barShown = false;
}

// Adds to the figures already held, so runRunJob can sum several batches run on one engine. Call
// it once per batch, after the batch has ended, or its jobs count twice.
void BatchTotals::add(const ConversionEngine &engine)
{
    total += engine.jobs().size();
    completed += engine.completedCount();
    inputBytes += engine.totalInputBytesCompleted();
    outputBytes += engine.totalOutputBytesCompleted();
    // Keeps both names of the file: the relative path for the text summary and the full one for
    // JSON.
    for (const ConversionJob &job : engine.failedJobs())
        failures.append({job.file.relativePath, job.file.url, job.status.failureReason});
}

// The connection holds `engine` and `report` by reference, so both must live until `context` is
// destroyed or the engine is gone.
void reportJobs(const ConversionEngine &engine, Reporter &report, QObject *context, bool progress)
{
    // Shared because the lambda's call operator is const and could not insert into a set captured
    // by value. It lives as long as the connection does.
    const auto reported = std::make_shared<QSet<QUuid>>();
    QObject::connect(&engine, &ConversionEngine::jobChanged, context,
                     [&engine, &report, reported, progress](qsizetype index) {
                         if (index < 0 || index >= engine.jobs().size())
                             return;
                         const ConversionJob &job = engine.jobs()[index];
                         using Kind = ConversionJob::Status::Kind;
                         // The speed key is present even when no speed is known, with null as its
                         // value.
                         if (job.status.kind == Kind::running && report.json() && progress) {
                             report.event(
                                 {{QStringLiteral("event"), QStringLiteral("progress")},
                                  {QStringLiteral("input"), job.file.url},
                                  {QStringLiteral("progress"), job.progress},
                                  {QStringLiteral("speed"),
                                   job.speedLabel ? QJsonValue(*job.speedLabel) : QJsonValue()}});
                         }
                         // The signal can come again for a job that has already ended; the set of
                         // ids keeps its outcome to one report.
                         if ((job.status.kind == Kind::done || job.status.kind == Kind::failed) &&
                             !reported->contains(job.id)) {
                             reported->insert(job.id);
                             reportOutcome(report, job);
                         }
                     });
}

void reportSummary(Reporter &report, const BatchTotals &totals)
{
    if (report.json()) {
        QJsonArray failures;
        for (const BatchTotals::Failure &failure : totals.failures)
            failures.append(QJsonObject{{QStringLiteral("input"), failure.input},
                                        {QStringLiteral("reason"), failure.reason}});
        QJsonObject summary{{QStringLiteral("event"), QStringLiteral("summary")},
                            {QStringLiteral("total"), totals.total},
                            {QStringLiteral("completed"), totals.completed},
                            {QStringLiteral("failed"), totals.failures.size()},
                            {QStringLiteral("inputBytes"), totals.inputBytes},
                            {QStringLiteral("outputBytes"), totals.outputBytes},
                            {QStringLiteral("failures"), failures}};
        // The key is left out when the count is unknown, so a reader can tell that from 0.
        if (totals.alreadyConverted)
            summary.insert(QStringLiteral("alreadyConverted"), *totals.alreadyConverted);
        report.event(summary);
        return;
    }
    // The last place follows %4 directly because percentSaved brings its own leading space or is
    // empty. The paired numbers go in first and cannot contain a place marker.
    report.line(QStringLiteral("Converted %1 of %2 files: %3 from %4%5")
                    .arg(totals.completed)
                    .arg(totals.total)
                    .arg(Labels::byteCount(totals.outputBytes),
                         Labels::byteCount(totals.inputBytes),
                         percentSaved(totals.inputBytes, totals.outputBytes)));
    if (totals.failures.isEmpty())
        return;
    report.line(QStringLiteral("Failed: %1").arg(totals.failures.size()));
    // Text names the file by `name`, where the JSON summary above uses `input`.
    for (const BatchTotals::Failure &failure : totals.failures)
        report.line(QStringLiteral("  %1: %2").arg(failure.name, failure.reason));
}

} // namespace pelko
