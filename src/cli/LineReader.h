#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <functional>

namespace pelko {

class CancelToken;

// Reads the lines of outside input for a command, within bounds that hold across every
// descriptor it reads: no line longer than `maxLine` bytes, no more than `maxTotal` bytes in
// all. Each line is handed on as soon as it is whole, so memory stays within a line however
// long the input.
class LineReader {
public:
    enum class End { complete, unreadable, lineTooLong, tooLong, interrupted, stopped };
    struct Result {
        End end = End::complete;
        // The line it ended at, counted from 1 within the descriptor (lineTooLong, stopped).
        qsizetype line = 0;
    };
    // Takes a line, without its line feed; false stops the reading.
    using Take = std::function<bool(const QByteArray &line)>;

    LineReader(qsizetype maxLine, qint64 maxTotal, CancelToken *interrupt)
        : m_maxLine(maxLine)
        , m_maxTotal(maxTotal)
        , m_interrupt(interrupt)
    {
    }

    // Reads the descriptor to its end from the event loop, so that an interrupt is seen while
    // it waits (a terminal, a pipe whose writer is slow). The reader must outlive the task.
    [[nodiscard]] QCoro::Task<Result> read(int descriptor, Take take);

private:
    qsizetype m_maxLine;
    qint64 m_maxTotal;
    CancelToken *m_interrupt;
    qint64 m_read = 0;
};

} // namespace pelko
