#pragma once

#include "OwnFileDialog.h"
#include "platform/DesktopServices.h"
#include "platform/desktop/PortalFileChooser.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace pelko {

// Open panels shown by the window: the desktop's own chooser through the portal where one
// answers, otherwise Qt's own file dialog, which answers with accept() or reject(). One
// panel at a time; a new request replaces an unanswered one.
class PanelRequester : public QObject, public PanelPresenter {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    Q_PROPERTY(bool choosesFolders READ choosesFolders NOTIFY requested)
    Q_PROPERTY(bool allowsMultipleSelection READ allowsMultipleSelection NOTIFY requested)
    Q_PROPERTY(QString title READ title NOTIFY requested)
    Q_PROPERTY(QString acceptLabel READ acceptLabel NOTIFY requested)
    // The window's scheme, which Qt's own dialog takes.
    Q_PROPERTY(bool dark MEMBER m_dark)

public:
    explicit PanelRequester(QObject *parent = nullptr);
    ~PanelRequester() override;

    // Asks `portal` first, naming the window `parentWindow` gives at the time.
    void usePortal(PortalFileChooser *portal, std::function<ExportedWindow()> parentWindow);

    void present(const PanelRequest &request, AppearanceMode appearance,
                 std::function<void(PanelAnswer)> onAccept) override;

    [[nodiscard]] bool choosesFolders() const
    {
        return m_request.canChooseDirectories && !m_request.canChooseFiles;
    }
    [[nodiscard]] bool allowsMultipleSelection() const { return m_request.allowsMultipleSelection; }
    [[nodiscard]] QString title() const { return m_request.message; }
    [[nodiscard]] QString acceptLabel() const { return m_request.prompt; }
    // The dialog of an unanswered request, when it is Qt's own.
    [[nodiscard]] OwnFileDialog *openDialog() const { return m_dialog; }
    [[nodiscard]] bool isPending() const { return static_cast<bool>(m_onAccept); }

    Q_INVOKABLE void accept(const QList<QUrl> &chosen);
    Q_INVOKABLE void reject();

Q_SIGNALS:
    void requested();

private:
    void showOwnDialog(const PanelRequest &request, std::function<void(PanelAnswer)> onAccept);
    void closeDialog();

    PortalFileChooser *m_portal = nullptr;
    std::function<ExportedWindow()> m_parentWindow;
    // Tells a portal's late answer to a request since replaced from a current one.
    quint64 m_requests = 0;
    PanelRequest m_request;
    std::function<void(PanelAnswer)> m_onAccept;
    QPointer<OwnFileDialog> m_dialog;
    bool m_dark = false;
};

} // namespace pelko
