/*
 * Shows folders as a tree under one computer item, which holds the file system root and the home
 * folder when the home folder differs from the root and exists. Each folder item keeps its path as
 * raw bytes in a data role and reads its subfolders only when first expanded. SelectPath walks a
 * path down from the root, loading each level on the way. The selection is never cleared, and it
 * moves up to a folder that is collapsed over it. The widget signals left clicks, a loss of focus
 * and such moves. CleanFolderPath and DraggedFolder turn a dropped URL into a clean absolute
 * folder path.
 */
#include "app/FolderTree.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QUrl>
#include <vector>

#include "platform/FileSystem.h"

namespace tbx {
namespace {

// PathRole holds the path, LoadedRole marks a folder whose children were read, and ComputerRole
// marks the top item, which has no path.
enum Role { PathRole = Qt::UserRole, LoadedRole, ComputerRole };

std::string PathOf(const QTreeWidgetItem* item) {
    // Stored as bytes rather than text, so a name that is not valid UTF-8 comes back unchanged.
    const QByteArray bytes = item->data(0, PathRole).toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string ChildPath(const std::string& folder, const std::string& name) {
    // folder must not be empty: "/" and "etc" give "/etc", and "/home" and "a" give "/home/a".
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

}  // namespace

TFolderTree::TFolderTree(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    header()->hide();
    setIndentation(19);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { LoadChildren(item); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { SelectIfAboveSelection(item); });

    auto* computer = new QTreeWidgetItem(this, QStringList(QString::fromStdString(ComputerName())));
    computer->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
    computer->setData(0, ComputerRole, true);
    // Marked as loaded because its children are added here and it has no path to read.
    computer->setData(0, LoadedRole, true);

    fileSystemRoot_ = AddFolder(computer, "/", QStringLiteral("/"));
    fileSystemRoot_->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
    const std::string home = HomeFolder();
    if (home != "/" && DirectoryExists(home)) {
        QTreeWidgetItem* item = AddFolder(computer, home, QString::fromStdString(home));
        item->setIcon(0, style()->standardIcon(QStyle::SP_DirHomeIcon));
    }

    computer->setExpanded(true);
    setCurrentItem(computer);
}

QTreeWidgetItem* TFolderTree::AddFolder(QTreeWidgetItem* parent, const std::string& path, const QString& text) {
    auto* item = new QTreeWidgetItem(parent, QStringList(text));
    item->setData(0, PathRole, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    // Whether it has subfolders shows when it is opened; reading every folder ahead to know
    // would make a large tree slow.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

void TFolderTree::LoadChildren(QTreeWidgetItem* item) {
    if (item->data(0, LoadedRole).toBool()) return;
    // Marked before reading, so a folder is read once even when the read finds nothing.
    item->setData(0, LoadedRole, true);
    const std::string folder = PathOf(item);
    // Without faHidden in the selection, names beginning with a full stop stay out, as in a
    // file manager; files are dropped below.
    std::vector<TSearchRec> entries;
    FindEntries(ChildPath(folder, "*"), faDirectory | faReadOnly | faArchive, entries);
    for (const TSearchRec& e : entries)
        if (e.Attr & faDirectory) AddFolder(item, ChildPath(folder, e.Name), QString::fromStdString(e.Name));
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TFolderTree::SelectIfAboveSelection(QTreeWidgetItem* collapsed) {
    // A selection hidden inside a closed folder would still be what the commands take; the
    // closed folder becomes the selection instead, so what looks selected is what is used.
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return;
    // Walks up from the selected item; the selection moves only when the collapsed folder is one
    // of its ancestors.
    for (QTreeWidgetItem* above = selected.first()->parent(); above; above = above->parent()) {
        if (above != collapsed) continue;
        setCurrentItem(collapsed);
        emit SelectionMoved();
        return;
    }
}

QItemSelectionModel::SelectionFlags TFolderTree::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    // The user moves the selection but never clears it: with nothing selected the search would
    // take the file system's root.
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    QItemSelectionModel::SelectionFlags flags = QTreeWidget::selectionCommand(index, event);
    // A click that would deselect or toggle the current item selects that item alone instead.
    if (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        flags = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return flags;
}

std::string TFolderTree::ComputerName() { return tr(kComputerName).toStdString(); }

std::string TFolderTree::SelectedFolderPath() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return {};
    if (selected.first()->data(0, ComputerRole).toBool()) return ComputerName();
    return PathOf(selected.first());
}

bool TFolderTree::SelectPath(const std::string& path) {
    // Only absolute paths are taken, and they are walked from the root item, never from the home
    // item. For example, "/usr/lib" looks for "/usr" below "/" and then for "/usr/lib" below that.
    if (path.empty() || path.front() != '/') return false;
    QTreeWidgetItem* item = fileSystemRoot_;
    size_t start = 1;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // An empty part, as in "//usr", makes wanted "/", which no child has, so the call returns
        // false; a trailing '/' simply ends the loop.
        const std::string wanted = ChildPath(PathOf(item), path.substr(start, end - start));
        LoadChildren(item);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i)
            if (PathOf(item->child(i)) == wanted) next = item->child(i);
        if (!next) return false;
        // Each ancestor is expanded but the final item is not; ChooseFolder expands that one as
        // well.
        item->setExpanded(true);
        item = next;
        start = end + 1;
    }
    setCurrentItem(item);
    scrollToItem(item);
    return true;
}

bool TFolderTree::ChooseFolder(const std::string& path) {
    if (!SelectPath(path)) return false;
    QTreeWidgetItem* item = currentItem();
    item->setExpanded(true);
    scrollToItem(item, PositionAtCenter);
    return true;
}

void TFolderTree::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    // Emitted after the base handling, so the Click handler already sees the new selection.
    if (event->button() == Qt::LeftButton) emit Click();
}

void TFolderTree::focusOutEvent(QFocusEvent* event) {
    QTreeWidget::focusOutEvent(event);
    // Leaving the window (another application, a popup) is no leaving of the control.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) emit Exit();
}

std::string CleanFolderPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= takes the part after the last '/' even when it is empty. For example, "/a/./b/../c//"
    // gives the parts a and c, and so "/a/c". A ".." above the top is dropped ("/.." gives "/"),
    // and a path without a leading '/' stays relative.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    const bool absolute = !path.empty() && path.front() == '/';
    std::string clean = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) clean += (i ? "/" : "") + parts[i];
    return clean;
}

std::optional<std::string> DraggedFolder(const QMimeData* data) {
    // Only a drop of exactly one local URL on this host counts.
    if (!data || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1) return std::nullopt;
    const QUrl& url = urls.front();
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) return std::nullopt;
    // The encoded path is decoded to bytes, so names that are not UTF-8 keep their bytes.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.isEmpty() || bytes.front() != '/') return std::nullopt;
    const std::string path = CleanFolderPath(bytes.toStdString());
    // Cleaned before the check, so ".." parts are resolved by text, not by the file system.
    if (!DirectoryExists(path)) return std::nullopt;
    return path;
}

}  // namespace tbx
