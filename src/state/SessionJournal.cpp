/*
 * Writes a session as lines of checksummed JSON, reads such lines back, and keeps them in one
 * file. SessionJournal::write() picks the cheapest way to bring the file up to date: nothing, an
 * append of newly finished files, or a full rewrite; a session without files removes it. It
 * decides by m_written, the session this object last put there, which load(), remove() and a
 * failed rewrite clear. The session line must come first in the text, because decode() has nothing
 * to attach the other records to before it.
 */
#include "SessionJournal.h"

#include "model/EnumCatalog.h"
#include "model/Logging.h"
#include "model/MediaFileTypes.h"
#include "model/SettingsJson.h"
#include "platform/SmallFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pelko {

namespace {

const QString concurrentJobsKey = QStringLiteral("maxConcurrentJobs");

// The settings as job lines and presets write them, and the one the table leaves out.
QJsonObject settingsObject(const ConversionSettings &settings)
{
    QJsonObject object = settingsJson(settings);
    object.insert(concurrentJobsKey, settings.maxConcurrentJobs);
    return object;
}

// Settings that cannot be read whole give the defaults.
ConversionSettings settingsOf(QJsonObject object)
{
    // Taken out first, so that settingsFromJson() sees only the keys settingsJson() writes. The
    // object is passed by value for this.
    const QJsonValue concurrentJobs = object.take(concurrentJobsKey);
    QString error;
    ConversionSettings settings =
        settingsFromJson(object, MissingSettings::defaulted, error).value_or(ConversionSettings{});
    if (!error.isEmpty())
        qCWarning(lcState) << "the last session's settings are not read:" << error;
    // Read apart from the others, so it survives even when they fall back to the defaults;
    // anything but a number keeps the value already there.
    if (concurrentJobs.isDouble())
        settings.maxConcurrentJobs = concurrentJobs.toInteger();
    return settings;
}

// An absent text is written as JSON null, and an empty one as an empty string, so the two stay
// distinct when read back.
QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue();
}

std::optional<QString> optionalText(const QJsonValue &json)
{
    return json.isString() ? std::optional(json.toString()) : std::nullopt;
}

// A value that is missing or not known gives askEveryTime.
DestinationMode destinationOf(const QJsonValue &json)
{
    return fromRawValue<DestinationMode>(json.toString()).value_or(DestinationMode::askEveryTime);
}

// In hex digits: 16 of them are the first 8 bytes of the SHA-256. decode() finds the JSON by this
// length, so changing it makes existing journals read as damaged.
constexpr qsizetype checksumLength = 16;

QByteArray checksum(QByteArrayView json)
{
    return QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex().left(checksumLength);
}

// "<checksum> <JSON>\n": compact JSON has no line break of its own.
QByteArray recordLine(QJsonObject object)
{
    // Each line carries the version, so decode() can judge it alone. It goes in before the
    // checksum is taken and is covered by it.
    object.insert(u"v"_s, SessionJournal::version);
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return checksum(json) + ' ' + json + '\n';
}

// Without a batch the key is left out altogether, which decode() reads as no batch.
QByteArray sessionLine(const SessionRecord &session)
{
    QJsonObject object{{u"type"_s, u"session"_s},
                       {u"settings"_s, settingsObject(session.settings)},
                       {u"destinationMode"_s, rawValue(session.destinationMode)},
                       {u"customDestination"_s, optionalText(session.customDestination)},
                       {u"overwriteExisting"_s, session.overwriteExisting}};
    if (session.batch)
        object.insert(u"batch"_s,
                      QJsonObject{{u"running"_s, session.batch->running},
                                  {u"destinationMode"_s, rawValue(session.batch->destinationMode)},
                                  {u"folder"_s, optionalText(session.batch->folder)}});
    return recordLine(object);
}

// Shared by encode() and append(), so an appended line is the same as one from a full rewrite.
QByteArray finishedLines(const QList<SessionRecord::Finished> &finished)
{
    QByteArray lines;
    for (const SessionRecord::Finished &file : finished)
        lines += recordLine(
            {{u"type"_s, u"done"_s}, {u"path"_s, file.source}, {u"output"_s, file.output}});
    return lines;
}

