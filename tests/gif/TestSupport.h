#pragma once
// Shared helpers of the engine tests: a picture that records its warnings, and loading bytes.

#include <string>
#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GifBytes.h"

namespace gifbytes {

struct Recorder {
    std::vector<std::string> warnings;  // outlives the picture, which may still warn while it dies
    tbx::TGIFImage image;
    Recorder() {
        image.WarningHandler = [this](tbx::TPersistent*, int, const std::string& m) { warnings.push_back(m); };
    }
};

// Loads bytes into the recorder's picture; returns the exception message, or "" on success.
inline std::string Load(Recorder& r, const Bytes& bytes, int64_t* endPosition = nullptr) {
    tbx::TBytesStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    std::string error;
    try {
        r.image.LoadFromStream(s);
    } catch (const std::exception& e) {
        error = tbx::ExceptionClassName(e) + ": " + e.what();
    }
    if (endPosition) *endPosition = s.Position();
    return error;
}

inline std::string TestDataDir() { return TOBRENIX_TESTDATA_DIR; }

}  // namespace gifbytes
