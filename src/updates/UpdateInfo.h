#pragma once

#include <QString>
#include <QUrl>

namespace pelko {

// A newer version found on the update site and the absolute address of its package.
struct UpdateInfo {
    QString version;
    QUrl downloadURL;

    friend bool operator==(const UpdateInfo &, const UpdateInfo &) = default;
};

} // namespace pelko
