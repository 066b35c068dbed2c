/*
 * Turns a card's offered pickers and switches into the maps QML reads, and QML's choices back into
 * settings. Each retake rebuilds the whole listing from the current settings and compares it with
 * the last one. An edit copies the settings, changes one field and hands the copy to the AppState.
 */
#include "SettingsCardPresenter.h"

#include "state/AppState.h"

namespace pelko {

SettingsCardPresenter::SettingsCardPresenter(AppState &state, QObject *parent)
    : CardPresenter(state, parent)
{
    follow(&state.userSettings(), &UserSettings::settingsChanged);
}

const ConversionSettings &SettingsCardPresenter::settings() const
{
    return state().userSettings().settings();
}

void SettingsCardPresenter::offerSwitch(const SettingSwitch &field)
{
    m_switches.append({QLatin1String(field.key), field.field});
}

SettingsCardPresenter::Listing SettingsCardPresenter::currentListing() const
{
    Listing listing;
    for (const Picker &picker : m_pickers) {
        const QList<Entry> entries = picker.entries(settings());
        const qsizetype current = picker.place(settings());
        QStringList texts;
        QVariantList menu;
        // The row counts headers too: with sections holding places 0, 1 and then 2, place 2 is at
        // row 4. A header's empty place never matches, and -1 remains when no row holds the
        // current value.
        int chosen = -1;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const Entry &entry = entries[i];
            texts.append(entry.text);
            menu.append(QVariantMap{{QStringLiteral("text"), entry.text},
                                    {QStringLiteral("header"), !entry.place.has_value()}});
            if (entry.place == current)
                chosen = static_cast<int>(i);
        }
        listing.entries.insert(picker.key, entries);
        listing.choices.insert(picker.key, picker.sectioned ? QVariant(menu) : QVariant(texts));
        listing.chosen.insert(picker.key, chosen);
    }
    for (const Switch &setting : m_switches)
        listing.chosen.insert(setting.key, settings().*setting.field);
    return listing;
}

bool SettingsCardPresenter::retake()
{
    // Both calls run before their results are joined; a direct || would skip retakeTexts whenever
    // the listing had changed.
    const bool listed = replace(m_listing, currentListing());
    const bool texts = retakeTexts();
    return listed || texts;
}

void SettingsCardPresenter::choose(const QString &key, int index)
{
    const auto picker = std::find_if(m_pickers.cbegin(), m_pickers.cend(),
                                     [&key](const Picker &each) { return each.key == key; });
    // The index refers to the listing last taken, which QML reads, so it is not looked up in a
    // list built now. An unknown key gives an empty list.
    const QList<Entry> entries = m_listing.entries.value(key);
    if (picker == m_pickers.cend() || index < 0 || index >= entries.size() || !entries[index].place)
        return;
    ConversionSettings settings = this->settings();
    picker->write(settings, *entries[index].place);
    write(settings);
}

void SettingsCardPresenter::turn(const QString &key, bool on)
{
    for (const Switch &setting : std::as_const(m_switches)) {
        if (setting.key != key)
            continue;
        ConversionSettings settings = this->settings();
        settings.*setting.field = on;
        write(settings);
    }
}

void SettingsCardPresenter::write(const ConversionSettings &settings)
{
    // Choosing the current value again stops here, with no call to the state and no refresh.
    if (settings == this->settings())
        return;
    state().setSettings(settings);
    refreshNow();
}

} // namespace pelko
