#pragma once

#include "platform/DesktopServices.h"

#include <QFileDialog>

class QItemSelectionModel;
class QLineEdit;
class QPushButton;

namespace pelko {

// Qt's own file dialog, for desktops where no portal answers: a folder panel chooses the
// folder the user is in unless a subfolder is selected, and can make a new one; the add
// panel takes several files and folders at once; sizes read as the rest of the program
// writes them (KB, MB). A folder typed into the name field (a path of its own, one
// relative to the folder shown, or one below "~") is gone into with Enter, as desktop file
// dialogs do; the add panel's button, which then reads "Open", goes there too, and so it
// does for one folder selected alone.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows the folder the name field names, if it names one, and empties the field.
    bool enterTypedFolder();
    void labelAcceptButton();

    bool m_takesFilesAndFolders;
    QString m_prompt;
    QLineEdit *m_nameField;
    QPushButton *m_acceptButton = nullptr;
    QItemSelectionModel *m_selection = nullptr;
};

} // namespace pelko
