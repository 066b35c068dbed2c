#pragma once

#include <QString>

namespace pelko::test {

// Writes an executable `#!/bin/sh` script at `path` (folders are created) and returns
// the path. The body runs with the script's own arguments.
QString writeFakeExecutable(const QString &path, const QString &body);

// An ffmpeg stand-in that answers -version and -encoders like a real one would.
QString writeFakeFFmpeg(const QString &path, const QString &versionLine,
                        const QString &encoderLines);

} // namespace pelko::test
