#pragma once

#include <QJsonObject>
#include <QList>
#include <QTextStream>

#include <optional>

namespace pelko {

class ConversionEngine;

// Writes events as JSON lines, exact, or as text for people, where the names, paths and
// reasons in a line are printed as outside text (no control characters).
class Reporter {
public:
    Reporter(QTextStream &out, bool json, bool terminal)
        : m_out(out)
        , m_json(json)
        , m_terminal(terminal && !json)
    {
    }

    void event(const QJsonObject &object);
    void line(const QString &text);
    void notice(const QString &text);
    // A live progress bar, drawn on a terminal only.
    void bar(double progress, std::optional<double> secondsRemaining,
             const std::optional<QString> &current);
    void clearBar();

    [[nodiscard]] bool json() const { return m_json; }

private:
    QTextStream &m_out;
    bool m_json;
    bool m_terminal;
    bool m_barShown = false;
};

// What a batch came to: the figures of its summary and each failure.
struct BatchTotals {
    struct Failure {
        // How the text names the file.
        QString name;
        QString input;
        QString reason;
    };

    qsizetype total = 0;
    qsizetype completed = 0;
    qint64 inputBytes = 0;
    qint64 outputBytes = 0;
    QList<Failure> failures;
    // The files left out, their outputs already there; absent where the run cannot tell
    // (job lines, events summed up).
    std::optional<qsizetype> alreadyConverted;

    // Adds the jobs of the engine's batch.
    void add(const ConversionEngine &engine);
};

// Reports each job of the engine as it runs and when it ends: its progress (as JSON
// only, unless `progress` is false), then done or failed, once. The connections end with
// `context`.
void reportJobs(const ConversionEngine &engine, Reporter &report, QObject *context,
                bool progress = true);

// The closing summary: one JSON event, or the counts, sizes and saving followed by every
// failure with its reason.
void reportSummary(Reporter &report, const BatchTotals &totals);

} // namespace pelko
