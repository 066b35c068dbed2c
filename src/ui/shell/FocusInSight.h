#pragma once

#include "ApplicationEventFilter.h"

namespace pelko {

// An item that gains the keyboard focus scrolls into sight, with its focus ring, in every
// scrolling area around it: Qt Quick moves the focus to items scrolled out of view and
// leaves them there. A click's focus moves nothing, since the item is under the pointer
// already and moving it would take it away mid-click; nor does a window's return to the
// front.
class FocusInSight : public ApplicationEventFilter {
    Q_OBJECT

public:
    using ApplicationEventFilter::ApplicationEventFilter;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace pelko
