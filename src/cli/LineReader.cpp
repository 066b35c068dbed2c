/*
 * Splits what a descriptor delivers into lines and hands each to a callback, without blocking the
 * event loop. LineReader::read sets up a DescriptorLines in its coroutine frame and waits for its
 * ended signal; the notifier drives the reading until the input ends, a bound is passed, the
 * callback refuses a line or the interrupt fires. The byte count belongs to the LineReader, so
 * successive reads draw on one total. The descriptor is not closed here.
 */
#include "LineReader.h"

#include "CliApplication.h"

#include <QCoroSignal>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <unistd.h>

namespace pelko {

namespace {

// Reads whenever the descriptor is ready (a regular file always is) until its end, a bound
// or a refused line.
class DescriptorLines : public QObject {
    Q_OBJECT

public:
    DescriptorLines(int descriptor, qsizetype maxLine, qint64 &read, qint64 maxTotal,
                    LineReader::Take take)
        : m_descriptor(descriptor)
        , m_notifier(descriptor, QSocketNotifier::Read)
        , m_maxLine(maxLine)
        , m_read(read)
        , m_maxTotal(maxTotal)
        , m_take(std::move(take))
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &DescriptorLines::readSome);
    }

    [[nodiscard]] bool hasEnded() const { return m_ended; }
    [[nodiscard]] LineReader::Result result() const { return {m_end, m_line}; }
    void stop() { end(LineReader::End::interrupted); }

Q_SIGNALS:
    void ended();

private:
    void readSome()
    {
        std::array<char, 65536> buffer{};
        const ssize_t count = ::read(m_descriptor, buffer.data(), buffer.size());
        if (count < 0) {
            // Neither error ends the input; the next activation tries again.
            if (errno != EINTR && errno != EAGAIN)
                end(LineReader::End::unreadable);
            return;
        }
        if (count == 0) {
            // A last line without a line feed still counts: "a\nb" gives two lines, "a\n" one. If
            // it is refused, takeLine has already set the end.
            if (m_partial.isEmpty() || takeLine())
                end(LineReader::End::complete);
            return;
        }
        m_read += count;
        // Line feeds count too. With a total of 10, the tenth byte passes; a block that brings the
        // eleventh is dropped whole, its lines not handed on.
        if (m_read > m_maxTotal) {
            end(LineReader::End::tooLong);
            return;
        }
        for (QByteArrayView rest(buffer.data(), count); !m_ended && !rest.isEmpty();) {
            const qsizetype feed = rest.indexOf('\n');
            m_partial.append(feed < 0 ? rest : rest.first(feed));
            rest = feed < 0 ? QByteArrayView() : rest.sliced(feed + 1);
            // Checked before the line feed is found, so an endless line cannot fill memory. The
            // line is not yet counted, hence the plus one.
            if (m_partial.size() > m_maxLine)
                end(LineReader::End::lineTooLong, m_line + 1);
            else if (feed >= 0)
                takeLine();
        }
    }

    // False when the line was refused.
    bool takeLine()
    {
        ++m_line;
        // The callback gets the buffer that is cleared next, so it must copy what it wants to
        // keep.
        const bool taken = m_take(m_partial);
        m_partial.clear();
        if (!taken)
            end(LineReader::End::stopped, m_line);
        return taken;
    }

    void end(LineReader::End why, qsizetype line = 0)
    {
        // The first reason stands, for instance when an interrupt arrives while the callback is
        // running.
        if (m_ended)
            return;
        m_ended = true;
        m_end = why;
        // From here the running count becomes the result's line, 0 unless a particular line ended
        // the reading.
        m_line = line;
        // At its end a descriptor stays readable, and the notifier would keep firing.
        m_notifier.setEnabled(false);
        Q_EMIT ended();
    }

    int m_descriptor;
    QSocketNotifier m_notifier;
    qsizetype m_maxLine;
    qint64 &m_read;
    qint64 m_maxTotal;
    LineReader::Take m_take;
    QByteArray m_partial;
    qsizetype m_line = 0;
    bool m_ended = false;
    LineReader::End m_end = LineReader::End::complete;
};

} // namespace

QCoro::Task<LineReader::Result> LineReader::read(int descriptor, Take take)
{
    if (m_interrupt && m_interrupt->isStopped())
        co_return Result{End::interrupted};
    DescriptorLines lines(descriptor, m_maxLine, m_read, m_maxTotal, std::move(take));
    if (m_interrupt)
        QObject::connect(m_interrupt, &CancelToken::stopped, &lines, &DescriptorLines::stop);
    // A signal sent before the wait began would be missed and the wait would not end.
    if (!lines.hasEnded()) {
        auto ended = qCoro(&lines, &DescriptorLines::ended);
        co_await ended;
    }
    co_return lines.result();
}

} // namespace pelko

#include "LineReader.moc"
