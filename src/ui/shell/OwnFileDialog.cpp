#include "OwnFileDialog.h"

#include "AppTheme.h"
#include "model/Labels.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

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
            return files->isDir(source) ? QString() : Labels::byteCount(files->size(source));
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
    , m_prompt(request.prompt)
    , m_nameField(findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
{
    setPalette(windowPalette(dark));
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
    // Not the process's working folder, which means nothing to someone who started the
    // program from a menu.
    setDirectory(request.startFolder.value_or(QDir::homePath()));
    if (!request.allowedExtensions.isEmpty())
        setNameFilters(nameFiltersFor(request.allowedExtensions));
    setProxyModel(new DecimalSizes(this));
    // Without the trailing slash of a typed folder.
    connect(this, &QFileDialog::filesSelected, this, [this](QStringList paths) {
        for (QString &path : paths)
            path = QDir::cleanPath(path);
        Q_EMIT chosen(paths);
    });

    if (m_nameField)
        m_nameField->installEventFilter(this);
    // Qt's dialog labels its button "Open" whenever a folder is selected; the add panel
    // goes into a folder only when it is chosen alone, and says so. These run after Qt's
    // own updates of the label, which are connected first.
    if (const auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
        m_acceptButton = buttons->button(QDialogButtonBox::Open);
    // The list and the detail view share one selection, made with the proxy model.
    if (const auto *list = findChild<QAbstractItemView *>(QStringLiteral("listView")))
        m_selection = list->selectionModel();
    if (m_takesFilesAndFolders && m_acceptButton && m_nameField && m_selection) {
        connect(m_nameField, &QLineEdit::textChanged, this, &OwnFileDialog::labelAcceptButton);
        connect(m_selection, &QItemSelectionModel::selectionChanged, this,
                &OwnFileDialog::labelAcceptButton);
    }
}

QStringList OwnFileDialog::nameFiltersFor(const QStringList &extensions)
{
    // For the extensions mp3 and wav the first filter reads "Audio and video files (*.mp3 *.wav)".
    return {mediaFilesName + QStringLiteral(" (*.") + extensions.join(QStringLiteral(" *.")) + u')',
            QStringLiteral("All files (*)")};
}

void OwnFileDialog::accept()
{
    // Qt's dialog goes into a folder chosen alone; a panel that takes files and folders
    // takes several selected items as they are, folders too.
    if (m_takesFilesAndFolders) {
        if (enterTypedFolder())
            return;
        const QStringList paths = selectedFiles();
        if (paths.size() > 1 && std::all_of(paths.cbegin(), paths.cend(), [](const QString &path) {
                return QFileInfo::exists(path);
            })) {
            Q_EMIT chosen(paths);
            QDialog::accept();
            return;
        }
    }
    QFileDialog::accept();
}

bool OwnFileDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the name field, before it reaches the dialog's default button: a folder
    // panel's button chooses the typed folder, while Enter goes into it.
    if (watched == m_nameField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && enterTypedFolder())
            return true;
    }
    return QFileDialog::eventFilter(watched, event);
}

bool OwnFileDialog::enterTypedFolder()
{
    if (!m_nameField)
        return false;
    QString typed = m_nameField->text();
    // Several names, put there by a selection in the list, come quoted.
    if (typed.isEmpty() || typed.contains(u'"'))
        return false;
    if (typed == u'~' || typed.startsWith(QStringLiteral("~/")))
        typed = QDir::homePath() + typed.mid(1);
    const QString folder = QDir::cleanPath(directory().absoluteFilePath(typed));
    if (!QFileInfo(folder).isDir())
        return false;
    setDirectory(folder);
    m_nameField->clear();
    // Typing selects what it names, and Qt's dialog takes an empty name for the folder
    // shown: nothing is left to choose.
    if (m_selection)
        m_selection->clearSelection();
    if (m_takesFilesAndFolders && m_acceptButton)
        labelAcceptButton();
    return true;
}

void OwnFileDialog::labelAcceptButton()
{
    const QStringList paths = selectedFiles();
    if (paths.size() == 1 && QFileInfo(paths.first()).isDir())
        return;
    m_acceptButton->setText(m_prompt);
    if (paths.isEmpty())
        m_acceptButton->setEnabled(false);
}

} // namespace pelko
