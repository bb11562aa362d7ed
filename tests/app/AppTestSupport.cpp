/*
 * Helpers for the window tests. WhenBoxShows polls the event loop until a modal message box is
 * visible, records what it shows, then hands it to a callback. TTempFolder makes a unique folder
 * with mkdtemp and removes it recursively. TSmallFileSystem mounts a size-limited, optionally
 * read-only tmpfs when run as root. The GIF builders share one header and append fixed 1 x 1
 * frames before the trailer.
 */
#include "AppTestSupport.h"

#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCursor>
#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace apptest {

namespace fs = std::filesystem;

void WhenBoxShows(TBoxSeen& seen, std::function<void(QMessageBox&)> act) {
    // The timer has no parent: it deletes itself with deleteLater once a box has been seen. Until
    // then it fires every 10 ms for as long as the event loop runs. seen is captured by reference,
    // so it must outlive the box.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No visible modal box yet: keep polling.
        if (!box || !box->isVisible()) return;
        // Stopped before act runs, so the callback handles one box only; a box that act opens is
        // not caught.
        timer->stop();
        timer->deleteLater();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            if (b->isVisible()) seen.buttons << b->text();
        // cursor is set only while an override cursor exists; otherwise it keeps its previous
        // value.
        if (const QCursor* c = QGuiApplication::overrideCursor()) seen.cursor = c->shape();
        act(*box);
    });
    timer->start();
}

QAbstractButton* ButtonWithText(QMessageBox& box, const QString& text) {
    for (QAbstractButton* b : box.buttons())
        if (b->text() == text) return b;
    return nullptr;
}

TTempFolder::TTempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer becomes the
    // folder's name.
    std::string pattern = (fs::temp_directory_path() / "tobrenix-app-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ignored);
}

std::string TTempFolder::Write(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    const fs::path file = fs::path(path_) / relative;
    // Throws std::filesystem::filesystem_error when the folders cannot be made. Failures of the
    // write itself go unchecked.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file.string();
}

std::string TTempFolder::MakeFolder(const std::string& relative) const {
    const fs::path folder = fs::path(path_) / relative;
    fs::create_directories(folder);
    return folder.string();
}

bool BusyCursorOn() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    // With an unreadable or missing folder the iterator starts at its end, so the result is empty.
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TSmallFileSystem::TSmallFileSystem(std::string path, size_t bytes, bool readOnly) : path_(std::move(path)) {
    // The mount point is made before the root check, so the destructor's rmdir runs in every case.
    // A path that already exists throws.
    if (::mkdir(path_.c_str(), 0755) != 0) throw std::runtime_error("cannot make the mount point " + path_);
    if (::geteuid() != 0) {
        whyNot_ = "mounting a small tmpfs needs root";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL, options.c_str()) != 0) {
        whyNot_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TSmallFileSystem::~TSmallFileSystem() {
    // MNT_DETACH unmounts lazily, so files still open there do not block it, and the rmdir can
    // then remove the empty mount point.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    ::rmdir(path_.c_str());
}

namespace {

std::vector<uint8_t> HeaderAndScreen() {
    return {
        'G', 'I', 'F', '8', '9', 'a',
        1, 0, 1, 0,          // logical screen 1 x 1
        0x80, 0, 0,          // global table of 2 colours, background 0, no aspect ratio
        0, 0, 0, 255, 255, 255,  // black, white
    };
}

void AddFrame(std::vector<uint8_t>& gif) {
    const uint8_t frame[] = {
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,  // image descriptor: at 0,0, 1 x 1, no local table
        0x02, 0x02, 0x44, 0x01, 0x00,     // minimum code size 2; clear, pixel 0, end; terminator
    };
    gif.insert(gif.end(), std::begin(frame), std::end(frame));
}

}  // namespace

std::vector<uint8_t> TinyGif(int frames) {
    std::vector<uint8_t> gif = HeaderAndScreen();
    for (int i = 0; i < frames; ++i) AddFrame(gif);
    // 0x3B is the GIF trailer. With frames <= 0 the result is the header and the trailer only.
    gif.push_back(0x3B);
    return gif;
}

std::vector<uint8_t> NotAGif() { return {'N', 'O', 'T', 'A', 'G', 'I', 'F', 0, 1, 2, 3}; }

std::vector<uint8_t> GifWithLongAppBlock() {
    std::vector<uint8_t> gif = HeaderAndScreen();
    const uint8_t app[] = {
        0x21, 0xFF, 12,                                        // application extension, block of 12
        'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '1', '2', '3', '4',
        0x00,                                                  // no data sub-blocks
    };
    gif.insert(gif.end(), std::begin(app), std::end(app));
    AddFrame(gif);
    gif.push_back(0x3B);
    return gif;
}

}  // namespace apptest
