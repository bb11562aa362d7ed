#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

using namespace tbx;

TEST(Streams, MemoryStreamSeeksPastTheEnd) {
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    EXPECT_EQ(s.Seek(10, TSeekOrigin::soCurrent), 13);
    char c = 0;
    EXPECT_EQ(s.Read(&c, 1), 0);
    s.WriteByte('z');  // a write past the end fills the gap with zeros
    EXPECT_EQ(s.Size(), 14);
    EXPECT_EQ(s.Memory()[5], 0);
    s.SetPosition(1);
    char buffer[20];
    s.ReadBuffer(buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_THROW(s.ReadBuffer(buffer, 20), EReadError);
}

TEST(Streams, FileStreamRoundTripAndErrors) {
    const auto path = std::filesystem::temp_directory_path() / "tobrenix-stream-test.bin";
    {
        TFileStream f(path.string(), fmCreate);
        f.WriteBuffer("hello", 5);
    }
    TMemoryStream m;
    m.LoadFromFile(path.string());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.Memory()), 5), "hello");
    {
        TFileStream f(path.string(), fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(f.Size(), 5);
    }
    {
        // A program writing the file under an exclusive lock keeps readers that deny writes out.
        const int writer = ::open(path.c_str(), O_RDWR);
        ASSERT_EQ(::flock(writer, LOCK_EX), 0);
        EXPECT_THROW(TFileStream(path.string(), fmOpenRead | fmShareDenyWrite), EFOpenError);
        EXPECT_NO_THROW(TFileStream(path.string(), fmOpenRead));
        ::close(writer);
    }
    std::filesystem::remove(path);
    try {
        TFileStream f(path.string(), fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message, "Cannot open file \"" + path.string() + "\". No such file or directory");
    }
    // A folder, a named pipe or a device is no file to read; none of them blocks the open.
    EXPECT_THROW(TFileStream(std::filesystem::temp_directory_path().string(), fmOpenRead), EFOpenError);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_THROW(TFileStream(path.string(), fmOpenRead | fmShareDenyWrite), EFOpenError);
    std::filesystem::remove(path);
    EXPECT_THROW(TFileStream("/dev/zero", fmOpenRead), EFOpenError);
}
