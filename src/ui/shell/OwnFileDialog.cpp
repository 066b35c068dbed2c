#include "OwnFileDialog.h"

#include "state/QueueStore.h"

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
        if (files && index.column() == 1 && role == Qt::DisplayRole) {
            const QModelIndex source = mapToSource(index);
            return files->isDir(source) ? QString()
                                        : QueueStore::byteCountLabel(files->size(source));
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

OwnFileDialog::OwnFileDialog(const PanelRequest &request, QWidget *parent)
    : QFileDialog(parent)
    , m_takesFilesAndFolders(request.canChooseFiles && request.canChooseDirectories)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setWindowTitle(request.message);
    if (!request.prompt.isEmpty())
        setLabelText(QFileDialog::Accept, request.prompt);
    if (request.canChooseDirectories && !request.canChooseFiles) {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
    } else {
        setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                    : QFileDialog::ExistingFile);
    }
    // Read-only hides "Create New Folder".
    setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    if (request.showsHiddenFiles)
        setFilter(filter() | QDir::Hidden);
    if (request.startFolder)
        setDirectory(*request.startFolder);
    if (!request.allowedExtensions.isEmpty())
        setNameFilters(nameFiltersFor(request.allowedExtensions));
    setProxyModel(new DecimalSizes(this));
    connect(this, &QFileDialog::filesSelected, this, &OwnFileDialog::chosen);
}

QStringList OwnFileDialog::nameFiltersFor(const QStringList &extensions)
{
    return {mediaFilesName + QStringLiteral(" (*.") + extensions.join(QStringLiteral(" *.")) + u')',
            QStringLiteral("All files (*)")};
}

void OwnFileDialog::accept()
{
    // Qt's dialog goes into a selected folder instead of choosing it; a panel that takes
    // files and folders chooses whatever is selected.
    if (m_takesFilesAndFolders) {
        const QStringList paths = selectedFiles();
        if (!paths.isEmpty() && std::all_of(paths.cbegin(), paths.cend(), [](const QString &path) {
                return QFileInfo::exists(path);
            })) {
            Q_EMIT chosen(paths);
            QDialog::accept();
            return;
        }
    }
    QFileDialog::accept();
}

} // namespace pelko
