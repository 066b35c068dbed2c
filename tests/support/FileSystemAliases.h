#pragma once

#include <QDir>
#include <QMetaType>
#include <QString>

#include <array>
#include <utility>

namespace pelko::test {

// The second ways to reach a file that users' machines give.
enum class AliasKind {
    // The source's folder mounted a second time (NAS and container set-ups).
    bindMount,
    // An exFAT stick through FUSE, where CLIP.MP3 and CLIP.mp3 are one file.
    caseInsensitive,
    // A link to the source's folder.
    linkedFolder,
    // A second name of the source in another folder.
    hardLink,
};

// Each kind with the name of its test rows.
inline constexpr std::array<std::pair<const char *, AliasKind>, 4> aliasKinds = {{
    {"bind mount", AliasKind::bindMount},
    {"exFAT", AliasKind::caseInsensitive},
    {"linked folder", AliasKind::linkedFolder},
    {"hard link", AliasKind::hardLink},
}};

// A source file "clip.mp3" (on the exFAT stick "CLIP.MP3") holding `sourceBytes`, and an
// output folder in which a conversion to MP3 proposes a name that is the source itself,
// reached the other way. Undone (unmounted, detached) when it goes.
class AliasedSource {
public:
    static constexpr char sourceBytes[] = "the user's only recording";

    AliasedSource(AliasKind kind, const QString &base);
    ~AliasedSource();
    AliasedSource(const AliasedSource &) = delete;
    AliasedSource &operator=(const AliasedSource &) = delete;

    [[nodiscard]] const QString &source() const { return m_source; }
    [[nodiscard]] const QString &outputFolder() const { return m_outputFolder; }
    // The output a conversion proposes before naming makes it unique.
    [[nodiscard]] QString proposedOutput() const;
    // Why this machine cannot give the alias (what the case needs); empty when it can.
    [[nodiscard]] const QString &unavailable() const { return m_unavailable; }

private:
    void mountExfat(const QString &mountPoint);

    QString m_source;
    QString m_outputFolder;
    QString m_unavailable;
    QString m_mountPoint;
    QString m_loopDevice;
};

// For tables whose rows run beside a folder that keeps letter case and on an exFAT stick,
// where it does not: a fresh folder for each row, on either.
class CaseFoldingFolders {
public:
    explicit CaseFoldingFolders(const QString &base);

    // Why this machine cannot give the stick; empty when it can.
    [[nodiscard]] const QString &unavailable() const { return m_stick.unavailable(); }
    // A new empty folder, on the stick when `folding`.
    [[nodiscard]] QDir next(bool folding);

private:
    QString m_base;
    AliasedSource m_stick;
    int m_made = 0;
};

} // namespace pelko::test

Q_DECLARE_METATYPE(pelko::test::AliasKind)
