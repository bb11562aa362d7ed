#pragma once
// Shared pieces of the window tests: a dialog service that answers from a script and records
// what was asked, temporary folders, and tiny GIF files written byte by byte.

#include <QColor>
#include <QString>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Dialogs.h"

namespace apptest {

class TRecordingDialogs final : public tbx::TDialogService {
public:
    std::deque<TAnswer> Answers;                   // Dismissed when empty
    std::deque<std::optional<QColor>> Colors;      // cancelled when empty
    std::vector<QString> Questions, Informations, Errors;
    std::vector<QColor> ColorStarts;

    TAnswer Confirm(const QString& question) override {
        Questions.push_back(question);
        if (Answers.empty()) return TAnswer::Dismissed;
        const TAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    void Information(const QString& text) override { Informations.push_back(text); }
    void ErrorReport(const QString& text) override { Errors.push_back(text); }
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

// A valid GIF89a with a 1 x 1 logical screen, a 2-colour global table and frames 1 x 1 frames.
std::vector<uint8_t> TinyGif(int frames);
// Bytes no GIF reader accepts.
std::vector<uint8_t> NotAGif();
// A GIF whose application extension block is 12 bytes long, which the reader cannot read.
std::vector<uint8_t> GifWithLongAppBlock();

}  // namespace apptest
