#pragma once

#include "platform/DesktopServices.h"

#include <QFileDialog>

namespace pelko {

// Qt's own file dialog, for desktops where no portal answers: a folder panel chooses the
// folder the user is in unless a subfolder is selected, and can make a new one; the add
// panel takes several files and folders at once; sizes read as the rest of the program
// writes them (KB, MB).
class OwnFileDialog : public QFileDialog {
    Q_OBJECT

public:
    // The name of the filter of the intake's types, here and in the portal's chooser.
    static constexpr QLatin1String mediaFilesName{"Audio and video files"};

    // `dark`: in the window's dark colours, else its light ones.
    OwnFileDialog(const PanelRequest &request, bool dark, QWidget *parent = nullptr);

    // The filters a request's extensions give, the media files first.
    [[nodiscard]] static QStringList nameFiltersFor(const QStringList &extensions);

    // As the accept button does.
    void accept() override;

Q_SIGNALS:
    void chosen(const QStringList &paths);

private:
    bool m_takesFilesAndFolders;
};

} // namespace pelko
