#pragma once

#include "CardPresenter.h"
#include "InspectorTexts.h"
#include "model/SettingFields.h"

#include <QHash>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <type_traits>

namespace pelko {

// A card whose pickers and switches edit settings of the table (SettingFields), each by its
// key there. QML reads a picker's entries as choices[key] and the place of its current one as
// chosen[key], a switch's state as chosen[key], and writes them with choose and turn: every
// write goes through the AppState at once, so its preference rules hold and no control keeps
// a copy.
// The base is named in full, so that the QML type registrar finds it.
class SettingsCardPresenter : public pelko::CardPresenter {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    // A picker's texts, or a menu's {text, header} entries, whose headers cannot be chosen.
    Q_PROPERTY(QVariantMap choices READ choices NOTIFY changed)
    Q_PROPERTY(QVariantMap chosen READ chosen NOTIFY changed)

public:
    [[nodiscard]] QVariantMap choices() const { return m_listing.choices; }
    [[nodiscard]] QVariantMap chosen() const { return m_listing.chosen; }

    // Sets the setting to the value of the entry at `index` of its picker; a header, a place
    // outside the list or a key the card does not offer changes nothing.
    Q_INVOKABLE void choose(const QString &key, int index);
    Q_INVOKABLE void turn(const QString &key, bool on);

protected:
    explicit SettingsCardPresenter(AppState &state, QObject *parent = nullptr);

    // The texts of a picker's values, for the settings as they are.
    using Texts = std::function<QStringList(const ConversionSettings &)>;
    // A menu's sections, each listing the values it holds.
    template <CatalogEnum E>
    using Sections = std::function<QList<InspectorTexts::MenuSection<E>>()>;

    // A picker of every value of the setting, in the table's order, by their texts.
    template <CatalogEnum E> void offerPicker(const SettingChoice<E> &field, Texts texts);
    template <CatalogEnum E> void offerPicker(const SettingChoice<E> &field)
    {
        offerPicker(field,
                    [](const ConversionSettings &) { return InspectorTexts::itemTexts<E>(); });
    }
    // A menu of sections, each listing by name the values it holds.
    template <CatalogEnum E>
    void offerMenu(const SettingChoice<E> &field, std::type_identity_t<Sections<E>> sections,
                   QString (*name)(E));
    void offerSwitch(const SettingSwitch &field);

    [[nodiscard]] const ConversionSettings &settings() const;

    // Takes afresh the card's texts and flags beside its pickers; whether they differ.
    virtual bool retakeTexts() = 0;

private:
    // One entry of a picker: its text and the place of its value among the setting's values;
    // none for a header.
    struct Entry {
        QString text;
        std::optional<qsizetype> place;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    struct Picker {
        QString key;
        bool sectioned = false;
        std::function<QList<Entry>(const ConversionSettings &)> entries;
        std::function<qsizetype(const ConversionSettings &)> place;
        std::function<void(ConversionSettings &, qsizetype)> write;
    };
    struct Switch {
        QString key;
        bool ConversionSettings::*field;
    };
    struct Listing {
        QHash<QString, QList<Entry>> entries;
        QVariantMap choices;
        QVariantMap chosen;
        friend bool operator==(const Listing &, const Listing &) = default;
    };

    template <CatalogEnum E> static qsizetype placeOf(E value)
    {
        const auto values = SettingChoice<E>::values();
        return std::find(values.cbegin(), values.cend(), value) - values.cbegin();
    }
    template <CatalogEnum E>
    void offer(const SettingChoice<E> &field, bool sectioned,
               std::function<QList<Entry>(const ConversionSettings &)> entries)
    {
        m_pickers.append({QLatin1String(field.key), sectioned, std::move(entries),
                          [&field](const ConversionSettings &settings) {
                              return placeOf(settings.*field.field);
                          },
                          [&field](ConversionSettings &settings, qsizetype place) {
                              settings.*field.field = SettingChoice<E>::values()[place];
                          }});
    }

    bool retake() final;
    [[nodiscard]] Listing currentListing() const;
    void write(const ConversionSettings &settings);

    QList<Picker> m_pickers;
    QList<Switch> m_switches;
    Listing m_listing;
};

template <CatalogEnum E>
void SettingsCardPresenter::offerPicker(const SettingChoice<E> &field, Texts texts)
{
    offer(field, false, [texts = std::move(texts)](const ConversionSettings &settings) {
        QList<Entry> entries;
        for (const QString &text : texts(settings))
            entries.append({text, entries.size()});
        return entries;
    });
}

template <CatalogEnum E>
void SettingsCardPresenter::offerMenu(const SettingChoice<E> &field,
                                      std::type_identity_t<Sections<E>> sections,
                                      QString (*name)(E))
{
    offer(field, true, [sections = std::move(sections), name](const ConversionSettings &) {
        QList<Entry> entries;
        for (const InspectorTexts::MenuSection<E> &section : sections()) {
            entries.append({section.title, std::nullopt});
            for (E item : section.items)
                entries.append({name(item), placeOf(item)});
        }
        return entries;
    });
}

} // namespace pelko
