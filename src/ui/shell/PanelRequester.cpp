#include "PanelRequester.h"

namespace pelko {

PanelRequester::PanelRequester(QObject *parent)
    : QObject(parent)
{
}

void PanelRequester::present(const PanelRequest &request, AppearanceMode,
                             std::function<void(QStringList)> onAccept)
{
    m_request = request;
    m_onAccept = std::move(onAccept);
    Q_EMIT requested();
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
