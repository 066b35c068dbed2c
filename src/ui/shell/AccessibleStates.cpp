#include "AccessibleStates.h"

#include <QAccessible>
#include <QQuickItem>
#include <QtQuick/private/qaccessiblequickitem_p.h>

#include <mutex>

namespace pelko::AccessibleStates {

namespace {

class DescribedItem final : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        if (!static_cast<QQuickItem *>(object())->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }
};

QAccessibleInterface *describe(const QString &, QObject *object)
{
    if (!object || !object->isQuickItemType())
        return nullptr;
    auto *described = new DescribedItem(static_cast<QQuickItem *>(object));
    // As Qt Quick's own factory: only items that take part in accessibility.
    if (described->isAccessible())
        return described;
    delete described;
    return nullptr;
}

} // namespace

void install()
{
    // Factories are asked in the order installed; Qt Quick installs its own with its first
    // window.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&describe); });
}

} // namespace pelko::AccessibleStates
