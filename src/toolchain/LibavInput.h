#pragma once

#include "platform/ReadBudget.h"

#include <QString>

#include <memory>

struct AVFormatContext;

namespace pelko {

// A file opened for FFmpeg's libraries the way untrusted media must be: only a regular file
// (told before it is opened, and again of what was opened), read through this program's
// own descriptor, the budget asked before every read, at most `byteLimit` bytes in all, and
// nothing else opened that the file names (a playlist's entries, a reference to another
// file). The libraries then end within the budget, and a hole or a runaway stream costs no
// more memory than the bytes read.
class LibavInput {
public:
    // Facts and pictures read a few megabytes of a well-formed file.
    static constexpr qint64 factsByteLimit = 64LL * 1024 * 1024;
    static constexpr qint64 pictureByteLimit = 128LL * 1024 * 1024;

    // Absent when it is no regular file or the libraries cannot open it.
    [[nodiscard]] static std::unique_ptr<LibavInput>
    open(const QString &path, const ReadBudget &budget, qint64 byteLimit);
    ~LibavInput();
    LibavInput(const LibavInput &) = delete;
    LibavInput &operator=(const LibavInput &) = delete;

    [[nodiscard]] AVFormatContext *context() const { return m_context; }
    // What was read stopped at the byte limit, or the budget is spent: what the libraries
    // made of it is not the whole file's.
    [[nodiscard]] bool isCutShort() const;

private:
    struct Source;
    LibavInput() = default;

    AVFormatContext *m_context = nullptr;
    std::unique_ptr<Source> m_source;
};

// Whether `path` names a regular file (links followed), asked without opening it.
[[nodiscard]] bool isRegularFile(const QString &path);

} // namespace pelko
