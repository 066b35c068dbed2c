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
        if (!quickItem()->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }

    // Qt Quick 6.4 gives a combo box no text and no child that holds the choice, so a
    // screen reader hears only its name: its text is the choice shown.
    [[nodiscard]] QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value && isComboBox())
            return quickItem()->property("displayText").toString();
        return QAccessibleQuickItem::text(type);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && isComboBox())
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleQuickItem::interface_cast(type);
    }

private:
    [[nodiscard]] QQuickItem *quickItem() const { return static_cast<QQuickItem *>(object()); }
    [[nodiscard]] bool isComboBox() const { return role() == QAccessible::ComboBox; }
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
