// The media reader: reads the facts and pictures of the files the program asks about, one
// at a time, with FFmpeg's libraries or the desktop's media framework, in a process of its
// own. A decoder that crashes,
// spins or takes memory without end on a hostile file takes only this process down; the
// program stops it at the file's budget, starts another and marks the file unreadable.

#include "platform/GStreamerMediaFramework.h"
#include "platform/SmallFiles.h"
#include "toolchain/MediaProbeService.h"
#include "toolchain/MediaReaderFrame.h"

#include <QJsonObject>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace pelko;

// Its data limit is set by the program that starts it (MediaReaderPool).
void limitItself()
{
    // It reads; it writes no file and leaves no core.
    const rlimit none = {0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
    ::setrlimit(RLIMIT_CORE, &none);
    // A write past the limit fails instead of ending the reader: GStreamer's registry cache
    // is then kept in memory only.
    ::signal(SIGXFSZ, SIG_IGN);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // Background work: the window's thread comes first.
    ::setpriority(PRIO_PROCESS, 0, 10);
}

QByteArray answer(const MediaReaderFrame::Frame &request)
{
    const ReadBudget budget(std::chrono::milliseconds(
        request.header.value(QStringLiteral("milliseconds")).toInteger()));
    static const GStreamerMediaFramework framework;
    const MediaProbeService::Reading read =
        MediaProbeService::readInThisProcess(request.header, budget, framework);
    QJsonObject header =
        read.answer ? read.answer->header : QJsonObject{{QStringLiteral("read"), false}};
    header.insert(QStringLiteral("cutShort"), read.cutShort);
    return MediaReaderFrame::encode(header, read.answer ? read.answer->payload : QByteArray());
}

} // namespace

int main()
{
    limitItself();
    QByteArray buffer;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // The program is gone, or done with it.
        if (got <= 0)
            return 0;
        buffer.append(chunk, got);
        bool broken = false;
        while (const std::optional<MediaReaderFrame::Frame> request =
                   MediaReaderFrame::take(buffer, broken)) {
            if (!writeAll(STDOUT_FILENO, answer(*request)))
                return 1;
        }
        if (broken)
            return 2;
    }
}
