#pragma once
// A single-selection list box of path names, with the events the window needs: a click when the
// user changes (or clicks) the selection, and the release of a key as a virtual key code.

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

class TListBox final : public QListView {
    Q_OBJECT
public:
    explicit TListBox(QWidget* parent);

    int Count() const { return model_->rowCount(); }
    const std::string& Item(int row) const { return model_->Items().at(static_cast<size_t>(row)); }
    TListBoxModel* Model() const { return model_; }
    // The selected row, -1 for none.
    int ItemIndex() const;
    // Selects row; a row outside the entries clears the selection. Raises no click.
    void SetItemIndex(int row);
    void AppendStrings(const TStringList& names) { model_->Append(names); }
    // Replaces the entries; nothing is selected afterwards.
    void Assign(const TStringList& names) { model_->Assign(names); }
    void DeleteItem(int row) { model_->Delete(row); }
    void SetItemHeight(int height);

signals:
    void Click();
    void KeyUp(uint16_t virtualKey);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    TListBoxModel* model_;
    int pressedIndex_ = -1;  // the selection after the last press
};

// The virtual key code of a Qt key (space 32, Del 46, letters and digits their upper-case
// character code); 0 for keys the window has no use for.
uint16_t VirtualKeyCode(int qtKey);

}  // namespace tbx
