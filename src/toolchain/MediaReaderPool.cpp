/*
 * Hands each request to a child process that is idle, or to a new one while there is room, and
 * suspends the caller until an answer, a death, the budget's end or a stop. A request passes from
 * `ask` through `freeReader` to a Reader, whose process signals all lead to one `ended`. Killing
 * the process is the way to break off a request, so `ask` works out afterwards why the process
 * died. Each finished request announces `readerFreed`, which wakes the requests waiting for a
 * place.
 */
#include "MediaReaderPool.h"

#include "ChildProcessSetup.h"
#include "model/Logging.h"

#include <QCoroSignal>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace pelko {

namespace {

// A reader stops on its own at the budget's end; this is its time to say so.
constexpr std::chrono::milliseconds answerGrace{250};

} // namespace

// One reader process and the answer it owes.
class MediaReaderPool::Reader : public QObject {
    Q_OBJECT

public:
    Reader(const QString &program, qint64 dataLimit, QObject *parent)
        : QObject(parent)
    {
        prepareChildProcess(m_process, -1, dataLimit);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setProgram(program);
        // A message may arrive in several pieces, so they gather in `m_buffer` until `take` finds
        // a whole one. Bytes that can be no message cost the process its life, and the request
        // then ends through `finished`.
        connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
            m_buffer.append(m_process.readAllStandardOutput());
            bool broken = false;
            if (std::optional<MediaReaderFrame::Frame> frame =
                    MediaReaderFrame::take(m_buffer, broken))
                end(Answer{Answer::End::answered, std::move(*frame)});
            else if (broken)
                kill();
        });
        connect(&m_process, &QProcess::finished, this, [this] {
            m_dead = true;
            end(Answer{Answer::End::died, {}});
        });
        // QProcess sends no `finished` for a program that never started, so this case has to end
        // the request itself; after a crash `finished` does come.
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                qCWarning(lcProbe) << "media reader" << m_process.program() << "did not start";
                m_dead = true;
                end(Answer{Answer::End::died, {}});
            }
        });
        startChildProcess(m_process, QIODevice::ReadWrite);
    }
    ~Reader() override
    {
        m_process.kill();
        m_process.waitForFinished(1000);
    }

    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] bool isDead() const { return m_dead; }
    [[nodiscard]] const std::optional<Answer> &answer() const { return m_answer; }

    void begin(const QByteArray &request)
    {
        m_busy = true;
        m_answer.reset();
        m_process.write(request);
    }
    void finish() { m_busy = false; }
    // Marks the reader dead at once, before the process is gone, so that `freeReader` does not
    // hand it out in between. The request itself ends later, when the process reports that it
    // finished.
    void kill()
    {
        m_dead = true;
        m_process.kill();
    }

Q_SIGNALS:
    void ended();

private:
    // The first outcome counts: the death of a process after its answer changes nothing, and what
    // arrives while no request is under way is dropped.
    void end(Answer answer)
    {
        if (!m_busy || m_answer)
            return;
        m_answer = std::move(answer);
        Q_EMIT ended();
    }

    QByteArray m_buffer;
    std::optional<Answer> m_answer;
    bool m_busy = false;
    bool m_dead = false;
    // Last, so it goes first: what it still reports finds the rest intact.
    QProcess m_process;
};

// The size is raised to at least 1: with 0, `freeReader` would start no reader and wait for a
// signal that nobody sends.
MediaReaderPool::MediaReaderPool(QString program, int size, qint64 dataLimit, QObject *parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_size(std::max(size, 1))
    , m_dataLimit(dataLimit)
{
}

MediaReaderPool::~MediaReaderPool()
{
    qDeleteAll(m_readers);
}

// Gives null when the pool is gone or the stop has come. The reader is not reserved here: it
// counts as busy only from `begin`, which the caller has to reach without suspending in between.
// After `readerFreed` the search starts over, because another waiting request may have been
// quicker.
QCoro::Task<MediaReaderPool::Reader *>
MediaReaderPool::freeReader(std::shared_ptr<CancelToken> stop)
{
    QPointer self(this);
    while (self && !stop->isStopped()) {
        for (Reader *reader : std::as_const(m_readers)) {
            if (!reader->isBusy() && !reader->isDead())
                co_return reader;
        }
        if (m_readers.size() < m_size) {
            m_readers.append(new Reader(m_program, m_dataLimit, nullptr));
            co_return m_readers.last();
        }
        auto freed = qCoro(this, &MediaReaderPool::readerFreed);
        co_await freed;
    }
    co_return nullptr;
}

QCoro::Task<MediaReaderPool::Answer> MediaReaderPool::ask(QJsonObject request, ReadBudget budget,
                                                          std::shared_ptr<CancelToken> stop)
{
    QPointer self(this);
    QCoro::Task<Reader *> finding = freeReader(stop);
    Reader *reader = co_await finding;
    if (!self || !reader || budget.isSpent())
        co_return Answer{stop->isStopped() ? Answer::End::stopped : Answer::End::outOfTime, {}};

    // Taken after the wait for a reader, which counts against the budget too. With 1700 ms left,
    // the reader is told 1700 and the watchdog kills it after about 1950.
    request.insert(QStringLiteral("milliseconds"), qint64(budget.remaining().count()));
    reader->begin(MediaReaderFrame::encode(request));
    bool outOfTime = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, reader, [reader, &outOfTime] {
        outOfTime = true;
        reader->kill();
    });
    watchdog.start(budget.remaining() + answerGrace);
    const QMetaObject::Connection onStop =
        QObject::connect(stop.get(), &CancelToken::stopped, reader, &Reader::kill);
    // An answer already there has sent its `ended`, and waiting for that signal now would miss it.
    if (!reader->answer()) {
        auto ended = qCoro(reader, &Reader::ended);
        co_await ended;
    }
    // The process is kept for later requests; if still connected, a later stop of this token would
    // kill it during somebody else's file.
    QObject::disconnect(onStop);
    watchdog.stop();

    Answer answer = *reader->answer();
    // A kill by the stop or the watchdog looks like any other death, so the cause is sorted out
    // here; the stop goes first when both happened.
    if (answer.end == Answer::End::died)
        answer.end = stop->isStopped() ? Answer::End::stopped
                     : outOfTime       ? Answer::End::outOfTime
                                       : Answer::End::died;
    reader->finish();
    // Leaving the list makes room for a new process. The deletion is deferred because this code
    // may be running inside a signal of that very reader.
    if (self && reader->isDead()) {
        self->m_readers.removeOne(reader);
        reader->deleteLater();
    }
    if (self)
        Q_EMIT self->readerFreed();
    co_return answer;
}

} // namespace pelko

#include "MediaReaderPool.moc"
