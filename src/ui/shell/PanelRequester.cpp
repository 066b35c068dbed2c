#include "PanelRequester.h"

#include <QPointer>

namespace pelko {

PanelRequester::PanelRequester(QObject *parent)
    : QObject(parent)
{
}

namespace {

const QString mediaFilterName = QStringLiteral("Audio and video files");

} // namespace

void PanelRequester::usePortal(PortalFileChooser *portal, std::function<QString()> parentWindow)
{
    m_portal = portal;
    m_parentWindow = std::move(parentWindow);
}

void PanelRequester::present(const PanelRequest &request, AppearanceMode,
                             std::function<void(QStringList)> onAccept)
{
    const quint64 current = ++m_requests;
    if (!m_portal) {
        showOwnDialog(request, std::move(onAccept));
        return;
    }
    m_onAccept = nullptr;
    PortalFileChooser::Request asked{
        .title = request.message,
        .acceptLabel = request.prompt,
        .directory = request.canChooseDirectories && !request.canChooseFiles,
        .multiple = request.allowsMultipleSelection,
        .currentFolder = request.startFolder,
        .filters = {},
        .parentWindow = m_parentWindow ? m_parentWindow() : QString(),
    };
    if (!request.allowedExtensions.isEmpty()) {
        QStringList patterns;
        for (const QString &extension : request.allowedExtensions)
            patterns.append(QStringLiteral("*.") + extension);
        asked.filters = {{mediaFilterName, patterns},
                         {QStringLiteral("All files"), {QStringLiteral("*")}}};
    }
    m_portal->open(asked, [self = QPointer(this), current, request, onAccept = std::move(onAccept)](
                              PortalFileChooser::Outcome outcome, const QStringList &paths) {
        if (!self || current != self->m_requests)
            return;
        switch (outcome) {
        case PortalFileChooser::Outcome::chosen:
            onAccept(paths);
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
                                   std::function<void(QStringList)> onAccept)
{
    m_request = request;
    m_onAccept = std::move(onAccept);
    Q_EMIT requested();
}

QStringList PanelRequester::nameFilters() const
{
    if (m_request.allowedExtensions.isEmpty())
        return {};
    return {mediaFilterName + QStringLiteral(" (*.") +
                m_request.allowedExtensions.join(QStringLiteral(" *.")) + u')',
            QStringLiteral("All files (*)")};
}

void PanelRequester::accept(const QList<QUrl> &chosen)
{
    std::function<void(QStringList)> onAccept = std::exchange(m_onAccept, nullptr);
    QStringList paths;
    for (const QUrl &url : chosen) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    if (onAccept && !paths.isEmpty())
        onAccept(paths);
}

void PanelRequester::reject()
{
    m_onAccept = nullptr;
}

} // namespace pelko
