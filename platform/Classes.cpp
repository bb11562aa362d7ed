/*
 * Implements the bounds-checked members of TStringList. An out-of-range index makes indexing,
 * Insert and Delete raise EListError through RaiseListIndexError before the vector is touched.
 * IndexOf searches without regard to case.
 */
#include "platform/Classes.h"

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace tbx {

const std::string& TStringList::operator[](int index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return items_[static_cast<size_t>(index)];
}

std::string& TStringList::operator[](int index) {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return items_[static_cast<size_t>(index)];
}

void TStringList::Insert(int index, std::string s) {
    // Insert accepts index == Count() as an append at the end, while reading and deleting need an
    // existing item.
    if (index < 0 || index > Count()) RaiseListIndexError(index);
    items_.insert(items_.begin() + index, std::move(s));
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(const std::string& s) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(items_[static_cast<size_t>(i)], s)) return i;
    return -1;
}

std::string TStringList::Text() const {
    std::string out;
    for (const auto& line : items_) {
        out += line;
        out += "\r\n";
    }
    return out;
}

}  // namespace tbx
