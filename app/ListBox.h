#pragma once
// A single-selection list box of path names, with the events the window needs: a click whenever
// the user changes the selection (and on a left click on an entry), and the release of a key as a
// virtual key code.

#include <QAbstractListModel>
#include <QListView>
#include <QColor>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Classes.h"

namespace tbx {

// The entries as byte strings, converted for display only when a row is drawn, so that names
// that are no valid UTF-8 come back unchanged and large appends cost no per-row objects.
class TListBoxModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The colour of marked entries: gold, about 11.6 : 1 against the list's dark blue.
    static constexpr QRgb kMarkedColor = 0xFFFFCC00;
    // Entries the marker answers true for are shown marked: a check mark before the name, in
    // kMarkedColor. The view is repainted by whoever changes what it answers.
    void SetMarker(std::function<bool(const std::string&)> marker) { marker_ = std::move(marker); }
    bool Marked(int row) const;

    const std::vector<std::string>& Items() const { return items_; }
    // One insertion notice for the whole block.
    void Append(const TStringList& names);
    void Assign(const TStringList& names);
    void Delete(int row);

private:
    std::vector<std::string> items_;
    std::function<bool(const std::string&)> marker_;
};

// The entry on show is always the selected one: every change of the selection that does not come
// from the window's own code raises Click at once (a drag raises it for each entry it crosses), so
// Space can never add an entry the user has not seen. Only the left button selects; once an entry
// is selected, nothing the user does leaves the list without one (the view's own Ctrl+click and
// Ctrl+Space would deselect it, and a click on empty space could clear it).
class TListBox final : public QListView {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent);

    int Count() const { return model_->rowCount(); }
    const std::string& Item(int row) const { return model_->Items().at(static_cast<size_t>(row)); }
    TListBoxModel* Model() const { return model_; }
    // The selected row, -1 for none.
    int ItemIndex() const;
    // Selects row (and makes it the current row); a row outside the entries clears the selection.
    // Raises no click.
    void SetItemIndex(int row);
    void AppendStrings(const TStringList& names);
    // Replaces the entries; nothing is selected afterwards.
    void Assign(const TStringList& names);
    void DeleteItem(int row);
    void SetItemHeight(int height);

signals:
    void Click();
    void KeyUp(uint16_t virtualKey);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // Runs a change the window makes itself: no click, and the row it leaves selected is the one
    // the list keeps.
    template <typename Change>
    void ByCode(Change&& change);
    void SelectionChanged();

    TListBoxModel* model_;
    int selected_ = -1;   // the selected row as last reported by a click or set by code
    int byCode_ = 0;      // changes made by the window's code in progress
    bool clicked_ = false;  // a click was raised during the current mouse event
};

// The virtual key code of a Qt key (space 32, Del 46, letters and digits their upper-case
// character code); 0 for keys the window has no use for.
uint16_t VirtualKeyCode(int qtKey);

}  // namespace tbx
