/*
 * Keeps the engine's one exception type and its fixed texts together, so the reader's failures,
 * its warnings and its progress captions all draw on msg; RaiseGifError throws a GIFException
 * carrying one.
 */
#pragma once
// The engine's one exception class and the texts it speaks: failure messages, warnings and the
// progress captions of long operations.

#include <string>

#include "platform/Exceptions.h"

namespace tbx {

// The engine's one exception class; Clone and Raise keep it a GIFException.
TBX_EXCEPTION_CLASS(GIFException, EInvalidGraphic)

[[noreturn]] void RaiseGifError(const std::string& message);

namespace msg {
inline constexpr const char* ColorTableEmpty = "Color table is empty";
inline constexpr const char* ColorTableOverflow = "Color table overflow";
inline constexpr const char* BadColorIndex = "Hibás color index";
inline constexpr const char* ImageEmpty = "Image is empty";
inline constexpr const char* PrematureEnd = "Premature end of data";
// Raised when neither the stream's first three bytes nor the three bytes four further on read as
// GIF, with letters compared in either case.
inline constexpr const char* BadSignature = "Érvénytelen GIF signature";
// Given as a warning, not thrown: the block loop stops at a byte that is neither an extension, an
// image separator nor the trailer, and keeps the frames read so far.
inline constexpr const char* UnknownBlockType = "Ismeretlen GIF block típus";
inline constexpr const char* InvalidExtensionIntroducer = "Invalid extension introducer";
inline constexpr const char* UnknownExtensionType = "Unknown extension type";
inline constexpr const char* UnsupportedAppBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* BadGifData = "Hibás GIF data";
inline constexpr const char* ExtensionLabelMismatch = "Internal error: Extension Instance does not match Extension Label";
// Warned when a frame declares zero width or height; the frame then takes the picture's width and
// height.
inline constexpr const char* ImageExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* WidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* HeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* BadTrailer = "Hibás Image trailer";
// The count written here is kMaxStrayBytes (1 << 20) in gif/GIFReader.h; the two must change
// together.
inline constexpr const char* TooManyStrayBytes = "Too many stray bytes: more than 1048576 that begin no block";
inline constexpr const char* BitBufferUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* CircularTableEntry = "Circular decoder table entry";
inline constexpr const char* UnsupportedVersion = "Nem támogatott GIF verzió";
inline constexpr const char* ColorNotInTable = "Color not in color table";
inline constexpr const char* OutOfResources = "Elfogytak a rendszer erőforrásai";
inline constexpr const char* NoColorTable = "No global or local color table defined";
inline constexpr const char* UnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* InvalidImageDimensions = "Invalid image dimensions";
inline constexpr const char* NoDib = "Image has no DIB";
inline constexpr const char* ScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* DibAllocationFailed = "Failed to allocate memory for GIF DIB";
inline constexpr const char* InvalidPixelCoordinates = "Invalid pixel coordinates";
// Caption of every progress report of a load, including the start and end reports sent when
// CheckFileBeforeReading rejects a file.
inline constexpr const char* Loading = "Loading...";
inline constexpr const char* Rendering = "Rendering...";
inline constexpr const char* Copying = "Copying...";
inline constexpr const char* Saving = "Saving...";
}  // namespace msg

}  // namespace tbx
