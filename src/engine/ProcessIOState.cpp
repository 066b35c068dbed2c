/*
 * Turns the output of a running ffmpeg into progress reports and an error text. Standard output is
 * gathered into whole lines, each parsed as key=value, and the results of one chunk are merged
 * into at most one report, held back when the last was too recent. Standard error is kept only as
 * a bounded tail. Both buffers carry over between calls, so chunks must be handed in as they
 * arrive, in order.
 */
#include "ProcessIOState.h"

#include "toolchain/FFprobeOutput.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace pelko {

namespace {

// Keeps a job below 1.0 until ffmpeg reports its end: the time written can reach the duration
// before the file is finished.
constexpr double timeProgressCap = 0.995;

// Spaces, tabs and their Unicode kin; line breaks stay.
bool isBlank(QChar ch)
{
    return ch == u'\t' || ch.category() == QChar::Separator_Space;
}

QString trimmedBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

ProgressReport parseProgressLine(const QString &line, double totalDuration)
{
    const qsizetype separator = line.indexOf(u'=');
    // Rejects a line without "=", with nothing before it, or with nothing after it.
    if (separator <= 0 || separator == line.size() - 1)
        return {};
    const QString key = trimmedBlanks(line.first(separator));
    const QString value = trimmedBlanks(line.sliced(separator + 1));

    if (key == u"out_time_us") {
        const std::optional<double> micros = FFprobeOutput::parseDecimalNumber(value);
        // A duration that is not a finite number would make the fraction one too.
        if (!std::isfinite(totalDuration) || totalDuration <= 0 || !micros ||
            !std::isfinite(*micros) || *micros < 0)
            return {};
        // For a duration of 120 seconds, 30000000 gives 30 / 120 = 0.25, and 120000000 is capped
        // at 0.995.
        return {std::clamp(*micros / 1'000'000 / totalDuration, 0.0, timeProgressCap), {}};
    }
    if (key == u"speed") {
        if (value.isEmpty() || value == u"N/A")
            return {};
        return {{}, value};
    }
    // The one way to reach 1.0, which appendStdout takes as the finish.
    if (key == u"progress" && value == u"end")
        return {1.0, {}};
    return {};
}

std::optional<ProgressReport> ProcessIOState::appendStdout(const QByteArray &chunk,
                                                           Clock::time_point now)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(chunk);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;

    m_stdoutBuffer += text;
    // A flood without line feeds only costs progress updates.
    if (m_stdoutBuffer.size() > stdoutBufferLimit)
        m_stdoutBuffer.clear();

    QList<ProgressReport> batch;
    for (qsizetype lineFeed = m_stdoutBuffer.indexOf(u'\n'); lineFeed >= 0;
         lineFeed = m_stdoutBuffer.indexOf(u'\n')) {
        // Only complete lines are parsed; "out_time_us=30" waits in the buffer until the chunk
        // with "000000" and a line feed arrives.
        ProgressReport parsed = parseProgressLine(m_stdoutBuffer.first(lineFeed), m_duration);
        m_stdoutBuffer.remove(0, lineFeed + 1);
        if (parsed.progress || parsed.speed)
            batch.append(std::move(parsed));
    }
    if (batch.isEmpty())
        return std::nullopt;

    // The finish passes whatever the interval, as no later report would make up for it.
    const bool finishes = std::any_of(batch.cbegin(), batch.cend(), [](const ProgressReport &r) {
        return r.progress && *r.progress >= 1.0;
    });
    // A batch held back is dropped, not stored: the next one brings newer figures. The first
    // always passes, as nothing was emitted before.
    if (m_lastProgressEmit && now - *m_lastProgressEmit < progressInterval && !finishes)
        return std::nullopt;
    m_lastProgressEmit = now;

    // The latest value of each field wins: 0.25, then "2x", then 0.26 gives 0.26 with "2x".
    ProgressReport merged;
    for (const ProgressReport &report : std::as_const(batch)) {
        if (report.progress)
            merged.progress = report.progress;
        if (report.speed)
            merged.speed = report.speed;
    }
    return merged;
}

void ProcessIOState::appendStderr(const QByteArray &chunk)
{
    m_stderrData += chunk;
    // The oldest bytes go, since the message that explains a failure is usually near the end.
    if (m_stderrData.size() > stderrTailLimit)
        m_stderrData.remove(0, m_stderrData.size() - stderrTailLimit);
}

QString ProcessIOState::standardErrorText() const
{
    // Lenient: one stray byte (a file name in another encoding, a character cut by the
    // tail limit) must not cost the whole reason.
    return QString::fromUtf8(m_stderrData);
}

} // namespace pelko
