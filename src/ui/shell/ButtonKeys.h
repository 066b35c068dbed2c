#pragma once

#include <QObject>

namespace pelko {

// Return and Enter press the button that has the keyboard focus, as Space does: Qt
// Quick's buttons take Space only, while desktop users press a focused button with
// either key. Watches every window of the application while it lives.
class ButtonKeys : public QObject {
    Q_OBJECT

public:
    explicit ButtonKeys(QObject *parent = nullptr);
    ~ButtonKeys() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace pelko
