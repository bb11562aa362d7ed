// The object model: creation, lists, colour tables, versions, extension bookkeeping, registries
// and the writing of extensions.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "gif/GIFSubBlocks.h"
#include "gif/TestSupport.h"

using namespace tbx;
using namespace gifbytes;

namespace {

// Copies the stream's whole buffer into a std::string, embedded zero bytes included, so that saved
// extension bytes can be compared with a literal that holds zeros.
std::string Bytes2Str(TMemoryStream& s) { return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())); }

}  // namespace

// A default picture has no frames, a zero-sized screen, format version 0, no global table entries
// and no attachment, while the header flags and paint options start at fixed non-zero values.
TEST(Model, NewPictureIsEmpty) {
    TGIFImage image;
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.PictureWidth(), 0);
    EXPECT_EQ(image.PictureHeight(), 0);
    EXPECT_EQ(image.FormatVersion(), 0);
    EXPECT_EQ(image.Header->ScreenFlags(), 0x77);
    EXPECT_EQ(image.Header->ColorTable->EntryCount, 0);
    EXPECT_EQ(image.PaintOptions, 0x068F);
    EXPECT_EQ(image.Attachment, nullptr);
}

TEST(Model, ItemOutOfRangeNamesTheIndex) {
    TGIFImage image;
    image.Frames->Add(new TGIFSubImage(&image));
    // With one frame, both a negative index and an index equal to the count are out of range, and
    // the message carries the index exactly as passed, sign included.
    for (int index : {-1, 1}) {
        try {
            image.Frames->Item(index);
            FAIL() << index;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message, "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
}

TEST(Model, ColorAtOutOfRange) {
    Recorder r;
    TGIFColorMap& table = *r.image.Header->ColorTable;
    // The loop fills all 256 entries with distinct colours, so entry 0 is RGBColor(0, 255, 7).
    // That colour is what an out-of-range lookup falls back to below.
    for (int i = 0; i < 256; ++i) table.Add(RGBColor(i, 255 - i, 7));
    r.warnings.clear();
    // Index 300 lies past the 256 entries, so the lookup records one warning and returns entry 0
    // instead of failing.
    EXPECT_EQ(table.ColorAt(300), RGBColor(0, 255, 7));
    EXPECT_EQ(r.warnings, std::vector<std::string>{"Hibás color index"});
    // A table already holding 256 entries refuses a 257th colour with GIFException rather than
    // growing.
    EXPECT_THROW(table.Add(0), GIFException);

    // Once cleared there is no entry 0 to fall back on: the lookup still records its warning first
    // and only then throws.
    table.Clear();
    r.warnings.clear();
    try {
        table.ColorAt(0);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Color table is empty");
    }
    EXPECT_EQ(r.warnings, std::vector<std::string>{"Hibás color index"});
}

TEST(Model, ReserveAndIndexBits) {
    TGIFImage image;
    TGIFColorMap& table = *image.Header->ColorTable;
    // Each request maps to an allocation: 5 gives 16, 17 gives 32, 200 gives 224 and 255 gives
    // 256. Asking for 10 after that leaves 256 in place, so a smaller request does not shrink the
    // table.
    for (auto [count, allocated] : {std::pair{5, 16}, {17, 32}, {200, 224}, {255, 256}, {10, 256}}) {
        table.Reserve(count);
        EXPECT_EQ(table.AllocatedEntries, allocated) << count;
    }
    // IndexBitsFor gives 0 bits for no colours and 1 bit for one or two colours. Three colours
    // need 2 bits, and anything from 129 to 256 needs 8.
    for (auto [colors, bits] : {std::pair{0, 0}, {1, 1}, {2, 1}, {3, 2}, {129, 8}, {256, 8}}) EXPECT_EQ(IndexBitsFor(colors), bits);
    EXPECT_EQ(RowStride(3, 8, 32), 4);
    EXPECT_EQ(RowStride(17, 1, 16), 4);
}

TEST(Model, FormatVersions) {
    TGIFImage image;
    auto* first = new TGIFSubImage(&image);
    auto* second = new TGIFSubImage(&image);
    image.Frames->Add(first);
    image.Frames->Add(second);
    // A frame with no extensions reports version 1, and the picture reports the same as its
    // frames.
    EXPECT_EQ(first->FormatVersion(), 1);
    EXPECT_EQ(image.FormatVersion(), 1);
    second->Extensions->Add(new TGIFCommentExtension(second));
    // Adding a comment extension to the second frame raises that frame, and with it the whole
    // picture, to version 2, even though the first frame stays at 1.
    EXPECT_EQ(second->FormatVersion(), 2);
    EXPECT_EQ(image.FormatVersion(), 2);
    // A non-zero pixel aspect ratio alone is enough for the header to report version 2.
    image.Header->SetPixelAspectRatio(49);
    EXPECT_EQ(image.Header->FormatVersion(), 2);
}

TEST(Model, FrameDestroyedDirectlyLeavesItsList) {
    TGIFImage image;
    auto* a = new TGIFSubImage(&image);
    auto* b = new TGIFSubImage(&image);
    image.Frames->Add(a);
    image.Frames->Add(b);
    // Deleting a frame directly, not through the list, still removes it from its owner's list, so
    // the list keeps only b. Deleting through the list then frees b and empties it.
    delete a;
    ASSERT_EQ(image.Frames->Count(), 1);
    EXPECT_EQ(image.Frames->Item(0), b);
    image.Frames->Delete(0);
    EXPECT_EQ(image.Frames->Count(), 0);
}

TEST(Model, FrameSizeGrowsTheScreenWithWarnings) {
    Recorder r;
    r.image.Header->SetLogicalScreenWidth(120);
    r.image.Header->SetLogicalScreenHeight(80);
    auto* f = new TGIFSubImage(&r.image);
    r.image.Frames->Add(f);
    // Left 50 plus width 100 reaches column 150, past the 120-wide screen, so the screen widens to
    // 150. Each setter that finds the frame outside records its own warning, in the order checked
    // below.
    f->SetFrameLeft(50);
    f->SetFrameWidth(100);
    EXPECT_EQ(r.image.PictureWidth(), 150);
    EXPECT_EQ(f->PixelDataSize, 0u);  // height still 0
    f->SetFrameHeight(10);
    // PixelDataSize is width times height: 100 × 0 = 0 before the height is set, then 100 × 10 =
    // 1000.
    EXPECT_EQ(f->PixelDataSize, 1000u);
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"Image width too small for contained frames",
                                                    "Image exceeds Logical Screen size"}));
}

