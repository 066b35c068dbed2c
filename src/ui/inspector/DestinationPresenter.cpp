/*
 * Shows the destination mode and the pinned folder from UserSettings, and writes the user's choice
 * back through AppState. Changes made elsewhere arrive by the two followed signals.
 */
#include "DestinationPresenter.h"

#include "InspectorTexts.h"
#include "model/OutsideText.h"
#include "state/AppState.h"

#include <QTextDocument>

namespace pelko {

DestinationPresenter::DestinationPresenter(AppState &state, QObject *parent)
    : CardPresenter(state, parent)
{
    follow(&state.userSettings(), &UserSettings::destinationModeChanged);
    follow(&state.userSettings(), &UserSettings::customDestinationURLChanged);
    // Called here and not in the base constructor, where the virtual retake() would not yet reach
    // this class.
    refreshNow();
}

QStringList DestinationPresenter::choices()
{
    return InspectorTexts::itemTexts<DestinationMode>();
}

DestinationPresenter::Shown DestinationPresenter::current() const
{
    const UserSettings &settings = state().userSettings();
    const DestinationMode mode = settings.destinationMode();
    Shown shown;
    shown.chosen = static_cast<int>(caseIndex(mode));
    shown.note = InspectorTexts::destinationNote(mode);
    shown.showsFolderRow = mode == DestinationMode::customFolder;
    shown.folderName = InspectorTexts::folderName(settings.customDestinationURL());
    shown.folderPath = settings.customDestinationURL().value_or(QString());
    const QString path = shownOutsideText(shown.folderPath);
    // An empty path stays empty, since converting it would give paragraph tags and so a tooltip
    // that is not empty.
    shown.folderToolTip =
        path.isEmpty() ? path : Qt::convertFromPlainText(path, Qt::WhiteSpaceNoWrap);
    return shown;
}

void DestinationPresenter::choose(int index)
{
    // The index comes from QML and is checked before it is used on the list of cases.
    if (index < 0 || index >= static_cast<int>(caseCount<DestinationMode>()))
        return;
    const DestinationMode mode = allCases<DestinationMode>()[index];
    if (mode == state().userSettings().destinationMode())
        return;
    state().setDestinationMode(mode);
    refreshNow();
}

void DestinationPresenter::chooseCustomOutputFolder()
{
    // No refresh here: a new folder reaches the card through customDestinationURLChanged.
    state().chooseCustomOutputFolder();
}

} // namespace pelko
