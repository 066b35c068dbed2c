#pragma once

// Qt Quick 6.4 tells assistive tools that every item is usable, a disabled button or a
// menu's section header too. Installed before the first window, this describes the
// window's items as Qt Quick does, with the disabled state where an item is not enabled
// and a combo box's choice as its text.
namespace pelko::AccessibleStates {

void install();

} // namespace pelko::AccessibleStates