TEST(Extensions, GraphicControlBookkeeping) {
    TGIFImage image;
    auto* frame = new TGIFSubImage(&image);
    image.Frames->Add(frame);
    auto* first = new TGIFGraphicControlExtension(frame);
    auto* second = new TGIFGraphicControlExtension(frame);
    frame->Extensions->Add(first);
    frame->Extensions->Add(second);
    // Only the first graphic control added becomes the frame's GraphicControl; the second is kept
    // in the list but not referenced.
    EXPECT_EQ(frame->GraphicControl, first);
    EXPECT_EQ(first->ControlBlock[0], 4);

    first->SetTransparentColorFlag(true);
    EXPECT_TRUE(frame->HasTransparency);
    // 0x0A keeps only its low three bits, giving disposal 2. Together with the transparency flag,
    // the flags byte is 2 << 2 | 1 = 0x09, following the GIF89a packed field layout.
    first->SetDisposalMethod(0x0A);  // only the low three bits count
    EXPECT_EQ(first->DisposalMethod(), 2);
    EXPECT_EQ(first->ControlFlags(), 0x09);

    // Deleting the referenced extension clears the frame's pointer and its transparency flag and
    // takes it out of the list. The pointer is not handed on to the second graphic control.
    delete first;
    EXPECT_FALSE(frame->HasTransparency);
    EXPECT_EQ(frame->GraphicControl, nullptr);
    ASSERT_EQ(frame->Extensions->Count(), 1);
    EXPECT_EQ(frame->Extensions->Item(0), second);
}

TEST(Extensions, TransparentIndexOutsideTableStoresZero) {
    Recorder r;
    auto* frame = new TGIFSubImage(&r.image);
    r.image.Frames->Add(frame);
    for (int i = 0; i < 4; ++i) frame->ColorTable->Add(RGBColor(i, i, i));
    auto* gc = new TGIFGraphicControlExtension(frame);
    frame->Extensions->Add(gc);
    // With a 4-entry local table, index 3 is valid and stored. Index 4 is out of range, so it
    // records a warning and 0 is stored instead.
    gc->SetTransparentColorIndex(3);
    EXPECT_EQ(gc->TransparentColorIndex(), 3);
    gc->SetTransparentColorIndex(4);
    EXPECT_EQ(gc->TransparentColorIndex(), 0);
    EXPECT_EQ(r.warnings, std::vector<std::string>{"Hibás color index"});
}

