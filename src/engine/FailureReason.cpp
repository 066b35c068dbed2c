#include "FailureReason.h"

#include <QRegularExpression>
#include <QStringView>

#include <algorithm>
#include <array>
#include <utility>

namespace pelko {

namespace {

// A reason is one line in a queue row; ffmpeg can print a whole file's worth on one.
constexpr qsizetype longestReason = 300;

// ffmpeg's note that the message before it came again: the message says more.
bool isRepeatNotice(QStringView line)
{
    static const QLatin1StringView prefix("Last message repeated ");
    static const QLatin1StringView suffix(" times");
    if (!line.startsWith(prefix) || !line.endsWith(suffix))
        return false;
    const QStringView count =
        line.sliced(prefix.size(), line.size() - prefix.size() - suffix.size());
    return !count.isEmpty() &&
           std::all_of(count.begin(), count.end(), [](QChar ch) { return ch.isDigit(); });
}

QString lastMessage(const QString &text)
{
    const QStringView all(text);
    qsizetype end = all.size();
    while (end > 0) {
        qsizetype begin = end;
        while (begin > 0 && all[begin - 1] != u'\n' && all[begin - 1] != u'\r')
            --begin;
        const QStringView line = all.sliced(begin, end - begin).trimmed();
        if (!line.isEmpty() && !isRepeatNotice(line))
            return line.toString();
        end = begin - 1;
    }
    return {};
}

// The hidden temporary file is the program's, not the user's: its path reads "output
// file". The path runs back to the slash that opens it, at the line's start or after a
// blank or a quote; without one, to the start of the word.
QString withoutTemporaryPaths(QString line)
{
    static const QRegularExpression temporaryName(
        QStringLiteral(R"(\.pelko-tmp-[0-9A-Fa-f-]+(\.[^\s:'"]*)?)"));
    static const QString replacement = QStringLiteral("output file");
    const auto opensPath = [&line](qsizetype i) {
        return line[i] == u'/' &&
               (i == 0 || line[i - 1].isSpace() || line[i - 1] == u'\'' || line[i - 1] == u'"');
    };
    for (QRegularExpressionMatch match = temporaryName.match(line); match.hasMatch();) {
        qsizetype start = match.capturedStart();
        while (start > 0 && !line[start - 1].isSpace())
            --start;
        for (qsizetype i = match.capturedStart() - 1; i >= 0; --i) {
            if (opensPath(i)) {
                start = i;
                break;
            }
        }
        line.replace(start, match.capturedEnd() - start, replacement);
        match = temporaryName.match(line, start + replacement.size());
    }
    return line;
}

QString shortened(QString line)
{
    if (line.size() <= longestReason)
        return line;
    qsizetype kept = longestReason - 1;
    if (line[kept - 1].isHighSurrogate())
        --kept;
    line.truncate(kept);
    return line + u'\u2026';
}

} // namespace

QString simplifiedErrorReason(const QString &standardError)
{
    // Checked in this order; the first found decides.
    static const std::array<std::pair<QLatin1StringView, QLatin1StringView>, 8> knownCauses = {{
        {QLatin1StringView("invalid data found"),
         QLatin1StringView("unsupported or corrupted file")},
        {QLatin1StringView("no such file or directory"),
         QLatin1StringView("file could not be read")},
        {QLatin1StringView("permission denied"), QLatin1StringView("permission denied")},
        {QLatin1StringView("does not contain any stream"),
         QLatin1StringView("missing audio/video stream")},
        {QLatin1StringView("no space left"), QLatin1StringView("not enough disk space")},
        {QLatin1StringView("read-only file system"), QLatin1StringView("destination is read-only")},
        // SVT-AV1's own words; ffmpeg's last line only says the encoder would not open.
        {QLatin1StringView("source width must be at least 64"),
         QLatin1StringView("picture too small for AV1 (at least 64\xd7"
                           "64 pixels)")},
        {QLatin1StringView("source height must be at least 64"),
         QLatin1StringView("picture too small for AV1 (at least 64\xd7"
                           "64 pixels)")},
    }};
    const QString lowered = standardError.toLower();
    for (const auto &[pattern, reason] : knownCauses) {
        if (lowered.contains(pattern))
            return reason;
    }
    const QString message = lastMessage(standardError);
    if (message.isEmpty())
        return FailureReason::conversionFailed;
    return shortened(withoutTemporaryPaths(message));
}

} // namespace pelko
