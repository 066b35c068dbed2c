#pragma once

// Qt Quick 6.4 tells assistive tools that every item is usable, a disabled button or a
// menu's section header too. Installed before the first window, this describes the
// window's items as Qt Quick does, with the disabled state where an item is not enabled,
// a combo box's choice as its text, the menu bar's titles as its entries, and the key of
// a menu entry's underlined letter.
namespace pelko::AccessibleStates {

void install();

} // namespace pelko::AccessibleStates
