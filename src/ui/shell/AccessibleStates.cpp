#include "AccessibleStates.h"

#include <QAccessible>
#include <QKeySequence>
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

    // Qt Quick 6.4 calls each title of the menu bar a menu bar.
    [[nodiscard]] QAccessible::Role role() const override
    {
        return quickItem()->inherits("QQuickMenuBarItem") ? QAccessible::MenuItem
                                                          : QAccessibleQuickItem::role();
    }

    // The key that chooses a menu entry, which Qt Quick 6.4 does not tell: Alt and the
    // underlined letter for a title of the menu bar, the letter alone in an open menu.
    [[nodiscard]] QStringList keyBindingsForAction(const QString &action) const override
    {
        const bool barTitle = quickItem()->inherits("QQuickMenuBarItem");
        if (action == pressAction() && (barTitle || quickItem()->inherits("QQuickMenuItem"))) {
            const QKeySequence mnemonic =
                QKeySequence::mnemonic(quickItem()->property("text").toString());
            if (!mnemonic.isEmpty())
                return {barTitle ? mnemonic.toString()
                                 : QKeySequence(mnemonic[0].key()).toString()};
        }
        return QAccessibleQuickItem::keyBindingsForAction(action);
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
