/*
 * Reads a descriptor to its end without blocking the event loop, so an interruption can still be
 * handled meanwhile. A notifier triggers one read at a time, and the waiting coroutine resumes
 * once the reader signals its end. The descriptor is not closed here.
 */
#include "DescriptorReader.h"

#include "CliApplication.h"

#include <QCoroSignal>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <unistd.h>

namespace pelko {

namespace {

// Reads whenever the descriptor is ready (a regular file always is) until its end.
class DescriptorReader : public QObject {
    Q_OBJECT

public:
    explicit DescriptorReader(int descriptor)
        : m_descriptor(descriptor)
        , m_notifier(descriptor, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &DescriptorReader::readSome);
    }

    [[nodiscard]] bool hasEnded() const { return m_ended; }
    [[nodiscard]] std::optional<QByteArray> result() const
    {
        // Data cut short by an error or a stop is withheld, so callers cannot mistake it for the
        // whole.
        return m_complete ? std::optional(m_data) : std::nullopt;
    }
    void stop() { end(false); }

Q_SIGNALS:
    void ended();

private:
    void readSome()
    {
        std::array<char, 65536> buffer{};
        const ssize_t count = ::read(m_descriptor, buffer.data(), buffer.size());
        if (count > 0)
            m_data.append(buffer.data(), count);
        else if (count == 0 || (errno != EINTR && errno != EAGAIN))
            end(count == 0);
    }

    void end(bool complete)
    {
        // The first ending wins, so a later stop cannot discard complete data.
        if (m_ended)
            return;
        m_ended = true;
        m_complete = complete;
        m_notifier.setEnabled(false);
        Q_EMIT ended();
    }

    int m_descriptor;
    QSocketNotifier m_notifier;
    QByteArray m_data;
    bool m_ended = false;
    bool m_complete = false;
};

} // namespace

QCoro::Task<std::optional<QByteArray>> readToEnd(int descriptor, CliInterrupt *interrupt)
{
    DescriptorReader reader(descriptor);
    if (interrupt) {
        // An interruption raised earlier has already sent its signal, so waiting for it would miss
        // it.
        if (interrupt->isRaised())
            co_return std::nullopt;
        QObject::connect(interrupt, &CliInterrupt::interrupted, &reader, &DescriptorReader::stop);
    }
    if (!reader.hasEnded()) {
        auto ended = qCoro(&reader, &DescriptorReader::ended);
        co_await ended;
    }
    co_return reader.result();
}

} // namespace pelko

#include "DescriptorReader.moc"
