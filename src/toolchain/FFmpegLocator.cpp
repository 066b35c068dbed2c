/*
 * Finds a usable ffmpeg, with ffprobe if there is one, and learns its version, its encoders and
 * which GPU encoders really work here. locate() moves the blocking search in locateSync() to a
 * pool thread; that one picks the executable, takes version and encoder list from the facts cache
 * or from two child runs, then tries the GPU encoders unless this process already has the answer.
 * Children run under a time limit and are polled in short steps, so that either stop flag ends the
 * search early with no result.
 */
#include "FFmpegLocator.h"

#include "ChildProcessSetup.h"
#include "model/ConversionSettings.h"
#include "model/Logging.h"
#include "platform/PreferenceStore.h"
#include "platform/SystemPaths.h"

#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

namespace pelko {

// `end` tells how the run went and `output` what it said; a child can have ran and still have no
// output when its bytes were not UTF-8. The exit code is not kept here, so a caller that cares
// asks the QProcess.
struct FFmpegLocator::BoundedRun {
    enum class End { ran, notStarted, overran, abandoned };
    End end = End::notStarted;
    // The standard output when the child ran to its end and wrote UTF-8.
    std::optional<QString> output;
};

FFmpegSearchPaths FFmpegSearchPaths::platformDefault()
{
    // Static, so that every set of paths made here shares one cache and the GPU trials of an
    // executable are not repeated within the process.
    static const auto cache = std::make_shared<GpuTrialCache>();
    return FFmpegSearchPaths{
        .resourcesFolder = SystemPaths::applicationResourcesFolder(),
        .ffmpegCandidates = {QStringLiteral("/opt/homebrew/bin/ffmpeg"),
                             QStringLiteral("/usr/local/bin/ffmpeg"),
                             QStringLiteral("/opt/local/bin/ffmpeg"),
                             QStringLiteral("/usr/bin/ffmpeg")},
        .ffprobeCandidates = {QStringLiteral("/opt/homebrew/bin/ffprobe"),
                              QStringLiteral("/usr/local/bin/ffprobe"),
                              QStringLiteral("/opt/local/bin/ffprobe"),
                              QStringLiteral("/usr/bin/ffprobe")},
        .loginShell = SystemPaths::loginShell(),
        .gpuTrials = GpuTrials{.renderNodeFolder = QStringLiteral("/dev/dri"),
                               .nvidiaControlNode = QStringLiteral("/dev/nvidiactl"),
                               .cache = cache},
        .factsCache = std::make_shared<FFmpegFactsCache>(
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
            QStringLiteral("/ffmpeg-facts.json")),
    };
}

// An absent result means the trials have not been run; an empty list means they were run and none
// passed, and is a valid answer.
std::optional<QList<GpuEncoder>> GpuTrialCache::find(const QString &ffmpegPath,
                                                     const QString &version) const
{
    const std::scoped_lock lock(m_mutex);
    const auto found = m_confirmed.constFind(ffmpegPath + u'\n' + version);
    if (found == m_confirmed.cend())
        return std::nullopt;
    return *found;
}

void GpuTrialCache::insert(const QString &ffmpegPath, const QString &version,
                           QList<GpuEncoder> confirmed)
{
    const std::scoped_lock lock(m_mutex);
    m_confirmed.insert(ffmpegPath + u'\n' + version, std::move(confirmed));
}

FFmpegLocator::FFmpegLocator(FFmpegSearchPaths paths, ReadBudget::Stop stop)
    : m_paths(std::move(paths))
    , m_stop(std::move(stop))
{
}

std::optional<QString> FFmpegLocator::storedCustomPath(const PreferenceStore &store)
{
    const std::optional<QVariant> stored = store.value(QLatin1String(customPathKey));
    if (!stored)
        return std::nullopt;
    return stored->toString();
}

QCoro::Task<std::optional<FFmpegInstallation>>
FFmpegLocator::locate(std::optional<QString> customPath, QThreadPool &pool) const
{
    // Copied before the first suspension: the locator may be gone when the search ends.
    QFuture<std::optional<FFmpegInstallation>> search = QtConcurrent::run(
        &pool, [locator = *this, customPath] { return locator.locateSync(customPath); });
    std::optional<FFmpegInstallation> installation = co_await search;
    co_return installation;
}

// Blocks while children run, so it belongs on a worker thread. Absent when no executable is found,
// when it gives no version in time or when the search is abandoned; a missing ffprobe does not
// fail it.
std::optional<FFmpegInstallation>
FFmpegLocator::locateSync(const std::optional<QString> &customPath) const
{
    const std::optional<QString> ffmpegPath =
        findExecutableSync(QStringLiteral("ffmpeg"), customPath, m_paths.ffmpegCandidates);
    if (!ffmpegPath || isAbandoned()) {
        qCDebug(lcLocate) << "no ffmpeg found" << (isAbandoned() ? "(search abandoned)" : "");
        return std::nullopt;
    }
    FFmpegInstallation installation;
    installation.ffmpegPath = *ffmpegPath;
    installation.ffprobePath = findFFprobeSync(*ffmpegPath);
    // A hit spares both child starts below, the version and the encoder list.
    std::optional<FFmpegFactsCache::Facts> facts =
        m_paths.factsCache ? m_paths.factsCache->find(*ffmpegPath) : std::nullopt;
    if (!facts) {
        const std::optional<QString> version = readVersionSync(*ffmpegPath);
        if (!version) {
            qCDebug(lcLocate) << *ffmpegPath << "gave no version in time: not used";
            return std::nullopt;
        }
        facts = FFmpegFactsCache::Facts{
            .version = *version,
            .encoders = runCaptureSync(
                *ffmpegPath, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")})};
        // An abandoned listing comes back as an empty string, just like a failed one, so the flag
        // is asked before the facts are used.
        if (isAbandoned())
            return std::nullopt;
        // A failed listing is asked again next time.
        if (m_paths.factsCache && !facts->encoders.isEmpty())
            m_paths.factsCache->insert(*ffmpegPath, *facts);
    }
    const QString &version = facts->version;
    const QString &encoders = facts->encoders;
    installation.version = version;
    installation.capabilities = EncoderCapabilities::parse(encoders);
    // Without trials the capabilities stay as parsed from the list; with them the GPU encoders are
    // replaced by those that passed.
    if (m_paths.gpuTrials) {
        GpuTrialCache &cache = *m_paths.gpuTrials->cache;
        std::optional<QList<GpuEncoder>> confirmed = cache.find(*ffmpegPath, version);
        if (!confirmed) {
            confirmed = confirmGpuEncodersSync(*ffmpegPath,
                                               EncoderCapabilities::listedGpuEncoders(encoders));
            // Absent only when the trials were abandoned; returning before the insert keeps
            // half-finished trials out of the cache.
            if (!confirmed)
                return std::nullopt;
            cache.insert(*ffmpegPath, version, *confirmed);
        }
        installation.capabilities.gpuEncoders = *confirmed;
    }
    qCDebug(lcLocate).noquote() << "using" << installation.ffmpegPath << installation.version
                                << QStringLiteral("ffprobe")
                                << installation.ffprobePath.value_or(QStringLiteral("none"))
                                << "confirmed GPU encoders"
                                << installation.capabilities.gpuEncoders.size();
    return installation;
}

// The order is the preference: the user's choice, the bundled copy, the known places, then the
// login shell. The shell comes last because it costs a child start.
std::optional<QString> FFmpegLocator::findExecutableSync(const QString &named,
                                                         const std::optional<QString> &customPath,
                                                         const QStringList &candidates) const
{
    if (customPath && !customPath->isEmpty()) {
        // A chosen path that is not executable is logged and passed over, so the search goes on to
        // the other places instead of failing.
        if (isExecutable(*customPath))
            return customPath;
        qCDebug(lcLocate) << "the chosen" << named << *customPath << "is not executable";
    }
    if (m_paths.resourcesFolder) {
        const QString bundled = *m_paths.resourcesFolder + QStringLiteral("/bin/") + named;
        if (isExecutable(bundled))
            return bundled;
    }
    for (const QString &candidate : candidates) {
        if (isExecutable(candidate))
            return candidate;
    }
    return resolveViaLoginShell(named);
}

std::optional<QString> FFmpegLocator::findFFprobeSync(const QString &nextTo) const
{
    // The neighbour is tried first, as it most likely comes from the same build:
    // /usr/local/bin/ffmpeg leads to /usr/local/bin/ffprobe even if another place also has one.
    const QString sibling = QFileInfo(nextTo).dir().filePath(QStringLiteral("ffprobe"));
    if (isExecutable(sibling))
        return sibling;
    for (const QString &candidate : m_paths.ffprobeCandidates) {
        if (isExecutable(candidate))
            return candidate;
    }
    return resolveViaLoginShell(QStringLiteral("ffprobe"));
}

std::optional<QString> FFmpegLocator::resolveViaLoginShell(const QString &named) const
{
    QProcess shell;
    shell.setProgram(m_paths.loginShell);
    // `named` goes into the command line unquoted, so it must be a plain word such as "ffprobe".
    shell.setArguments({QStringLiteral("-lc"), QStringLiteral("command -v ") + named});
    shell.setInputChannelMode(QProcess::ForwardedInputChannel);
    const std::optional<QString> output = runBounded(shell).output;
    // The shell object outlives the run, so its exit state can still be read here; `command -v`
    // exits non-zero when it finds nothing.
    if (!output || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        return std::nullopt;
    const QString answer = output->trimmed();
    // An alias, a function or a bare name is no path we can start.
    if (answer.isEmpty() || !QDir::isAbsolutePath(answer) || !isExecutable(answer))
        return std::nullopt;
    return answer;
}

std::optional<QString> FFmpegLocator::readVersionSync(const QString &ffmpegPath) const
{
    QProcess process;
    process.setProgram(ffmpegPath);
    process.setArguments({QStringLiteral("-version")});
    process.setStandardInputFile(QProcess::nullDevice());
    const BoundedRun run = runBounded(process);
    // One that cannot even say its version in time would hang every conversion too.
    if (run.end == BoundedRun::End::overran || run.end == BoundedRun::End::abandoned)
        return std::nullopt;
    // A child that did not start or wrote no valid UTF-8 is not rejected here; the empty text
    // becomes the plain name "FFmpeg".
    return versionFromOutput(run.output.value_or(QString()));
}

QString FFmpegLocator::versionFromOutput(const QString &output)
{
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return QStringLiteral("FFmpeg");
    const QStringList words = lines.first().split(u' ', Qt::SkipEmptyParts);
    if (words.size() >= 3 && words[0] == QLatin1String("ffmpeg") &&
        words[1] == QLatin1String("version"))
        return QStringLiteral("FFmpeg ") + words[2];
    return lines.first();
}

// Every failure becomes an empty string, which locateSync() takes as a listing not worth caching.
QString FFmpegLocator::runCaptureSync(const QString &executable, const QStringList &arguments) const
{
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    return runBounded(process).output.value_or(QString());
}

// Runs a child whose program and arguments are set, and leaves it finished in `process`. A
// non-zero exit or a crash still counts as ran.
FFmpegLocator::BoundedRun FFmpegLocator::runBounded(QProcess &process) const
{
    using End = BoundedRun::End;
    if (isAbandoned())
        return {End::abandoned, std::nullopt};
    // One deadline covers both the start and the run, so a slow start leaves less time for the
    // rest.
    QDeadlineTimer deadline(m_paths.childTimeLimit);
    prepareChildProcess(process);
    process.setStandardErrorFile(QProcess::nullDevice());
    startChildProcess(process, QIODevice::ReadOnly);
    if (!process.waitForStarted(static_cast<int>(deadline.remainingTime())))
        return {End::notStarted, std::nullopt};
    // Short steps, so that an abandoned search stops its child at once.
    constexpr qint64 step = 50;
    while (process.state() != QProcess::NotRunning) {
        const bool abandoned = isAbandoned();
        if (abandoned || deadline.hasExpired()) {
            process.kill();
            // The killed child is waited for, so that the QProcess is not destroyed while it still
            // runs.
            process.waitForFinished();
            return {abandoned ? End::abandoned : End::overran, std::nullopt};
        }
        // With 20 ms left it waits 20 ms, not 50, and so does not step past the deadline.
        process.waitForFinished(static_cast<int>(std::min(step, deadline.remainingTime())));
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works only when its result is converted to a QString, so the type must be
    // spelled out here and hasError() asked afterwards.
    QString text = decoder.decode(process.readAllStandardOutput());
    if (decoder.hasError())
        return {End::ran, std::nullopt};
    return {End::ran, text};
}

// Chains run side by side, while the candidates within one run one after another. Absent means
// abandoned; an empty list means that no trial passed.
std::optional<QList<GpuEncoder>>
FFmpegLocator::confirmGpuEncodersSync(const QString &ffmpegPath,
                                      const QList<EncoderCapabilities::GpuKind> &listed) const
{
    // One chain per listed encoder: its candidates are tried in turn until one exits 0.
    struct Chain {
        QList<GpuEncoder> candidates;
        qsizetype next = 0;
        std::unique_ptr<QProcess> trial;
        QDeadlineTimer deadline;
        std::optional<GpuEncoder> confirmed;
    };
    const QStringList nodes = renderNodes();
    const bool nvidia =
        m_paths.gpuTrials && QFileInfo::exists(m_paths.gpuTrials->nvidiaControlNode);
    std::vector<Chain> chains;
    for (const EncoderCapabilities::GpuKind &kind : listed) {
        Chain chain;
        if (kind.api == GpuApi::vaapi) {
            // With two render nodes, a VA-API encoder gets two candidates and is confirmed on the
            // first node where its trial passes.
            for (const QString &node : nodes)
                chain.candidates.append(GpuEncoder{kind.codec, kind.api, node});
        } else if (kind.api == GpuApi::nvenc && nvidia) {
            // NVENC needs no node, so it has a single candidate with an empty one, and none at all
            // without the control node. A chain with no candidates simply never starts.
            chain.candidates.append(GpuEncoder{kind.codec, kind.api, {}});
        }
        chains.push_back(std::move(chain));
    }

    // Starts the candidate at `next`, skipping those that cannot be started. Afterwards `trial` is
    // set and `next` is its index, or `trial` is null and the chain is used up; the loop below
    // relies on this.
    const auto startNext = [this, &ffmpegPath](Chain &chain) {
        chain.trial.reset();
        for (; chain.next < chain.candidates.size(); ++chain.next) {
            auto trial = std::make_unique<QProcess>();
            trial->setProgram(ffmpegPath);
            trial->setArguments(gpuTrialArguments(chain.candidates[chain.next]));
            prepareChildProcess(*trial);
            trial->setStandardInputFile(QProcess::nullDevice());
            trial->setStandardOutputFile(QProcess::nullDevice());
            trial->setStandardErrorFile(QProcess::nullDevice());
            // Each trial gets the full limit anew, so a chain of two candidates may take up to
            // twice as long.
            chain.deadline = QDeadlineTimer(m_paths.childTimeLimit);
            startChildProcess(*trial, QIODevice::ReadOnly);
            if (trial->waitForStarted(static_cast<int>(chain.deadline.remainingTime()))) {
                chain.trial = std::move(trial);
                return;
            }
        }
    };
    const auto stop = [](QProcess &trial) {
        trial.kill();
        trial.waitForFinished();
    };

    for (Chain &chain : chains)
        startNext(chain);
    // Short steps, so that an abandoned search stops its trials at once.
    constexpr int step = 10;
    for (bool running = true; running;) {
        // Every pass assumes it is the last until some chain still has a trial going.
        running = false;
        for (Chain &chain : chains) {
            if (!chain.trial)
                continue;
            if (isAbandoned()) {
                // All chains are stopped, not just this one, so that no trial outlives the search.
                for (Chain &each : chains) {
                    if (each.trial)
                        stop(*each.trial);
                }
                return std::nullopt;
            }
            QProcess &trial = *chain.trial;
            // Waiting on one trial does not hold up the others, which are processes of their own;
            // with three of them going, each is looked at about every 30 ms.
            trial.waitForFinished(step);
            if (trial.state() == QProcess::NotRunning) {
                if (trial.exitStatus() == QProcess::NormalExit && trial.exitCode() == 0) {
                    chain.confirmed = chain.candidates[chain.next];
                    // Clearing the trial makes later passes skip this chain, and its remaining
                    // candidates are never tried.
                    chain.trial.reset();
                    continue;
                }
            } else if (chain.deadline.hasExpired()) {
                stop(trial);
            } else {
                running = true;
                continue;
            }
            // Reached when the trial failed, crashed or overran its time; the chain moves on to
            // its next candidate.
            ++chain.next;
            startNext(chain);
            // Keeps a true set by an earlier chain in this pass, which a plain assignment would
            // lose.
            running = running || chain.trial != nullptr;
        }
    }

    QList<GpuEncoder> confirmed;
    // The result follows the order of `listed`, not the order in which the trials ended.
    for (const Chain &chain : chains) {
        if (chain.confirmed)
            confirmed.append(*chain.confirmed);
    }
    return confirmed;
}

QStringList FFmpegLocator::renderNodes() const
{
    if (!m_paths.gpuTrials)
        return {};
    const QDir folder(m_paths.gpuTrials->renderNodeFolder);
    QStringList nodes;
    // Device nodes are not regular files, so QDir::System is needed to list them. Sorting by name
    // fixes the order of the trials: renderD128 comes before renderD129.
    for (const QString &name :
         folder.entryList({QStringLiteral("renderD*")}, QDir::Files | QDir::System, QDir::Name))
        nodes.append(folder.filePath(name));
    return nodes;
}

// Either flag is enough, and an absent one counts as not set. It is asked again at each step of
// the waiting loops, so a flag raised midway is noticed.
bool FFmpegLocator::isAbandoned() const
{
    return (m_paths.abandoned && m_paths.abandoned->load()) || (m_stop && m_stop->load());
}

bool FFmpegLocator::isExecutable(const QString &path)
{
    const QFileInfo info(path);
    // A folder usually has its execute bit set too, so isFile() is what rules it out.
    return info.isFile() && info.isExecutable();
}

} // namespace pelko
