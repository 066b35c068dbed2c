#pragma once

#include "model/AudioCodec.h"
#include "model/ConversionOptions.h"
#include "platform/CancelToken.h"
#include "toolchain/FFmpegLocator.h"

#include <QCoroTask>
#include <QObject>
#include <QThreadPool>

#include <optional>

namespace pelko {

class PreferenceStore;

// The FFmpeg the program uses: the search for it (the user's own binary first), what it
// can encode, and so the formats and codecs on offer. Main thread only.
class FFmpegSetup : public QObject {
    Q_OBJECT

public:
    FFmpegSetup(PreferenceStore &preferences, FFmpegSearchPaths searchPaths,
                QObject *parent = nullptr);
    ~FFmpegSetup() override;

    [[nodiscard]] const std::optional<FFmpegInstallation> &installation() const
    {
        return m_installation;
    }
    [[nodiscard]] bool isSearching() const { return m_isSearching; }

    // Searches again; resolves once the installation (or its absence) is known. The search
    // started last decides: an earlier one still running is superseded.
    QCoro::Task<> refresh();
    // Resolves at once when no search runs, else when the newest one has ended.
    QCoro::Task<> waitForSearch();
    // Remembers the binary the user picked; refresh() then tries it first.
    void setCustomBinary(const QString &path);

    [[nodiscard]] QList<VideoFormat> availableVideoFormats() const
    {
        return availableVideoFormats(m_installation);
    }
    [[nodiscard]] QList<AudioCodec> availableAudioCodecs() const
    {
        return availableAudioCodecs(m_installation);
    }
    // Everything when no FFmpeg is known yet, else what its encoders allow.
    [[nodiscard]] static QList<VideoFormat>
    availableVideoFormats(const std::optional<FFmpegInstallation> &installation);
    [[nodiscard]] static QList<AudioCodec>
    availableAudioCodecs(const std::optional<FFmpegInstallation> &installation);

Q_SIGNALS:
    void installationChanged();
    void isSearchingChanged();

private:
    void setSearching(bool searching);

    PreferenceStore &m_preferences;
    FFmpegSearchPaths m_searchPaths;
    std::optional<FFmpegInstallation> m_installation;
    bool m_isSearching = true;
    // The newest search's: an older one is abandoned when a newer one starts.
    std::shared_ptr<CancelToken> m_newestSearch;
    // Unlike isSearching, false before the first search has started.
    bool m_searchRunning = false;
    // Last: its end waits for a search still running, whose answer nobody awaits then.
    QThreadPool m_searches;
};

} // namespace pelko
