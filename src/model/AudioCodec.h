/*
 * Lists the audio codecs as a catalogued enumeration whose raw values are the case names, with
 * text lookups for each.
 */
#pragma once

#include "EnumCatalog.h"

namespace pelko {

// The position is also the row in the per-codec tables, so a new codec needs an entry at the same
// place in each.
enum class AudioCodec { mp3, aac, alac, flac, wav, opus, aiff, wavpack, vorbis, wma };
template <> struct EnumCases<AudioCodec> {
    static constexpr RawValueKind rawKind = RawValueKind::text;
    static constexpr std::array names = {"mp3",  "aac",  "alac",    "flac",   "wav",
                                         "opus", "aiff", "wavpack", "vorbis", "wma"};
};

// Descriptive texts shown in the codec picker and badges.
[[nodiscard]] QString label(AudioCodec codec);
[[nodiscard]] QString shortBadge(AudioCodec codec);
[[nodiscard]] QString tagline(AudioCodec codec);
[[nodiscard]] QString approxSizePerMinute(AudioCodec codec);
[[nodiscard]] QString fileExtension(AudioCodec codec);

} // namespace pelko