// The same session but for the files done since.
bool sameBesidesFinished(const SessionRecord &a, const SessionRecord &b)
{
    // Compares what the session and file lines hold. For files that is the path and the relative
    // path, in order, so a changed size or kind causes no write.
    if (a.settings != b.settings || a.destinationMode != b.destinationMode ||
        a.customDestination != b.customDestination || a.overwriteExisting != b.overwriteExisting ||
        a.batch != b.batch || a.files.size() != b.files.size())
        return false;
    for (qsizetype i = 0; i < a.files.size(); ++i) {
        if (a.files[i].url != b.files[i].url || a.files[i].relativePath != b.files[i].relativePath)
            return false;
    }
    return true;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes all of `bytes` and has them reach the disk.
bool writeDurably(int descriptor, QByteArrayView bytes)
{
    // A write may take only part of the bytes: if 60 of 100 go out, the next turn sends the other
    // 40. An interrupted call is tried again.
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, or the loop could turn forever without progress.
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    // Until this returns the bytes may be only in the system's cache, where a power loss would
    // take them.
    return ::fdatasync(descriptor) == 0;
}

} // namespace

QList<MediaFile> SessionRecord::restorableFiles() const
{
    // Matched by path alone: if a path is queued twice and one of them is done, neither comes
    // back.
    QSet<QString> done;
    for (const Finished &file : finished)
        done.insert(file.source);
    QList<MediaFile> restorable;
    for (const MediaFile &queued : files) {
        const QFileInfo info(queued.url);
        const std::optional<MediaKind> kind = MediaFileTypes::classify(queued.url);
        if (done.contains(queued.url) || !info.isFile() || !kind ||
            !MediaFileTypes::isAccepted(queued.url, settings.mode))
            continue;
        // Built afresh, because size and kind are not in the journal; the size is the one the file
        // has now.
        MediaFile file;
        file.url = queued.url;
        file.relativePath = queued.relativePath;
        file.fileSize = info.size();
        file.kind = *kind;
        restorable.append(file);
    }
    return restorable;
}

SessionJournal::SessionJournal(QString path)
    : m_path(std::move(path))
{
}

QByteArray SessionJournal::encode(const SessionRecord &session)
{
    QByteArray text = sessionLine(session);
    for (const MediaFile &file : session.files)
        text += recordLine({{u"type"_s, u"file"_s},
                            {u"path"_s, file.url},
                            {u"relativePath"_s, file.relativePath}});
    return text + finishedLines(session.finished);
}

std::optional<SessionRecord> SessionJournal::decode(const QByteArray &text)
{
    std::optional<SessionRecord> session;
    qsizetype start = 0;
    // Lines are counted from 1 for the log, and those passed over count as well.
    for (int line = 1; start < text.size(); ++line) {
        const qsizetype end = text.indexOf('\n', start);
        const QByteArrayView record =
            QByteArrayView(text).sliced(start, (end < 0 ? text.size() : end) - start);
        start = end < 0 ? text.size() : end + 1;
        // Skips the checksum and the space, 17 characters. The minimum keeps a shorter record from
        // being sliced past its end; a record of 5 characters gives empty JSON.
        const QByteArrayView json = record.sliced(std::min(checksumLength + 1, record.size()));
        // A last line without its line break counts as damaged, even if the checksum fits. The
        // size is tested before the index is used, so a record of 16 characters or fewer stops
        // there.
        const bool intact = end >= 0 && record.size() > checksumLength &&
                            record[checksumLength] == ' ' &&
                            record.first(checksumLength) == checksum(json);
        // A damaged record becomes an empty object, whose version reads as 0, so the one test
        // below catches it together with an intact record that has no valid version.
        const QJsonObject object =
            intact ? QJsonDocument::fromJson(json.toByteArray()).object() : QJsonObject();
        const int recordVersion = object.value(u"v"_s).toInt(0);
        // Cut short, garbage or changed since written: what follows is not to be trusted.
        if (recordVersion < 1) {
            qCWarning(lcState).nospace() << "the session journal is damaged at line " << line
                                         << "; what follows is left out";
            break;
        }
        // The checksum matched, so the line is whole and reading can go on after it, unlike after
        // a damaged one.
        if (recordVersion > version) {
            qCWarning(lcState).nospace()
                << "line " << line << " of the session journal is of"
                << " a newer version, " << recordVersion << "; it is left out";
            continue;
        }
        const QString type = object.value(u"type"_s).toString();
        // Only the first session record counts; a second one falls through to the warning and does
        // not replace what was gathered.
        if (type == "session"_L1 && !session) {
            session.emplace();
            session->settings = settingsOf(object.value(u"settings"_s).toObject());
            session->destinationMode = destinationOf(object.value(u"destinationMode"_s));
            session->customDestination = optionalText(object.value(u"customDestination"_s));
            session->overwriteExisting = object.value(u"overwriteExisting"_s).toBool();
            if (const QJsonValue batch = object.value(u"batch"_s); batch.isObject())
                session->batch = SessionRecord::Batch{
                    .running = batch[u"running"_s].toBool(),
                    .destinationMode = destinationOf(batch[u"destinationMode"_s]),
                    .folder = optionalText(batch[u"folder"_s])};
        } else if (type == "file"_L1 && session && object.value(u"path"_s).isString()) {
            MediaFile file;
            file.url = object.value(u"path"_s).toString();
            file.relativePath = object.value(u"relativePath"_s).toString();
            session->files.append(file);
        } else if (type == "done"_L1 && session && object.value(u"path"_s).isString()) {
            // Only the path is required: a missing output reads as an empty text.
            session->finished.append(
                {object.value(u"path"_s).toString(), object.value(u"output"_s).toString()});
        } else {
            qCWarning(lcState).nospace()
                << "line " << line << " of the session journal means nothing here; it is left out";
        }
    }
    return session;
}

