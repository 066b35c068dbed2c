#pragma once

#include <QString>

#include <array>

namespace pelko {

// Which of the encoders the recipes care about the located ffmpeg offers.
struct EncoderCapabilities {
    bool hasH264VideoToolbox = false;
    bool hasHEVCVideoToolbox = false;
    bool hasProResVideoToolbox = false;
    bool hasLibx264 = false;
    bool hasLibx265 = false;
    bool hasLibvpxVP9 = false;
    bool hasLibSvtAv1 = false;
    bool hasProResKS = false;
    bool hasAudioToolboxAAC = false;
    bool hasAudioToolboxALAC = false;
    bool hasLibMp3Lame = false;
    bool hasLibOpus = false;
    bool hasLibVorbis = false;
    bool hasFlac = false;
    bool hasWavPack = false;
    bool hasWMAv2 = false;

    struct Field {
        const char *fieldName;
        const char *encoderName;
        bool EncoderCapabilities::*flag;
    };
    // Every flag in declaration order with the encoder that sets it.
    static const std::array<Field, 16> fields;

    // Reads the standard output of `ffmpeg -hide_banner -encoders`; never fails.
    [[nodiscard]] static EncoderCapabilities parse(const QString &fromEncodersOutput);

    friend bool operator==(const EncoderCapabilities &, const EncoderCapabilities &) = default;
};

} // namespace pelko
