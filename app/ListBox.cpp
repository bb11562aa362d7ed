#include "app/ListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace tbx {

int TListBoxModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant TListBoxModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) {
        const QString name = QString::fromStdString(items_[static_cast<size_t>(index.row())]);
        return Marked(index.row()) ? QStringLiteral("\u2713 ") + name : name;
    }
    if (role == Qt::ForegroundRole && Marked(index.row())) return QColor::fromRgb(kMarkedColor);
    return {};
}

bool TListBoxModel::Marked(int row) const {
    return marker_ && row >= 0 && row < rowCount() && marker_(items_[static_cast<size_t>(row)]);
}

void TListBoxModel::Append(const TStringList& names) {
    if (names.Count() == 0) return;
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + names.Count() - 1);
    items_.insert(items_.end(), names.begin(), names.end());
    endInsertRows();
}

void TListBoxModel::Assign(const TStringList& names) {
    beginResetModel();
    items_.assign(names.begin(), names.end());
    endResetModel();
}

void TListBoxModel::Delete(int row) {
    if (row < 0 || row >= rowCount()) return;
    beginRemoveRows(QModelIndex(), row, row);
    items_.erase(items_.begin() + row);
    endRemoveRows();
}

namespace {

// Every row is exactly as high as the list box's item height.
class TFixedHeightDelegate final : public QStyledItemDelegate {
public:
    TFixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    void SetHeight(int height) { height_ = height; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

}  // namespace

TListBox::TListBox(QWidget* parent) : QListView(parent), model_(new TListBoxModel(this)) {
    setModel(model_);
    setItemDelegate(new TFixedHeightDelegate(13, this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With one row height for all, a block of 100 000 names is laid out without measuring each.
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TListBox::SetItemHeight(int height) {
    static_cast<TFixedHeightDelegate*>(itemDelegate())->SetHeight(height);
    doItemsLayout();
}

int TListBox::ItemIndex() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TListBox::SetItemIndex(int row) {
    if (row >= 0 && row < Count()) {
        const QModelIndex index = model_->index(row);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    } else {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

void TListBox::mousePressEvent(QMouseEvent* event) {
    QListView::mousePressEvent(event);
    pressedIndex_ = ItemIndex();
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) emit Click();
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    // A drag with the button held moves the selection: the entry where it ends is the one shown.
    if (event->button() == Qt::LeftButton && ItemIndex() != pressedIndex_) emit Click();
}

void TListBox::keyPressEvent(QKeyEvent* event) {
    const int before = ItemIndex();
    // Space would select the row that only has the focus, and its release would then add that
    // entry to the selection: with nothing selected, Space selects nothing.
    if (event->key() == Qt::Key_Space && before < 0) {
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
    if (ItemIndex() != before) emit Click();
}

void TListBox::keyReleaseEvent(QKeyEvent* event) {
    QListView::keyReleaseEvent(event);
    // Held keys repeat their presses, not their release.
    if (!event->isAutoRepeat()) emit KeyUp(VirtualKeyCode(event->key()));
}

uint16_t VirtualKeyCode(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint16_t>('A' + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<uint16_t>('0' + (qtKey - Qt::Key_0));
    switch (qtKey) {
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Tab: return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Space: return 32;
        case Qt::Key_PageUp: return 33;
        case Qt::Key_PageDown: return 34;
        case Qt::Key_End: return 35;
        case Qt::Key_Home: return 36;
        case Qt::Key_Left: return 37;
        case Qt::Key_Up: return 38;
        case Qt::Key_Right: return 39;
        case Qt::Key_Down: return 40;
        case Qt::Key_Insert: return 45;
        case Qt::Key_Delete: return 46;
        default: return 0;
    }
}

}  // namespace tbx