std::optional<SessionRecord> SessionJournal::load()
{
    // What this object wrote is no longer known: the next write starts the file anew.
    m_written.reset();
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from waiting if a FIFO
    // stands at this path.
    const int descriptor = ::open(QFile::encodeName(m_path).constData(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // No journal is the ordinary case at a first start or after a session without files, so it
        // is not logged.
        if (errno != ENOENT)
            qCWarning(lcState).noquote()
                << "the session journal" << m_path << "cannot be read:" << systemError();
        return std::nullopt;
    }
    struct stat status = {};
    QFile file;
    // Asked of the open descriptor, not of the path, so the answer is about the very file that is
    // read. Once opened, the QFile owns the descriptor and closes it.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        qCWarning(lcState).noquote()
            << "the session journal" << m_path << "is not a regular file; it is left alone";
        ::close(descriptor);
        return std::nullopt;
    }
    return decode(file.readAll());
}

bool SessionJournal::write(const SessionRecord &session)
{
    if (session.files.isEmpty())
        return remove();
    // Appending is enough only if the files done in the last write are the beginning of the list
    // now. The minimum keeps first() in range when the list has shrunk: with 3 written and 2 now,
    // the lists differ and the journal is rewritten.
    if (m_written && sameBesidesFinished(*m_written, session) &&
        m_written->finished ==
            session.finished.first(std::min(session.finished.size(), m_written->finished.size()))) {
        // Equal lengths mean nothing is new and the file is not touched. With 2 written and 5 now,
        // sliced(2) appends the last three. A failed append goes on to the rewrite, which also
        // replaces a line it may have left half written.
        if (m_written->finished.size() == session.finished.size() ||
            append(session.finished.sliced(m_written->finished.size()))) {
            m_written = session;
            return true;
        }
    }
    if (!rewrite(session)) {
        // Forgotten, so the next write tries the whole journal again instead of appending to a
        // file whose content is in doubt.
        m_written.reset();
        return false;
    }
    m_written = session;
    return true;
}

// Opens without O_CREAT: if the journal has gone, this fails and write() makes a whole one, rather
// than a file of done lines with no session before them.
bool SessionJournal::append(const QList<SessionRecord::Finished> &finished)
{
    const int descriptor = ::open(QFile::encodeName(m_path).constData(),
                                  O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status = {};
    const bool appended = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                          writeDurably(descriptor, finishedLines(finished));
    ::close(descriptor);
    return appended;
}

bool SessionJournal::rewrite(const SessionRecord &session)
{
    const QFileInfo journal(m_path);
    const QByteArray folder = QFile::encodeName(journal.path());
    // The state folder is the user's alone, as the base directory rules want.
    QDir().mkpath(QFileInfo(journal.path()).path());
    // The parents are made with the usual permissions, and only the last folder with 0700. One
    // that exists keeps its mode. A failure to make the parents shows here, as mkdir() then fails
    // as well.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcState).noquote()
            << "no folder for the session journal at" << journal.path() << ":" << systemError();
        return false;
    }
    // The rename replaces a link at the journal's place, never what it leads to.
    QString error;
    if (!writeFileAtomically(m_path, encode(session), true, error)) {
        qCWarning(lcState).noquote()
            << "the session journal" << m_path << "cannot be replaced:" << error;
        return false;
    }
    return true;
}

bool SessionJournal::remove()
{
    // Cleared before the outcome is known, so the next session with files is written whole even if
    // the removal fails.
    m_written.reset();
    // A journal that is already gone counts as removed.
    if (::unlink(QFile::encodeName(m_path).constData()) == 0 || errno == ENOENT)
        return true;
    qCWarning(lcState).noquote() << "the session journal" << m_path
                                 << "cannot be removed:" << systemError();
    return false;
}

} // namespace pelko