TEST(Extensions, Registries) {
    TGIFAppIdent netscape {}, lower {};
    // Identifiers are matched byte for byte, so the lower-case copy finds no class. Label 0x21,
    // the introducer byte, likewise has no extension class.
    std::memcpy(netscape.data(), "NETSCAPE2.0", 11);
    std::memcpy(lower.data(), "netscape2.0", 11);
    EXPECT_EQ(AppExtensionRegistry().FindByIdent(netscape), &TGIFAppExtNSLoop::Class);
    EXPECT_EQ(AppExtensionRegistry().FindByIdent(lower), nullptr);
    EXPECT_EQ(ExtensionRegistry().FindByLabel(0xF9), &TGIFGraphicControlExtension::Class);
    EXPECT_EQ(ExtensionRegistry().FindByLabel(0x21), nullptr);

    TGIFImage image;
    TGIFSubImage frame(&image);
    TGIFAppExtNSLoop loop(&frame);
    // A new loop extension already carries its identifier and authentication code, which together
    // make the 11 bytes registered above, and it starts with a loop count of 0.
    EXPECT_EQ(loop.AppIdentifier() + loop.AppAuthCode(), "NETSCAPE2.0");
    EXPECT_EQ(loop.LoopCount, 0);
}

TEST(Extensions, Writing) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    struct Case {
        std::function<TGIFExtension*()> make;
        std::string bytes;
    };
    const Case cases[] = {
        {[&] {
             auto* c = new TGIFCommentExtension(&frame);
             c->CommentLines.Add("ab");
             c->CommentLines.Add("");
             return c;
         },
         std::string("\x21\xFE\x02" "ab\x00", 6)},
        {[&] { return new TGIFAppExtNSLoop(&frame); }, std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19)},
        {[&] {
             auto* l = new TGIFAppExtNSLoop(&frame);
             l->LoopCount = 0x0102;
             l->StreamBufferBytes = 0x01020304;
             return l;
         },
         std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x02\x01\x05\x02\x04\x03\x02\x01\x00", 25)},
        {[&] { return new TGIFGraphicControlExtension(&frame); }, std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8)},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TGIFExtension> ext(c.make());
        TMemoryStream s;
        ext->SaveToStream(s);
        EXPECT_EQ(Bytes2Str(s), c.bytes);
    }
    // A line longer than 255 bytes becomes two sub-blocks, read back as two lines.
    TStringList lines;
    lines.Add(std::string(300, 'x'));
    TMemoryStream s;
    WriteSubBlockLines(s, lines);
    // 300 bytes split into 255 and 45: two length bytes, the data and one terminator, 1 + 255 + 1
    // + 45 + 1 = 303.
    EXPECT_EQ(s.Size(), 1 + 255 + 1 + 45 + 1);
    s.SetPosition(0);
    TStringList back;
    ReadSubBlockLines(s, back);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back[0].size(), 255u);
    TGIFApplicationExtension bare(&frame);
    // The base application extension has no data of its own to write, so saving it throws
    // EAbstractError.
    EXPECT_THROW(bare.SaveToStream(s), EAbstractError);
}

TEST(Model, ClearTwiceAndReloadAfterFailure) {
    Recorder r;
    ASSERT_EQ(Load(r, TinyGif(3)), "");
    EXPECT_EQ(r.image.Frames->Count(), 3);
    // Clearing an already cleared picture must be harmless.
    r.image.Clear();
    r.image.Clear();
    EXPECT_TRUE(r.image.IsEmpty());
    // Three signature bytes alone fail to load. A following good load still gives exactly its own
    // 2 frames, so nothing from the earlier load or the failure is left behind.
    EXPECT_NE(Load(r, {'G', 'I', 'F'}), "");
    ASSERT_EQ(Load(r, TinyGif(2)), "");
    EXPECT_EQ(r.image.Frames->Count(), 2);
}

