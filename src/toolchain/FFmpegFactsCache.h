#pragma once

#include <QString>

#include <optional>

namespace pelko {

// What `ffmpeg -version` and `ffmpeg -hide_banner -encoders` printed, per executable,
// kept in a file between program runs: each answer costs an ffmpeg start, most of it
// the dynamic linking of its libraries, and a conversion of a few short files would
// otherwise spend more on asking than on converting. An entry holds only while the
// executable's file is the one it was read from (same size, modification and change
// times). Several processes may share the file; the last writer wins.
class FFmpegFactsCache {
public:
    struct Facts {
        QString version;
        QString encoders;

        friend bool operator==(const Facts &, const Facts &) = default;
    };

    explicit FFmpegFactsCache(QString file);

    // The facts read from `ffmpegPath` while it was the file it is now.
    [[nodiscard]] std::optional<Facts> find(const QString &ffmpegPath) const;
    void insert(const QString &ffmpegPath, const Facts &facts) const;

private:
    QString m_file;
};

} // namespace pelko
