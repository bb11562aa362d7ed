#pragma once
// A folder tree rooted at the computer: below it the file system's root and the user's home
// folder, folders only, hidden folders left out, children read when a node is first expanded.

#include <QTreeWidget>
#include <optional>
#include <string>

class QMimeData;

namespace tbx {

class TFolderTree final : public QTreeWidget {
    Q_OBJECT
public:
    // The computer node's name, which SelectedFolderPath answers for it in the user's language
    // (ComputerName()): a name, never a path.
    static constexpr char kComputerName[] = QT_TRANSLATE_NOOP("tbx::TFolderTree", "Számítógép");
    static std::string ComputerName();

    explicit TFolderTree(QWidget* parent);

    // Full path of the selected folder: "/" for the root, no trailing '/' otherwise;
    // ComputerName() for the computer node; "" when nothing is selected.
    std::string SelectedFolderPath() const;
    // Selects the folder at path (absolute, no trailing '/'), expanding the nodes above it.
    // False when a part of the path is not in the tree.
    bool SelectPath(const std::string& path);
    // Selects the folder as SelectPath does, opens it and scrolls it to the middle of the view,
    // between the folders above it and its subfolders.
    bool ChooseFolder(const std::string& path);

    QTreeWidgetItem* ComputerItem() const { return topLevelItem(0); }

signals:
    // A click with the left button.
    void Click();
    // The focus moved to another control of the window.
    void Exit();
    // Closing a folder moved the selection up to it.
    void SelectionMoved();

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, const std::string& path, const QString& text);
    void LoadChildren(QTreeWidgetItem* item);
    void SelectIfAboveSelection(QTreeWidgetItem* collapsed);

    QTreeWidgetItem* fileSystemRoot_ = nullptr;
};

// The path with "//", "." and a trailing '/' taken out and ".." taken back by name; absolute
// when it was.
std::string CleanFolderPath(const std::string& path);

// The folder a drag carries: exactly one URL, of a local folder that exists. Its path is the
// URL's bytes, so a name that is no valid UTF-8 comes through unchanged.
std::optional<std::string> DraggedFolder(const QMimeData* data);

}  // namespace tbx
