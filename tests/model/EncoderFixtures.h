#pragma once

#include "model/EncoderCapabilities.h"

namespace pelko::test {

// An ffmpeg that offers every encoder the recipes know, hardware ones included.
inline EncoderCapabilities everyEncoder()
{
    EncoderCapabilities capabilities;
    for (const EncoderCapabilities::Field &field : EncoderCapabilities::fields)
        capabilities.*field.flag = true;
    return capabilities;
}

} // namespace pelko::test
