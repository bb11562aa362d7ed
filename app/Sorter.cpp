#include "app/Sorter.h"

#include "gif/GIFCounter.h"
#include "gif/GIFImage.h"
#include "platform/Exceptions.h"

namespace tbx {

void ClassifyAnimated(const TStringList& found, TStringList& animated, const std::function<void()>& afterEachFile) {
    // One picture serves the whole pass; each load replaces its content. It is never drawn, so
    // the frames are only counted: the counting load gives the full load's count or failure
    // without decoding pixels.
    TGIFImage image;
    for (const std::string& name : found) {
        try {
            LoadFramesOnlyFromPath(image, name);
            if (image.Frames->Count() > 2) animated.Add(name);
        } catch (const GIFException&) {
        } catch (const EAbstractError&) {
        }
        if (afterEachFile) afterEachFile();
    }
}

std::string ErrorReportText(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        message += '.';
    return message;
}

}  // namespace tbx
