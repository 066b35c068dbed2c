#pragma once

#include "ConversionSettings.h"

#include <QStringList>

#include <optional>
#include <tuple>
#include <type_traits>

namespace pelko {

// A setting chosen among the cases of an enumeration, which are its values by their case
// names.
template <CatalogEnum E> struct SettingChoice {
    using Value = E;

    // The field's own name: the key of a job line's settings.
    const char *key;
    // The option of convert and plan that sets it.
    const char *option;
    E ConversionSettings::*field;
    // Its value in a fresh record, and in a job line planned before it existed.
    E defaultValue;
    // Its values in words for the command line's help, where their names alone say too little.
    const char *help = nullptr;
    // Job lines planned before the setting existed leave it out.
    bool addedLater = false;

    [[nodiscard]] static constexpr auto values() { return allCases<E>(); }
    [[nodiscard]] static QString nameOf(E value) { return caseName(value); }
    [[nodiscard]] static QStringList valueNames()
    {
        QStringList names;
        for (E value : values())
            names.append(nameOf(value));
        return names;
    }
    // Names always work; integer-coded enumerations also take their number.
    [[nodiscard]] static std::optional<E> valueNamed(const QString &name)
    {
        for (E value : values()) {
            if (name == nameOf(value))
                return value;
        }
        if constexpr (IntegerRawEnum<E>) {
            bool ok = false;
            const qint64 number = name.toLongLong(&ok);
            if (ok)
                return fromRawValue<E>(number);
        }
        return std::nullopt;
    }
};

// A setting that is on or off: given to convert and plan as flags, in a job line as true or
// false.
struct SettingSwitch {
    using Value = bool;

    const char *key;
    // The flags that turn it on and off; either may be absent.
    const char *onFlag;
    const char *offFlag;
    bool ConversionSettings::*field;
    bool defaultValue;
    // What its flags do, for the command line's help.
    const char *help;
};

// Every setting of ConversionSettings that a job line carries, in the order the command line
// reads them. maxConcurrentJobs is none: how many files a machine converts at once is each
// machine's own choice (--jobs).
inline constexpr std::tuple settingFields{
    SettingChoice<ConversionMode>{
        "mode", "--mode", &ConversionSettings::mode, ConversionMode::videoToVideo,
        "videoToVideo, videoToAudio or audioToAudio (kept as given; without it the mode follows "
        "the files dropped)"},
    SettingChoice<VideoFormat>{"videoFormat", "--video-format", &ConversionSettings::videoFormat,
                               VideoFormat::mp4H264},
    SettingChoice<VideoQualityTier>{"videoQuality", "--video-quality",
                                    &ConversionSettings::videoQuality, VideoQualityTier::high},
    SettingChoice<VideoResolution>{"videoResolution", "--resolution",
                                   &ConversionSettings::videoResolution,
                                   VideoResolution::keepOriginal},
    SettingChoice<VideoFrameRate>{"videoFrameRate", "--frame-rate",
                                  &ConversionSettings::videoFrameRate,
                                  VideoFrameRate::keepOriginal},
    SettingChoice<VideoAudioHandling>{"videoAudioHandling", "--video-audio",
                                      &ConversionSettings::videoAudioHandling,
                                      VideoAudioHandling::aacStereo},
    SettingChoice<ProResProfile>{"proresProfile", "--prores-profile",
                                 &ConversionSettings::proresProfile, ProResProfile::standard},
    SettingChoice<TrackSelection>{"tracks", "--tracks", &ConversionSettings::tracks,
                                  TrackSelection::first,
                                  "first (the first video and audio stream) or all (every audio "
                                  "and subtitle stream the format holds)",
                                  true},
    SettingChoice<AudioCodec>{"audioCodec", "--audio-codec", &ConversionSettings::audioCodec,
                              AudioCodec::mp3},
    SettingChoice<AudioQualityTier>{"audioQuality", "--audio-quality",
                                    &ConversionSettings::audioQuality, AudioQualityTier::best},
    SettingChoice<AudioCompressionTier>{"audioCompression", "--audio-compression",
                                        &ConversionSettings::audioCompression,
                                        AudioCompressionTier::balanced},
    SettingChoice<AudioSampleRate>{"audioSampleRate", "--sample-rate",
                                   &ConversionSettings::audioSampleRate,
                                   AudioSampleRate::keepOriginal},
    SettingChoice<AudioChannelMode>{"audioChannels", "--channels",
                                    &ConversionSettings::audioChannels,
                                    AudioChannelMode::keepOriginal},
    SettingChoice<LoudnessTarget>{"loudness", "--loudness", &ConversionSettings::loudness,
                                  LoudnessTarget::off,
                                  "off, streaming (-14 LUFS) or broadcast (-23 LUFS), both at most "
                                  "-1 dBTP, measured in a first pass",
                                  true},
    SettingSwitch{"keepMetadata", nullptr, "--no-metadata", &ConversionSettings::keepMetadata, true,
                  "Drop the sources' metadata."},
    SettingSwitch{"useHardwareAcceleration", "--hardware", "--no-hardware",
                  &ConversionSettings::useHardwareAcceleration, true,
                  "Allow hardware encoders (default: the saved preference)."},
};

template <typename F> constexpr void forEachSettingField(F &&visit)
{
    std::apply([&visit](const auto &...field) { (visit(field), ...); }, settingFields);
}

// Visits the fields in order while the visitor returns true; whether it went through all.
template <typename F> constexpr bool allSettingFields(F &&visit)
{
    return std::apply([&visit](const auto &...field) { return (visit(field) && ...); },
                      settingFields);
}

template <typename Field>
constexpr bool isSettingSwitch = std::is_same_v<std::remove_cvref_t<Field>, SettingSwitch>;

template <typename T> struct SettingFieldFor {
    using type = SettingChoice<T>;
};
template <> struct SettingFieldFor<bool> {
    using type = SettingSwitch;
};
template <typename T> using SettingFieldOf = typename SettingFieldFor<T>::type;

// The table's entry of a field; a field the table lacks does not compile.
template <typename T> consteval const SettingFieldOf<T> &settingField(T ConversionSettings::*member)
{
    const SettingFieldOf<T> *found = nullptr;
    forEachSettingField([member, &found](const auto &field) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, SettingFieldOf<T>>) {
            if (field.field == member)
                found = &field;
        }
    });
    return *found;
}

} // namespace pelko
