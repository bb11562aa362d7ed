#pragma once
// Shared pieces of the window tests: a dialog service that answers from a script and records
// what was asked, temporary folders, and tiny GIF files written byte by byte.

#include <QAbstractButton>
#include <QColor>
#include <QMessageBox>
#include <QStringList>
#include <QString>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Dialogs.h"

namespace apptest {

// Whether the application shows the busy cursor.
bool BusyCursorOn();

class TRecordingDialogs final : public tbx::TDialogService {
public:
    std::deque<TAnswer> Answers;                   // Dismissed when empty
    std::deque<std::optional<QColor>> Colors;      // cancelled when empty
    std::vector<QString> Questions, Informations, Errors;
    std::vector<QColor> ColorStarts;
    // For every question and information note: whether the busy cursor was on at that moment.
    std::vector<bool> BusyWhenShown;

    TAnswer Confirm(const QString& question) override {
        Questions.push_back(question);
        BusyWhenShown.push_back(BusyCursorOn());
        if (Answers.empty()) return TAnswer::Dismissed;
        const TAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    void Information(const QString& text) override {
        Informations.push_back(text);
        BusyWhenShown.push_back(BusyCursorOn());
    }
    void ErrorReport(const QString& text) override { Errors.push_back(text); }
    // The filters the dialog returns in turn; cancelled when empty.
    std::deque<std::optional<tbx::TFactsFilter>> Filters;
    std::vector<QStringList> Lists;
    std::optional<tbx::TFactsFilter> EditFilter(const tbx::TFactsFilter&) override {
        if (Filters.empty()) return std::nullopt;
        const std::optional<tbx::TFactsFilter> f = Filters.front();
        Filters.pop_front();
        return f;
    }
    void InformationList(const QString& text, const QStringList& items) override {
        Information(text);
        Lists.push_back(items);
    }
    std::optional<QColor> ChooseColor(const QColor& initial) override {
        ColorStarts.push_back(initial);
        if (Colors.empty()) return std::nullopt;
        const std::optional<QColor> c = Colors.front();
        Colors.pop_front();
        return c;
    }
};

// A folder under the system's temporary folder, removed with everything in it.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Creates the file (and the folders above it) with the bytes; returns its full path.
    std::string Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;
    std::string MakeFolder(const std::string& relative) const;

private:
    std::string path_;
};

// What a modal message box showed.
struct TBoxSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;  // the visible ones
    std::optional<Qt::CursorShape> cursor;  // the application's override cursor, if any
};
// Waits for the next modal message box, notes what it shows, then lets act close it.
void WhenBoxShows(TBoxSeen& seen, std::function<void(QMessageBox&)> act);
// The box's button with the text, or nullptr.
QAbstractButton* ButtonWithText(QMessageBox& box, const QString& text);

// A valid GIF89a with a 1 x 1 logical screen, a 2-colour global table and frames 1 x 1 frames.
std::vector<uint8_t> TinyGif(int frames);
// The whole content of a file; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
// The names in a folder, sorted by bytes.
std::vector<std::string> FolderNames(const std::string& folder);

// A size-limited tmpfs of the test's own, mounted on a new folder at path and unmounted (and the
// folder removed) at the end. Mounting needs root; otherwise (or when the system refuses)
// Mounted() is false and WhyNot() says why, for the test's skip message.
class TSmallFileSystem {
public:
    TSmallFileSystem(std::string path, size_t bytes, bool readOnly);
    ~TSmallFileSystem();
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& WhyNot() const { return whyNot_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string whyNot_;
};
// Bytes no GIF reader accepts.
std::vector<uint8_t> NotAGif();
// A GIF whose application extension block is 12 bytes long, which the reader cannot read.
std::vector<uint8_t> GifWithLongAppBlock();

}  // namespace apptest
