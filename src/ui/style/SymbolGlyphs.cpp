/*
 * Turns the symbol names used by the views into text that the Material Icons font draws as icons.
 * One constant table backs the class: the membership test and the glyph text use the same search
 * over it, so a symbol exists for both or for neither. No state is kept between calls, and the
 * text is an icon only when drawn in the family that fontFamily() returns.
 */
#include "SymbolGlyphs.h"

#include <QLoggingCategory>

namespace pelko {

namespace {

Q_LOGGING_CATEGORY(lcSymbols, "pelko.ui.symbols", QtWarningMsg)

// Codepoints from the font's own name table (scss/_variables.scss).
constexpr Symbols::Entry entries[] = {
    {"arrow.clockwise", "refresh", 0xe5d5},
    {"arrow.down.circle.fill", "arrow_circle_down", 0xf181},
    {"arrow.right", "arrow_forward", 0xe5c8},
    {"bolt.fill", "bolt", 0xea0b},
    {"checkmark", "check", 0xe5ca},
    {"checkmark.circle.fill", "check_circle", 0xe86c},
    {"circle.lefthalf.filled", "contrast", 0xeb37},
    {"clock.arrow.circlepath", "history", 0xe889},
    {"exclamationmark.triangle.fill", "warning", 0xe002},
    {"film", "movie", 0xe02c},
    {"film.stack", "video_library", 0xe04a},
    {"film.stack.fill", "video_library", 0xe04a},
    {"folder", "folder_open", 0xe2c8},
    {"folder.badge.plus", "create_new_folder", 0xe2cc},
    {"folder.fill", "folder", 0xe2c7},
    {"gearshape.fill", "settings", 0xe8b8},
    {"globe", "language", 0xe894},
    {"heart.fill", "favorite", 0xe87d},
    {"info.circle.fill", "info", 0xe88e},
    {"lock.shield.fill", "security", 0xe32a},
    {"magnifyingglass", "search", 0xe8b6},
    {"moon.stars.fill", "dark_mode", 0xe51c},
    {"music.note.list", "queue_music", 0xe03d},
    {"play.fill", "play_arrow", 0xe037},
    {"plus", "add", 0xe145},
    {"plus.circle.fill", "add_circle", 0xe147},
    {"slider.horizontal.3", "tune", 0xe429},
    {"sparkles", "auto_awesome", 0xe65f},
    {"stop.circle.fill", "stop_circle", 0xef71},
    {"sun.max.fill", "light_mode", 0xe518},
    {"terminal.fill", "terminal", 0xeb8e},
    {"waveform", "graphic_eq", 0xe1b8},
    {"waveform.badge.magnifyingglass", "manage_search", 0xf02f},
    {"waveform.badge.plus", "music_video", 0xe063},
    {"wifi.exclamationmark", "signal_wifi_statusbar_connected_no_internet_4", 0xf066},
    {"xmark", "close", 0xe5cd},
    {"xmark.circle.fill", "cancel", 0xe5c9},
};

// A linear scan, exact and case-sensitive: "plus" is found, "Plus" is not. Were a symbol listed
// twice, the first entry would win. The pointer leads into the constant table, so it stays valid
// for the whole run.
const Symbols::Entry *find(const QString &symbol)
{
    for (const Symbols::Entry &entry : entries) {
        if (symbol == QLatin1String(entry.symbol))
            return &entry;
    }
    return nullptr;
}

} // namespace

Symbols::Symbols(QObject *parent)
    : QObject(parent)
{
}

std::span<const Symbols::Entry> Symbols::table()
{
    return entries;
}

bool Symbols::contains(const QString &symbol)
{
    return find(symbol) != nullptr;
}

QString Symbols::fontFamily()
{
    return QStringLiteral("Material Icons");
}

QString Symbols::glyph(const QString &symbol)
{
    const Entry *entry = find(symbol);
    // An unknown name gives empty text instead of a failure, and the log names the symbol to add.
    if (!entry) {
        qCWarning(lcSymbols) << "no icon for the symbol" << symbol;
        return {};
    }
    const char32_t codepoint = entry->codepoint;
    // The table holds whole code points, hence the count of one: "plus" gives the single character
    // 0xe145.
    return QString::fromUcs4(&codepoint, 1);
}

} // namespace pelko
