#pragma once

#include <QtGlobal>

#include <chrono>

namespace pelko {

// Bounds on what the update site can make this program read, keep or unpack. Everything
// before the signature check is untrusted, so each bound holds before the bytes are kept.
struct UpdateLimits {
    // The README or folder listing the check reads: a page, not a package.
    qint64 pageBytes = 4 * 1024 * 1024;
    // The package: several times a release's size, far below a full disk.
    qint64 downloadBytes = 512LL * 1024 * 1024;
    qint64 archiveEntries = 20000;
    qint64 unpackedBytes = 1024LL * 1024 * 1024;
    // Longest silence while a document arrives, and longest wait for the whole of it.
    std::chrono::milliseconds requestTimeout{8000};
    std::chrono::milliseconds resourceTimeout{12000};
    // Longest silence while the package arrives.
    std::chrono::milliseconds downloadStallTimeout{60000};
};

} // namespace pelko
