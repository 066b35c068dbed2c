/*
 * Searches for FFmpeg off the main thread and derives the formats and codecs on offer from the
 * encoders found. Each refresh stops the search before it and installs its own token as the
 * newest. A search whose token was stopped discards its answer and waits for the newest one, so
 * all callers resume with the same installation. Waiters sleep on the searching signal and then
 * check the running flag, which is why the flag changes before the signal goes out.
 */
#include "FFmpegSetup.h"

#include "model/EnumCatalog.h"
#include "model/Logging.h"
#include "platform/PreferenceStore.h"

#include <QCoroSignal>
#include <QPointer>

namespace pelko {

// Starts no search: the installation stays empty until refresh() is called.
FFmpegSetup::FFmpegSetup(PreferenceStore &preferences, FFmpegSearchPaths searchPaths,
                         QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_searchPaths(std::move(searchPaths))
{
}

FFmpegSetup::~FFmpegSetup()
{
    // Before the pool waits for the search: a quit during it ends it at once.
    if (m_newestSearch)
        m_newestSearch->stop();
}

void FFmpegSetup::setSearching(bool searching)
{
    // Emitted even when the value stays the same, as in the first refresh, where it is already
    // true.
    m_isSearching = searching;
    Q_EMIT isSearchingChanged();
}

QCoro::Task<> FFmpegSetup::refresh()
{
    QPointer<FFmpegSetup> self(this);
    if (m_newestSearch)
        m_newestSearch->stop();
    const auto search = std::make_shared<CancelToken>();
    m_newestSearch = search;
    m_searchRunning = true;
    setSearching(true);
    const FFmpegLocator locator(m_searchPaths, search->flag());
    QCoro::Task<std::optional<FFmpegInstallation>> locating =
        locator.locate(FFmpegLocator::storedCustomPath(m_preferences), m_searches);
    std::optional<FFmpegInstallation> found = co_await locating;
    // The owner may be gone after the wait, so this comes before any member is used.
    if (!self)
        co_return;
    // A later search started with newer facts (such as the binary the user just picked):
    // its answer is the one that counts, so this one waits for it instead.
    if (search->isStopped()) {
        qCDebug(lcLocate) << "a newer FFmpeg search supersedes the one that found"
                          << (found ? found->ffmpegPath : QStringLiteral("nothing"));
        // The running flag is still set here, because a superseded search leaves it to the newest
        // one to clear.
        QCoro::Task<> newest = waitForSearch();
        co_await newest;
        co_return;
    }
    // The result and the flag are in place before either signal. Were the flag cleared after the
    // last one, a waiter would wake, find it set and sleep again.
    m_installation = std::move(found);
    m_searchRunning = false;
    Q_EMIT installationChanged();
    setSearching(false);
}

QCoro::Task<> FFmpegSetup::waitForSearch()
{
    QPointer<FFmpegSetup> self(this);
    // A newer search starting emits the same signal, hence the loop. Testing isSearching instead
    // would wait for a search that nobody has started yet.
    while (self && self->m_searchRunning) {
        auto searchEnded = qCoro(self.get(), &FFmpegSetup::isSearchingChanged);
        co_await searchEnded;
    }
}

void FFmpegSetup::setCustomBinary(const QString &path)
{
    m_preferences.setValue(QLatin1String(FFmpegLocator::customPathKey), path);
}

QList<VideoFormat>
FFmpegSetup::availableVideoFormats(const std::optional<FFmpegInstallation> &installation)
{
    QList<VideoFormat> formats;
    for (VideoFormat format : allCases<VideoFormat>()) {
        bool offered = true;
        if (installation) {
            const EncoderCapabilities &c = installation->capabilities;
            // Entries are matched to formats by position, so a new format needs its entry at the
            // same place in this list; one left out at the end would read as false. Either of two
            // encoders is enough: with libx264 but no VideoToolbox, H.264 is still offered.
            const std::array<bool, caseCount<VideoFormat>()> encodable = {
                c.hasH264VideoToolbox || c.hasLibx264,
                c.hasHEVCVideoToolbox || c.hasLibx265,
                c.hasProResVideoToolbox || c.hasProResKS,
                c.hasH264VideoToolbox || c.hasLibx264,
                c.hasHEVCVideoToolbox || c.hasLibx265,
                c.hasLibvpxVP9,
                c.hasLibSvtAv1,
                true,
                true};
            offered = caseEntry(encodable, format);
        }
        if (offered)
            formats.append(format);
    }
    return formats;
}

QList<AudioCodec>
FFmpegSetup::availableAudioCodecs(const std::optional<FFmpegInstallation> &installation)
{
    QList<AudioCodec> codecs;
    for (AudioCodec codec : allCases<AudioCodec>()) {
        bool offered = true;
        if (installation) {
            const EncoderCapabilities &c = installation->capabilities;
            // By position as well, in the order of the codecs. The entries that are plainly true
            // depend on no capability.
            const std::array<bool, caseCount<AudioCodec>()> encodable = {
                c.hasLibMp3Lame, true, true,         c.hasFlac, true,
                c.hasLibOpus,    true, c.hasWavPack, true,      c.hasWMAv2};
            offered = caseEntry(encodable, codec);
        }
        if (offered)
            codecs.append(codec);
    }
    return codecs;
}

} // namespace pelko
