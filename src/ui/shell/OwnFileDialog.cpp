/*
 * Sets up Qt's widget file dialog from a panel request: colours, mode, filters, start folder and a
 * proxy model that rewrites the size column. Whichever way the user accepts, the result leaves
 * through the chosen signal. Usually that relays filesSelected, but a panel for both files and
 * folders emits it from its own accept().
 */
#include "OwnFileDialog.h"

#include "AppTheme.h"
#include "state/QueueStore.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>

#include <algorithm>

namespace pelko {

namespace {

// The size column in decimal units, as the queue and desktop file managers show sizes.
class DecimalSizes final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        // Column 1 is the size column of QFileSystemModel. Folders get an empty text there, and
        // other columns and roles pass through unchanged.
        if (files && index.column() == 1 && role == Qt::DisplayRole) {
            const QModelIndex source = mapToSource(index);
            return files->isDir(source) ? QString()
                                        : QueueStore::byteCountLabel(files->size(source));
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// The window's own colours, so the dialog follows the scheme the window shows.
QPalette windowPalette(bool dark)
{
    const auto colour = [dark](ThemeColor role) { return AppTheme::color(role, dark); };
    QPalette palette;
    palette.setColor(QPalette::Window, colour(ThemeColor::canvasBackground));
    palette.setColor(QPalette::WindowText, colour(ThemeColor::primaryLabel));
    palette.setColor(QPalette::Base, colour(ThemeColor::cardBackground));
    palette.setColor(QPalette::AlternateBase, colour(ThemeColor::elevatedSurface));
    palette.setColor(QPalette::Text, colour(ThemeColor::primaryLabel));
    palette.setColor(QPalette::Button, colour(ThemeColor::controlBackground));
    palette.setColor(QPalette::ButtonText, colour(ThemeColor::primaryLabel));
    palette.setColor(QPalette::Highlight, colour(ThemeColor::accent));
    palette.setColor(QPalette::HighlightedText, colour(ThemeColor::accentInk));
    palette.setColor(QPalette::PlaceholderText, colour(ThemeColor::tertiaryLabel));
    palette.setColor(QPalette::Mid, colour(ThemeColor::separator));
    // These come last because setColor() without a group sets the disabled group as well and would
    // overwrite them.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, colour(ThemeColor::tertiaryLabel));
    return palette;
}

} // namespace

OwnFileDialog::OwnFileDialog(const PanelRequest &request, bool dark, QWidget *parent)
    : QFileDialog(parent)
    , m_takesFilesAndFolders(request.canChooseFiles && request.canChooseDirectories)
{
    setPalette(windowPalette(dark));
    // A native dialog would take neither this palette nor the proxy model set below.
    setOption(QFileDialog::DontUseNativeDialog);
    setWindowTitle(request.message);
    if (!request.prompt.isEmpty())
        setLabelText(QFileDialog::Accept, request.prompt);
    if (request.canChooseDirectories && !request.canChooseFiles) {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
    } else {
        // A request for both files and folders lands here too, since Qt has no mode for the two
        // together; accept() then lets folders through.
        setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                    : QFileDialog::ExistingFile);
    }
    // Read-only hides "Create New Folder".
    setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    // Added to the filter already set, so the other kinds of entry stay listed.
    if (request.showsHiddenFiles)
        setFilter(filter() | QDir::Hidden);
    // Not the process's working folder, which means nothing to someone who started the
    // program from a menu.
    setDirectory(request.startFolder.value_or(QDir::homePath()));
    if (!request.allowedExtensions.isEmpty())
        setNameFilters(nameFiltersFor(request.allowedExtensions));
    // Qt places its file system model under the proxy, which is the source that data() casts to.
    setProxyModel(new DecimalSizes(this));
    connect(this, &QFileDialog::filesSelected, this, &OwnFileDialog::chosen);
}

QStringList OwnFileDialog::nameFiltersFor(const QStringList &extensions)
{
    // For the extensions mp3 and wav the first filter reads "Audio and video files (*.mp3 *.wav)".
    return {mediaFilesName + QStringLiteral(" (*.") + extensions.join(QStringLiteral(" *.")) + u')',
            QStringLiteral("All files (*)")};
}

void OwnFileDialog::accept()
{
    // Qt's dialog goes into a selected folder instead of choosing it; a panel that takes
    // files and folders chooses whatever is selected.
    if (m_takesFilesAndFolders) {
        // An empty selection, or a typed path that does not exist, goes on to Qt's own accept().
        const QStringList paths = selectedFiles();
        if (!paths.isEmpty() && std::all_of(paths.cbegin(), paths.cend(), [](const QString &path) {
                return QFileInfo::exists(path);
            })) {
            Q_EMIT chosen(paths);
            // Calling QDialog's version skips the step of QFileDialog that would enter the folder.
            // That step also emits filesSelected, so chosen is emitted by hand above, and only
            // once.
            QDialog::accept();
            return;
        }
    }
    QFileDialog::accept();
}

} // namespace pelko
