#pragma once

#include "ChildProcess.h"
#include "MediaReaderFrame.h"
#include "platform/ReadBudget.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace pelko {

// Media reader processes (pelko-media-reader), each reading one file at a time, started
// when needed and kept for the files after: a file costs a message each way, not a program
// start. A reader that does not answer within the file's budget, or at its stop, is killed;
// one that dies (a decoder's crash, its memory limit) is replaced for the next file. Main
// thread only.
class MediaReaderPool : public QObject {
    Q_OBJECT

public:
    struct Answer {
        enum class End {
            answered,
            // The reader died on the file or gave no message: the file is not safe to read.
            died,
            // Killed at the budget's end.
            outOfTime,
            stopped,
        };
        End end = End::died;
        MediaReaderFrame::Frame frame;
    };

    // At most `size` readers at once, each holding at most `dataLimit` bytes of data; more
    // requests wait for one to be free.
    MediaReaderPool(QString program, int size, qint64 dataLimit, QObject *parent = nullptr);
    ~MediaReaderPool() override;

    [[nodiscard]] const QString &program() const { return m_program; }

    // Sends `request` (the file's budget added) to a free reader and waits for its answer.
    [[nodiscard]] QCoro::Task<Answer> ask(QJsonObject request, ReadBudget budget,
                                          std::shared_ptr<CancelToken> stop);

Q_SIGNALS:
    void readerFreed();

private:
    class Reader;

    [[nodiscard]] QCoro::Task<Reader *> freeReader(std::shared_ptr<CancelToken> stop);

    QString m_program;
    int m_size = 1;
    qint64 m_dataLimit = 0;
    QList<Reader *> m_readers;
};

} // namespace pelko
