/*
 * Defines the logging categories, each with QtWarningMsg as its threshold: warnings and worse
 * print by default, while debug and info need a rule.
 */
#include "Logging.h"

namespace pelko {

Q_LOGGING_CATEGORY(lcLocate, "pelko.locate", QtWarningMsg)
Q_LOGGING_CATEGORY(lcProbe, "pelko.probe", QtWarningMsg)
Q_LOGGING_CATEGORY(lcIntake, "pelko.intake", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEngine, "pelko.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpdate, "pelko.update", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUi, "pelko.ui", QtWarningMsg)
Q_LOGGING_CATEGORY(lcState, "pelko.state", QtWarningMsg)

} // namespace pelko