TEST(Model, EngineStartRegistersThePictureClass) {
    // Starting with 8 turns palette display and auto dither on. Lookups by "gif" and "GIF" both
    // find the class.
    GifEngineStartup(8);
    EXPECT_EQ(GraphicClassForExtension("gif"), &TGIFImage::GraphicClass);
    EXPECT_EQ(GraphicDescriptionForExtension("GIF"), "GIF Image");
    EXPECT_EQ(GifClipboardFormat, RegisterClipboardFormat("GIF Image"));
    EXPECT_EQ(GraphicClassForClipboardFormat(GifClipboardFormat), &TGIFImage::GraphicClass);
    EXPECT_TRUE(PaletteDisplay);
    EXPECT_TRUE(AutoDitherActive);

    // A picture holder creates the class for a .gif file by its extension.
    const auto path = std::filesystem::temp_directory_path() / "tobrenix-model-registry.GIF";
    {
        TFileStream f(path.string(), fmCreate);
        const Bytes gif = TinyGif(3);
        f.WriteBuffer(gif.data(), static_cast<int64_t>(gif.size()));
    }
    TPicture holder;
    // The file is named with an upper-case .GIF, and loading by path still creates a TGIFImage.
    holder.LoadFromPath(path.string());
    auto* loaded = dynamic_cast<TGIFImage*>(holder.Graphic());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Frames->Count(), 3);
    std::filesystem::remove(path);

    // Creating the registry just before shutdown checks that shutdown removes registries that
    // exist, not only the file-extension entry.
    ExtensionRegistry();
    GifEngineShutdown();
    EXPECT_EQ(GraphicClassForExtension("gif"), nullptr);
    EXPECT_FALSE(ExtensionRegistriesExist());
    // Restarting with 24 leaves the engine running for later tests, with palette display off at
    // that depth.
    GifEngineStartup(24);
    EXPECT_FALSE(PaletteDisplay);
}

TEST(Model, CopiesOfFramesAndHeadersAreIndependent) {
    Recorder r;
    // A frame with a graphic control, a comment and a local table of 4 colours.
    Builder g;
    g.Header().Screen(2, 1, 0x81).Table(4).GraphicControl(1, 7, 3).Comment({"c"});
    g.Raw({0x2C}).U16(0).U16(0).U16(2).U16(1).Raw({0x81}).Table(4).Raw(ImageData(2, {4, 1, 2, 5})).Trailer();
    ASSERT_EQ(Load(r, g.b), "");
    TGIFSubImage* source = r.image.Frames->Item(0);

    TGIFImage other;
    auto* copy = new TGIFSubImage(&other);
    other.Frames->Add(copy);
    // The copy has its own pixels, local table and extensions. Its GraphicControl points at its
    // own extension, owned by the copy, with the delay and transparency carried over.
    copy->CopyFrom(source);
    ASSERT_EQ(copy->FrameWidth(), 2);
    EXPECT_EQ(copy->PixelData[0], 1);
    EXPECT_EQ(copy->PixelData[1], 2);
    // Independent: writing into the copy's pixels leaves the source's alone.
    copy->RowAt(0)[0] = 9;
    EXPECT_EQ(source->PixelData[0], 1);
    EXPECT_EQ(copy->ColorTable->EntryCount, 4);
    ASSERT_EQ(copy->Extensions->Count(), 2);
    EXPECT_NE(copy->Extensions->Item(0), source->Extensions->Item(0));
    ASSERT_NE(copy->GraphicControl, nullptr);
    EXPECT_EQ(copy->GraphicControl->OwnerFrame, copy);
    EXPECT_EQ(copy->GraphicControl->DelayTime(), 7);
    EXPECT_TRUE(copy->HasTransparency);

    other.Header->CopyFrom(r.image.Header.get());
    EXPECT_EQ(other.Header->ScreenDescriptor, r.image.Header->ScreenDescriptor);
    EXPECT_EQ(other.Header->ColorTable->EntryCount, 4);
    // The copied 4-entry table is allocated at 16 entries, as Reserve(5) gives above.
    EXPECT_EQ(other.Header->ColorTable->AllocatedEntries, 16);

    // Copying nothing clears.
    copy->CopyFrom(nullptr);
    EXPECT_TRUE(copy->IsEmpty());
    EXPECT_EQ(copy->Extensions->Count(), 0);
}

TEST(Model, GIFExceptionCopyRaisesAsAGIFException) {
    // A painter keeps a copy of its run's error and raises it later, after the original is gone.
    std::unique_ptr<Exception> copy;
    try {
        RaiseGifError(msg::BadSignature);
    } catch (const Exception& e) {
        // Clone keeps the dynamic type, so the copy outlives the catch block that held the
        // original.
        copy = e.Clone();
    }
    ASSERT_TRUE(copy);
    try {
        // The return inside the GIFException handler means the trailing failure is reached only if
        // Raise throws some other type or nothing at all.
        copy->Raise();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.ClassName(), "GIFException");
        EXPECT_EQ(e.Message, msg::BadSignature);
        return;
    }
    ADD_FAILURE() << "not raised as GIFException";
}
