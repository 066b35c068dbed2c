#pragma once

#include "ApplicationEventFilter.h"

namespace pelko {

// Return and Enter press the button that has the keyboard focus, as Space does: Qt
// Quick's buttons take Space only, while desktop users press a focused button with
// either key.
class ButtonKeys : public ApplicationEventFilter {
    Q_OBJECT

public:
    using ApplicationEventFilter::ApplicationEventFilter;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace pelko
