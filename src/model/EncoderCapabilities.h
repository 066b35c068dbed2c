#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace pelko {

enum class GpuCodec { h264, hevc };
// In the order of preference: NVENC runs on its own engine and needs no upload step.
enum class GpuApi { nvenc, vaapi };

// A GPU encoder that a trial encode showed working on this machine.
struct GpuEncoder {
    GpuCodec codec = GpuCodec::h264;
    GpuApi api = GpuApi::nvenc;
    // The render node that accepted a VA-API encoder; empty for NVENC.
    QString device;

    // The encoder's name in ffmpeg: "h264_vaapi", "hevc_nvenc"…
    [[nodiscard]] QString name() const;

    friend bool operator==(const GpuEncoder &, const GpuEncoder &) = default;
};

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
    // Distributions build ffmpeg with GPU encoders whether or not the machine has such a
    // device, so these come from trial encodes, never from the list; parse leaves it empty.
    QList<GpuEncoder> gpuEncoders;

    struct Field {
        const char *fieldName;
        const char *encoderName;
        bool EncoderCapabilities::*flag;
    };
    // Every flag in declaration order with the encoder that sets it.
    static const std::array<Field, 16> fields;

    // Reads the standard output of `ffmpeg -hide_banner -encoders`; never fails.
    [[nodiscard]] static EncoderCapabilities parse(const QString &fromEncodersOutput);

    struct GpuKind {
        const char *encoderName;
        GpuCodec codec;
        GpuApi api;
    };
    // The GPU encoders worth a trial, in the order of preference.
    static const std::array<GpuKind, 4> gpuKinds;
    // The GPU encoders of gpuKinds that the list names, in that order.
    [[nodiscard]] static QList<GpuKind> listedGpuEncoders(const QString &encodersOutput);

    // The preferred confirmed encoder for the codec: NVENC before VA-API.
    [[nodiscard]] std::optional<GpuEncoder> gpuEncoder(GpuCodec codec) const;

    friend bool operator==(const EncoderCapabilities &, const EncoderCapabilities &) = default;
};

} // namespace pelko
