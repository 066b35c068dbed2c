/*
 * Puts one file panel at a time before the user and hands the answer to the callback that came
 * with the request. A request goes to the portal when one is set; without one, or when the portal
 * reports itself unavailable, it goes to a dialog owned here. The portal's answer reaches the
 * callback straight from its closure, while the dialog's passes through accept() or reject(),
 * which use the stored callback and close the dialog.
 */
#include "PanelRequester.h"

#include <QFileInfo>
#include <QPointer>

namespace pelko {

PanelRequester::PanelRequester(QObject *parent)
    : QObject(parent)
{
}

PanelRequester::~PanelRequester()
{
    // The dialog is made without a parent, so nothing else would delete it.
    delete m_dialog.data();
}

void PanelRequester::usePortal(PortalFileChooser *portal,
                               std::function<ExportedWindow()> parentWindow)
{
    m_portal = portal;
    m_parentWindow = std::move(parentWindow);
}

void PanelRequester::present(const PanelRequest &request, AppearanceMode,
                             std::function<void(PanelAnswer)> onAccept)
{
    const quint64 current = ++m_requests;
    if (!m_portal) {
        showOwnDialog(request, std::move(onAccept));
        return;
    }
    // An own dialog still open from an earlier request has no callback left to answer.
    m_onAccept = nullptr;
    PortalFileChooser::Request asked{
        .title = request.message,
        .acceptLabel = request.prompt,
        .directory = request.canChooseDirectories && !request.canChooseFiles,
        .multiple = request.allowsMultipleSelection,
        .currentFolder = request.startFolder,
        .filters = {},
        .parentWindow = m_parentWindow ? m_parentWindow() : ExportedWindow(),
    };
    if (!request.allowedExtensions.isEmpty()) {
        QStringList patterns;
        for (const QString &extension : request.allowedExtensions)
            patterns.append(QStringLiteral("*.") + extension);
        asked.filters = {{OwnFileDialog::mediaFilesName, patterns},
                         {QStringLiteral("All files"), {QStringLiteral("*")}}};
    }
    m_portal->open(asked, [self = QPointer(this), current, request, onAccept = std::move(onAccept)](
                              PortalFileChooser::Outcome outcome, const QStringList &paths) {
        // With request 1 still open in the portal, request 2 raises the count to 2, so a late
        // answer carrying 1 is dropped.
        if (!self || current != self->m_requests)
            return;
        switch (outcome) {
        case PortalFileChooser::Outcome::chosen:
            // The desktop's chooser does not say where it was: where the first choice lies.
            onAccept({paths, QFileInfo(paths.first()).absolutePath()});
            break;
        case PortalFileChooser::Outcome::cancelled:
            break;
        case PortalFileChooser::Outcome::unavailable:
            self->showOwnDialog(request, onAccept);
            break;
        }
    });
}

void PanelRequester::showOwnDialog(const PanelRequest &request,
                                   std::function<void(PanelAnswer)> onAccept)
{
    closeDialog();
    m_request = request;
    m_onAccept = std::move(onAccept);
    m_dialog = new OwnFileDialog(request, m_dark);
    connect(m_dialog, &OwnFileDialog::chosen, this, [this](const QStringList &paths) {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        accept(urls);
    });
    connect(m_dialog, &QDialog::rejected, this, &PanelRequester::reject);
    m_dialog->open();
    // Sent once m_request is replaced, so that bindings read the new title and label.
    Q_EMIT requested();
}

void PanelRequester::closeDialog()
{
    // Its own signals would answer a request that is already answered.
    if (OwnFileDialog *dialog = m_dialog.data()) {
        m_dialog = nullptr;
        // Closing a visible dialog rejects it; still connected, that would run reject() and clear
        // the callback accept() is about to take. The deletion is deferred because the dialog may
        // be the one emitting the signal being handled.
        dialog->disconnect(this);
        dialog->close();
        dialog->deleteLater();
    }
}

void PanelRequester::accept(const QList<QUrl> &chosen)
{
    PanelAnswer answer;
    for (const QUrl &url : chosen) {
        if (url.isLocalFile())
            answer.paths.append(url.toLocalFile());
    }
    // Where the user was: the folder the own dialog shows, unless the choice lies elsewhere
    // (a path typed whole), then the folder that holds it.
    if (!answer.paths.isEmpty()) {
        const QString &first = answer.paths.first();
        const QString holder = QFileInfo(first).absolutePath();
        // Read before closeDialog(), which clears m_dialog.
        const QString shown = m_dialog ? m_dialog->directory().absolutePath() : holder;
        answer.folder = first == shown ? shown : holder;
    }
    closeDialog();
    // Emptied before the call, so a callback that presents another panel keeps the new request's
    // callback.
    std::function<void(PanelAnswer)> onAccept = std::exchange(m_onAccept, nullptr);
    if (onAccept && !answer.paths.isEmpty())
        onAccept(answer);
}

void PanelRequester::reject()
{
    closeDialog();
    m_onAccept = nullptr;
}

} // namespace pelko
