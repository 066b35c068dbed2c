#pragma once

#include "MediaMetadata.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The video builders' own: which streams a video job keeps beside its first video.
namespace pelko {

struct VideoStreamPlan {
    struct Subtitle {
        // Its place among the input's subtitles: ffmpeg's "0:s:n".
        qsizetype source = 0;
        QString codec;
        QList<std::pair<QString, QString>> names;
    };

    QString container;
    bool audioIncluded = false;
    // Each kept stream gets options of its own ("-c:a:1"), where the output holds more than
    // one video and one audio stream.
    bool perStream = false;
    // The kept audio in the output's order, each the input's audio stream of the same place;
    // without a stream list, the first as the probe knows it.
    QList<MediaStream> audio;
    QList<Subtitle> subtitles;
    QList<MediaStream> attachments;
    // Subtitles the settings would keep that the container cannot hold.
    qsizetype leftOutSubtitles = 0;

    // The mapping after the first video's: audio, subtitles, attachments, no data.
    [[nodiscard]] QStringList mappingArguments() const;
};

// The codec name of the metadata's field, lower-cased; empty when either is absent.
[[nodiscard]] QString lowerCased(const std::optional<MediaMetadata> &metadata,
                                 std::optional<QString> MediaMetadata::*codec);

// How a container writes an audio stream of the source codec: copied where it may be and the
// container takes it as it is, else encoded. `copyOriginal` is the user's choice to copy,
// `mayCopy` false where a filter has to see the samples.
[[nodiscard]] QStringList audioEncoding(const QString &container, bool copyOriginal,
                                        const QString &sourceCodec, bool mayCopy,
                                        const QString &aacEncoder, const char *aacBitrate);

// The options of one stream among several: "-c:a" becomes "-c:a:1", "-vbr" "-vbr:a:1".
[[nodiscard]] QStringList forAudioStream(const QStringList &options, qsizetype index);

} // namespace pelko
