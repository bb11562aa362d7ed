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
    // Whatever path of the view moves the selection (buttons, keys, typed search, input methods),
    // this is where it is seen.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
}

void TListBox::SetItemHeight(int height) {
    static_cast<TFixedHeightDelegate*>(itemDelegate())->SetHeight(height);
    doItemsLayout();
}

int TListBox::ItemIndex() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

template <typename Change>
void TListBox::ByCode(Change&& change) {
    ++byCode_;
    const ScopeExit done([this] {
        --byCode_;
        selected_ = ItemIndex();
    });
    change();
}

void TListBox::SetItemIndex(int row) {
    ByCode([&] {
        if (row >= 0 && row < Count()) {
            const QModelIndex index = model_->index(row);
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            scrollTo(index);
        } else {
            selectionModel()->clearSelection();
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    });
}

void TListBox::AppendStrings(const TStringList& names) {
    ByCode([&] { model_->Append(names); });
}

void TListBox::Assign(const TStringList& names) {
    ByCode([&] { model_->Assign(names); });
    // New content starts at its top; a selection made afterwards scrolls itself into view.
    scrollToTop();
}

void TListBox::DeleteItem(int row) {
    ByCode([&] { model_->Delete(row); });
}

void TListBox::SelectionChanged() {
    if (byCode_ > 0) return;
    const int now = ItemIndex();
    if (now == selected_) return;
    if (now < 0 && selected_ < Count()) {
        // The user cannot take the list's one selected entry away; it stays, and stays on show.
        SetItemIndex(selected_);
        return;
    }
    selected_ = now;
    clicked_ = true;
    emit Click();
}

QItemSelectionModel::SelectionFlags TListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    // One entry is always selected by choosing it: never deselected by a modifier (the view's
    // Ctrl+click and Ctrl+Space), never changed by a button other than the left one.
    if (!index.isValid() || (event && event->type() == QEvent::MouseButtonRelease)) return QItemSelectionModel::NoUpdate;
    if (event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
                  event->type() == QEvent::MouseMove)) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        const bool left = event->type() == QEvent::MouseMove ? (mouse->buttons() & Qt::LeftButton) != 0
                                                             : mouse->button() == Qt::LeftButton;
        if (!left) return QItemSelectionModel::NoUpdate;
    }
    return QItemSelectionModel::ClearAndSelect;
}

namespace {

// Only the left button chooses entries; the others (and moves that hold only them) leave the
// list as it is, as a system list box does.
bool LeftButtonEvent(const QMouseEvent* event) {
    return event->type() == QEvent::MouseMove ? (event->buttons() & Qt::LeftButton) || event->buttons() == Qt::NoButton
                                              : event->button() == Qt::LeftButton;
}

}  // namespace

void TListBox::mousePressEvent(QMouseEvent* event) {
    if (!LeftButtonEvent(event)) {
        event->accept();
        return;
    }
    clicked_ = false;
    QListView::mousePressEvent(event);
    // A click on the entry already selected shows it again.
    if (!clicked_ && indexAt(event->position().toPoint()).isValid() && ItemIndex() >= 0) {
        selected_ = ItemIndex();
        emit Click();
    }
}

void TListBox::mouseMoveEvent(QMouseEvent* event) {
    if (!LeftButtonEvent(event)) {
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
    if (!LeftButtonEvent(event)) {
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!LeftButtonEvent(event)) {
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void TListBox::keyPressEvent(QKeyEvent* event) {
    // Space would select the row that only has the focus, and its release would then add that
    // entry to the selection: with nothing selected, Space selects nothing.
    if (event->key() == Qt::Key_Space && ItemIndex() < 0) {
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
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
