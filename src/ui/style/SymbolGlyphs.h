#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <span>

namespace pelko {

// The icons the views name by symbol, drawn with the Material Icons font. Changing the
// icon set means changing this table and the embedded font only.
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    struct Entry {
        const char *symbol;
        // The Material Icons name, kept for the reader.
        const char *materialName;
        char32_t codepoint;
    };

    explicit Symbols(QObject *parent = nullptr);

    [[nodiscard]] static std::span<const Entry> table();
    [[nodiscard]] static bool contains(const QString &symbol);
    [[nodiscard]] static QString fontFamily();
    // The text that draws the symbol in fontFamily(); empty for an unknown name.
    Q_INVOKABLE [[nodiscard]] static QString glyph(const QString &symbol);
};

} // namespace pelko
